// The display choices the backends start from.
#include "platform/backend.h"

DisplayChoices g_displayChoices;
DisplayOverride g_displayFlags;
DisplayOverride g_displayChanges;
