// ZEBUN_PRESENT_LOG=FILE: the performance counter at each present, to measure frame pacing.
// The first line gives the counter's ticks per second.
#include <cstdio>
#include <cstdlib>

#include "platform/sdl/sdl_internal.h"

static FILE* s_presentLog = nullptr;
static char s_presentLogBuffer[1 << 16];

void SdlPresentLogOpen() {
    const char* path = getenv("ZEBUN_PRESENT_LOG");
    if (path == nullptr || path[0] == '\0' || s_presentLog != nullptr) return;
    s_presentLog = fopen(path, "w");
    if (s_presentLog == nullptr) {
        perror(path);
        return;
    }
    // Fully buffered: a write during play costs no system call.
    setvbuf(s_presentLog, s_presentLogBuffer, _IOFBF, sizeof(s_presentLogBuffer));
    fprintf(s_presentLog, "# ticks per second %llu\n",
            static_cast<unsigned long long>(SDL_GetPerformanceFrequency()));
}

void SdlPresentLogNote() {
    if (s_presentLog == nullptr) return;
    fprintf(s_presentLog, "%llu\n", static_cast<unsigned long long>(SDL_GetPerformanceCounter()));
}

void SdlPresentLogClose() {
    if (s_presentLog == nullptr) return;
    fclose(s_presentLog);
    s_presentLog = nullptr;
}
