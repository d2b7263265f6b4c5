// The audio device: 16-bit stereo, its callback runs the mixer under SDL's device lock.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"

static SDL_AudioDeviceID s_device = 0;
static void (*s_mix)(int16_t* out, int32_t frames) = nullptr;
static char s_problem[256] = "";

static void FillAudio(void*, Uint8* stream, int len) {
    s_mix(reinterpret_cast<int16_t*>(stream), len / 4);
}

// While SDL looks for a device, ALSA prints its own errors on stderr: without a sound card about
// ten lines, before the game's one line that says it runs silent. They are caught instead, and
// the one that names the cause becomes the reason given. libasound is the one SDL loads
// itself, reached at run time, so the game links nothing more.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* fmt, ...);
static char s_alsaFirst[160] = "";

// The first message that names a cause: not the trail of the configuration's evaluation that
// follows it, nor one with a variable left in it ("cannot find card '$CARD'" is from a device
// SDL merely tried).
static bool IsAlsaConfigTrail(const char* function) {
    return function != nullptr &&
           (strncmp(function, "snd_func_", 9) == 0 || strncmp(function, "_snd_config_", 12) == 0 ||
            strcmp(function, "snd_config_expand") == 0);
}

static void CatchAlsaError(const char*, int, const char* function, int, const char* fmt, ...) {
    if (s_alsaFirst[0] != '\0' || fmt == nullptr || IsAlsaConfigTrail(function)) return;
    char message[sizeof(s_alsaFirst)];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    if (strchr(message, '$') == nullptr) memcpy(s_alsaFirst, message, sizeof(message));
}

static int (*AlsaHandlerSetter())(AlsaErrorHandler) {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr) return nullptr;
    // Kept loaded for the run: ALSA holds on to the handler it is given.
    return reinterpret_cast<int (*)(AlsaErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler"));
}

static void SayWhy(const char* what) {
    if (s_alsaFirst[0] != '\0') {
        snprintf(s_problem, sizeof(s_problem), "ALSA: %s", s_alsaFirst);
    } else {
        snprintf(s_problem, sizeof(s_problem), "%s", what[0] != '\0' ? what : "none found");
    }
}

int32_t BackendAudioOpen(int32_t rate, void (*mix)(int16_t* out, int32_t frames)) {
    BackendAudioClose();
    s_problem[0] = '\0';
    if (mix == nullptr) return 0;
    static int (*const setHandler)(AlsaErrorHandler) = AlsaHandlerSetter();
    s_alsaFirst[0] = '\0';
    if (setHandler != nullptr) setHandler(CatchAlsaError);
    int32_t opened = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SayWhy(SDL_GetError());
    } else {
        s_mix = mix;
        SDL_AudioSpec want = {};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = FillAudio;
        SDL_AudioSpec have = {};
        // No changes allowed: SDL converts to whatever the hardware wants.
        s_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (s_device == 0) {
            SayWhy(SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        } else {
            opened = 1;
        }
    }
    // A device that works keeps ALSA's own reports of what goes wrong later.
    if (setHandler != nullptr) setHandler(nullptr);
    if (opened) SDL_PauseAudioDevice(s_device, 0);
    return opened;
}

const char* BackendAudioProblem() { return s_problem; }

void BackendAudioLock() {
    if (s_device != 0) SDL_LockAudioDevice(s_device);
}

void BackendAudioUnlock() {
    if (s_device != 0) SDL_UnlockAudioDevice(s_device);
}

void BackendAudioClose() {
    if (s_device == 0) return;
    SDL_CloseAudioDevice(s_device);
    s_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int32_t BackendMusicWaitMs() { return 0; }
