// The audio device: 16-bit stereo, its callback runs the mixer under SDL's device lock.
#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"

static SDL_AudioDeviceID s_device = 0;
static void (*s_mix)(int16_t* out, int32_t frames) = nullptr;

static void FillAudio(void*, Uint8* stream, int len) {
    s_mix(reinterpret_cast<int16_t*>(stream), len / 4);
}

int32_t BackendAudioOpen(int32_t rate, void (*mix)(int16_t* out, int32_t frames)) {
    BackendAudioClose();
    if (mix == nullptr) return 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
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
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    SDL_PauseAudioDevice(s_device, 0);
    return 1;
}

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
