// The game's message boxes: caption and text in Japanese (UTF-8), an OK button.
#pragma once

// Shows the box (or records it headless), prints "caption: text" on stderr, traces it.
void ShowMessageBox(const char* text, const char* caption);
