// The display choices the backends start from.
#include "platform/backend.h"

DisplayChoices g_displayChoices;
