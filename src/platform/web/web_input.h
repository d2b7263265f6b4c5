// The browser's input onto the game's: physical key names (KeyboardEvent.code) onto the old
// keyboard codes, and pads with the Gamepad API's standard layout onto pad buttons.
#pragma once

#include <cstdint>

#include "platform/gamepad.h"

// The DIK code of a key position, or 0 for a key the game has no code for (and for null).
uint8_t WebDikFromCode(const char* code);
// The table's entry `index` (from 0): its name, and its code in *dik; null past the end. The
// page reads the table once and looks keys up itself.
const char* WebKeyCodeAt(int32_t index, uint8_t* dik);

// A pad in the standard layout: its first two axes (-32768 .. 32767) and its buttons by the
// layout's numbers (0 south, 1 east, ... 8 back, 9 start, 12 to 15 the d-pad).
void WebPadFromStandard(const int16_t axes[2], const uint8_t* buttons, int32_t buttonCount,
                        PadState* out);
