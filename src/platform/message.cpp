// Message boxes: shown by the backend, echoed on stderr, recorded in the trace.
#include "platform/message.h"

#include <cstdio>

#include "platform/backend.h"
#include "platform/trace.h"

void ShowMessageBox(const char* text, const char* caption) {
    if (text == nullptr) text = "";
    if (caption == nullptr) caption = "";
    std::fprintf(stderr, "%s: %s\n", caption, text);
    TraceEvent("msgbox \"%s\" \"%s\"", caption, text);
    BackendMessageBox(caption, text);
}
