// Event lines for tests and the replay driver, handed to whoever set a sink.
#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>

uint32_t g_traceFrame = 0;

namespace {

TraceSink s_sink = nullptr;

}  // namespace

void SetTraceSink(TraceSink sink) { s_sink = sink; }

void TraceEvent(const char* format, ...) {
    if (s_sink == nullptr || format == nullptr) return;
    // A fixed buffer: traces run during play, where nothing is allocated.
    char line[1024];
    const int prefix = std::snprintf(line, sizeof(line), "%u ", g_traceFrame);
    if (prefix < 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + prefix, sizeof(line) - static_cast<size_t>(prefix), format, args);
    va_end(args);
    s_sink(line);
}
