// Text lines of the events a test wants to see: "FRAME what ...". The headless backend
// keeps them; the SDL backend prints them when ZEBUN_TRACE is set.
#pragma once

#include <cstdint>

extern uint32_t g_traceFrame;  // frame number the next line carries, from 0

// Adds one line "<g_traceFrame> <formatted text>" when a sink is set.
void TraceEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
using TraceSink = void (*)(const char* line);
void SetTraceSink(TraceSink sink);
