// The browser backend: the picture on the page's canvas through the palette, keys by their
// physical position, the Gamepad API, Web Audio fed by the mixer, and the page's clock. The
// page (web/zebun-page.js) owns the loop and calls in here; Module.page is its side.
#include <emscripten.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/gamepad.h"
#include "platform/picture_fit.h"
#include "platform/trace.h"
#include "platform/web/web_input.h"
#include "platform/web/web_internal.h"

namespace {

// Well past 20 so that the first poll runs a frame at once, as with any real clock.
constexpr uint32_t TICKS_BASE = 1000000;
constexpr int32_t EVENT_QUEUE = 32;
constexpr int32_t SCRIPTED_AUDIO_FRAMES = 882;  // one 20 ms frame at 44100 Hz
constexpr int32_t MAX_MIX_FRAMES = 16384;       // the largest buffer the page asks for
constexpr int32_t PAD_WORDS = 6 + JOY_BUTTON_COUNT;

bool s_scripted;
uint32_t s_ticks = TICKS_BASE;
int64_t s_timeOfDay;
uint8_t s_liveKeys[256];
uint8_t s_scriptedKeys[256];
ReturnAfterAltEnter s_altEnterReturn;
bool s_scriptedJoystick;
JoystickState s_joystick;
bool s_lost;
BackendEventType s_events[EVENT_QUEUE];
int32_t s_eventHead;
int32_t s_eventCount;
void (*s_frameHook)(uint32_t frame);

uint32_t s_rgba[SCREEN_WIDTH * SCREEN_HEIGHT];
uint32_t s_colours[256];
// The last frame shown, to draw it again when the picture's size changes while the game
// stands still, and to draw again only what changed: most of a frame keeps still.
uint8_t s_lastFrame[SCREEN_WIDTH * SCREEN_HEIGHT];
bool s_haveFrame;
FrameSpan s_changed[SCREEN_HEIGHT];  // of each row, the columns that changed
bool s_redrawAll;                    // the next frame drawn whole (the canvas lost what it showed)
// The smooth fill drawn here at the picture's size in device pixels, so that the browser shows
// it unscaled: scaling a canvas costs the browser's compositor several times what this costs.
bool s_filling;
PictureFiller s_filler;
std::vector<uint32_t> s_picture;

void (*s_mix)(int16_t* out, int32_t frames);
int16_t s_mixed[MAX_MIX_FRAMES * 2];
float s_planar[MAX_MIX_FRAMES * 2];  // left, then right
int32_t s_peak;

int32_t s_pad[PAD_WORDS];

}  // namespace

// The picture, of which the part from (left, top), across x down, is new.
EM_JS(void, JsPresent,
      (const uint32_t* rgba, int32_t width, int32_t height, int32_t left, int32_t top,
       int32_t across, int32_t down),
      {
          Module.page.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, left,
                              top, across, down);
      });
EM_JS(void, JsMessageBox, (const char* caption, const char* text),
      { Module.page.messageBox(UTF8ToString(caption), UTF8ToString(text)); });
EM_JS(void, JsSetCursorVisible, (int32_t visible), { Module.page.setCursorVisible(!!visible); });
EM_JS(int32_t, JsPageActive, (), { return Module.page.isActive() ? 1 : 0; });
EM_JS(int32_t, JsAudioAvailable, (int32_t rate), { return Module.page.audioAvailable(rate); });
EM_JS(void, JsAudioClose, (), { Module.page.audioClose(); });
EM_JS(int32_t, JsReadPad, (int32_t * words, int32_t count),
      { return Module.page.readPad(HEAP32.subarray(words >> 2, (words >> 2) + count)); });
EM_JS(void, JsFrameDone, (uint32_t frame), { Module.page.frameDone(frame >>> 0); });

// The page's side calls these.
extern "C" {

EMSCRIPTEN_KEEPALIVE const char* WebKeyCode(int32_t index) { return WebKeyCodeAt(index, nullptr); }

EMSCRIPTEN_KEEPALIVE int32_t WebKeyDik(int32_t index) {
    uint8_t dik = 0;
    return WebKeyCodeAt(index, &dik) != nullptr ? dik : 0;
}

EMSCRIPTEN_KEEPALIVE void WebKey(int32_t dik, int32_t down) {
    if (dik > 0 && dik < 256) s_liveKeys[dik] = down ? 0x80 : 0;
}

// Keys held while the page lost the focus never report their release.
EMSCRIPTEN_KEEPALIVE void WebClearKeys() { std::memset(s_liveKeys, 0, sizeof(s_liveKeys)); }

EMSCRIPTEN_KEEPALIVE void WebSuppressReturn() { s_altEnterReturn.Arm(); }

EMSCRIPTEN_KEEPALIVE void WebSetActive(int32_t active) {
    if (!s_scripted) WebPushEvent(active ? BACKEND_EVENT_ACTIVATED : BACKEND_EVENT_DEACTIVATED);
}

// The canvas lost its pixels (the browser dropped and restored its context).
EMSCRIPTEN_KEEPALIVE void WebDisplayLost() {
    if (s_scripted) return;
    s_lost = true;
    s_redrawAll = true;
}

// Mixes `frames` stereo frames for the page's audio node; returns the left channel, followed
// by the right, as floats. Nothing is mixed once the device is closed (silence).
EMSCRIPTEN_KEEPALIVE float* WebMix(int32_t frames) {
    if (frames < 0) frames = 0;
    if (frames > MAX_MIX_FRAMES) frames = MAX_MIX_FRAMES;
    if (s_mix == nullptr) {
        std::memset(s_planar, 0, sizeof(float) * static_cast<size_t>(frames) * 2);
        return s_planar;
    }
    s_mix(s_mixed, frames);
    for (int32_t i = 0; i < frames; i++) {
        s_planar[i] = static_cast<float>(s_mixed[i * 2]) * (1.0f / 32768.0f);
        s_planar[frames + i] = static_cast<float>(s_mixed[i * 2 + 1]) * (1.0f / 32768.0f);
    }
    return s_planar;
}

}  // extern "C"

void WebSetScripted(bool scripted) { s_scripted = scripted; }
bool WebIsScripted() { return s_scripted; }
void WebSetScriptedKeys(const uint8_t keys[256]) { std::memcpy(s_scriptedKeys, keys, 256); }

void WebSetScriptedJoystick(const JoystickState* state) {
    s_scriptedJoystick = state != nullptr;
    if (state != nullptr) s_joystick = *state;
}

void WebAdvanceTicks(uint32_t ms) { s_ticks += ms; }
void WebSetTimeOfDay(int64_t seconds) { s_timeOfDay = seconds; }
void WebRequestLoss() {
    s_lost = true;
    s_redrawAll = true;
}

void WebPushEvent(BackendEventType type) {
    if (s_eventCount == EVENT_QUEUE) return;  // only a flood of focus changes fills it
    s_events[(s_eventHead + s_eventCount) % EVENT_QUEUE] = type;
    s_eventCount++;
}

void WebSetFrameHook(void (*hook)(uint32_t frame)) { s_frameHook = hook; }
int32_t WebLastPeak() { return s_peak; }

int32_t BackendInit() {
    s_ticks = TICKS_BASE;
    s_eventHead = 0;
    s_eventCount = 0;
    s_lost = false;
    s_altEnterReturn.Reset();
    std::memset(s_liveKeys, 0, sizeof(s_liveKeys));
    return 1;
}

void BackendShutdown() { BackendAudioClose(); }

int32_t BackendCreateWindow(const char*) {
    // The page's title is the page's own; a page that is shown and has the focus is active.
    if (s_scripted || JsPageActive()) WebPushEvent(BACKEND_EVENT_ACTIVATED);
    return 1;
}

namespace {

// Canvas pixels are bytes red, green, blue, alpha: little-endian words 0xAABBGGRR. False when
// they are the colours already set.
bool SetColours(const PaletteEntry palette[256]) {
    uint32_t colours[256];
    for (int32_t i = 0; i < 256; i++) {
        colours[i] = 0xFF000000u | static_cast<uint32_t>(palette[i].blue) << 16 |
                     static_cast<uint32_t>(palette[i].green) << 8 | palette[i].red;
    }
    if (std::memcmp(colours, s_colours, sizeof(colours)) == 0) return false;
    std::memcpy(s_colours, colours, sizeof(colours));
    return true;
}

void ConvertRow(int32_t y) {
    const uint8_t* src = s_lastFrame + y * SCREEN_WIDTH;
    uint32_t* dst = s_rgba + y * SCREEN_WIDTH;
    for (int32_t x = 0; x < SCREEN_WIDTH; x++) dst[x] = s_colours[src[x]];
}

void ConvertLastFrame() {
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) ConvertRow(y);
}

// The last frame, whole or (with `changed`) only where it changed; nothing at all when
// nothing did.
void PresentLastFrame(const FrameSpan* changed) {
    if (s_filling) {
        const FilledRect part = DrawFilledWords(&s_filler, s_lastFrame, SCREEN_WIDTH, s_colours,
                                                reinterpret_cast<uint8_t*>(s_picture.data()),
                                                s_filler.fit.width * 4, changed);
        if (part.right > part.left) {
            JsPresent(s_picture.data(), s_filler.fit.width, s_filler.fit.height, part.left,
                      part.top, part.right - part.left, part.bottom - part.top);
        }
        return;
    }
    // Whole rows: converting the frame costs little beside the picture's size on the page.
    int32_t first = SCREEN_HEIGHT, end = 0;
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        if (changed != nullptr && changed[y].first >= changed[y].end) continue;
        ConvertRow(y);
        if (first > y) first = y;
        end = y + 1;
    }
    if (end > first) {
        JsPresent(s_rgba, SCREEN_WIDTH, SCREEN_HEIGHT, 0, first, SCREEN_WIDTH, end - first);
    }
}

}  // namespace

extern "C" {

// The page shows the smooth fill at `width` x `height` device pixels, the frame enlarged
// `scale` times and shrunk; 0 x 0: the 640 x 480 frame itself, which the page scales. The
// last frame is shown again at once. 0 for a size this build does not draw (the page then
// keeps to the frame itself).
EMSCRIPTEN_KEEPALIVE int32_t WebSetFill(int32_t width, int32_t height, int32_t scale) {
    const bool off = width == 0 && height == 0;
    if (!off &&
        (width < 1 || width > SCREEN_WIDTH * PICTURE_SCALE_MAX || height < 1 ||
         height > SCREEN_HEIGHT * PICTURE_SCALE_MAX || scale < 1 || scale > PICTURE_SCALE_MAX)) {
        return 0;
    }
    const bool same = s_filling && !off && s_filler.fit.width == width &&
                      s_filler.fit.height == height && s_filler.fit.scale == scale;
    if (!same) {
        s_filling = !off;
        if (s_filling) {
            PrepareFiller(&s_filler, {width, height, scale, PICTURE_FILL});
            s_picture.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        } else {
            s_filler = PictureFiller();
            s_picture = std::vector<uint32_t>();
        }
    }
    if (s_haveFrame) PresentLastFrame(nullptr);
    return 1;
}

// The last frame as the canvas shows it at one pixel a game pixel (for the page's tests).
EMSCRIPTEN_KEEPALIVE const uint32_t* WebFramePixels() {
    ConvertLastFrame();
    return s_rgba;
}

}  // extern "C"

void BackendPresent(const uint8_t* pixels, int32_t pitch, const PaletteEntry palette[256]) {
    const bool all = SetColours(palette) || !s_haveFrame || s_redrawAll;
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        uint8_t* kept = s_lastFrame + y * SCREEN_WIDTH;
        const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
        FrameSpan& span = s_changed[y];
        span = {0, 0};
        if (!all && std::memcmp(kept, row, SCREEN_WIDTH) == 0) continue;
        span = {0, SCREEN_WIDTH};
        while (span.first < SCREEN_WIDTH && kept[span.first] == row[span.first]) span.first++;
        while (span.end > span.first && kept[span.end - 1] == row[span.end - 1]) span.end--;
        std::memcpy(kept + span.first, row + span.first,
                    static_cast<size_t>(span.end - span.first));
    }
    s_haveFrame = true;
    s_redrawAll = false;
    PresentLastFrame(all ? nullptr : s_changed);
}

bool BackendTakeDisplayLost() {
    const bool lost = s_lost;
    s_lost = false;
    return lost;
}

bool BackendPollEvent(BackendEvent* out) {
    if (s_eventCount == 0) return false;
    out->type = s_events[s_eventHead];
    s_eventHead = (s_eventHead + 1) % EVENT_QUEUE;
    s_eventCount--;
    return true;
}

// The page waits between passes of the loop; a scripted clock moves by the time waited.
void BackendWaitEvent(uint32_t timeoutMs) {
    if (s_scripted && s_eventCount == 0) s_ticks += timeoutMs;
}

void BackendReadKeyboard(uint8_t keys[256]) {
    std::memcpy(keys, s_scripted ? s_scriptedKeys : s_liveKeys, 256);
    s_altEnterReturn.Hide(keys);
}

int32_t BackendReadJoystick(JoystickState* out) {
    if (s_scripted) {
        if (!s_scriptedJoystick) {
            std::memset(out, 0, sizeof(*out));
            return 0;
        }
        *out = s_joystick;
        return 1;
    }
    // The page fills: attached, standard layout, axis count, two axes, button count, buttons.
    if (!JsReadPad(s_pad, PAD_WORDS)) {
        std::memset(out, 0, sizeof(*out));
        return 0;
    }
    const int16_t axes[2] = {static_cast<int16_t>(s_pad[3]), static_cast<int16_t>(s_pad[4])};
    int32_t buttons = s_pad[5];
    if (buttons < 0) buttons = 0;
    if (buttons > JOY_BUTTON_COUNT) buttons = JOY_BUTTON_COUNT;
    uint8_t pressed[JOY_BUTTON_COUNT];
    for (int32_t b = 0; b < buttons; b++) pressed[b] = s_pad[6 + b] != 0;
    if (s_pad[1]) {
        PadState pad;
        WebPadFromStandard(axes, pressed, buttons, &pad);
        JoystickFromPad(pad, out);
    } else {
        RawStickState raw = {};
        raw.axisCount = s_pad[2];
        raw.axes[0] = axes[0];
        raw.axes[1] = axes[1];
        raw.buttonCount = buttons;
        std::memcpy(raw.buttons, pressed, static_cast<size_t>(buttons));
        JoystickFromRaw(raw, out);
    }
    return 1;
}

uint32_t BackendTicks() {
    if (s_scripted) return s_ticks;
    return TICKS_BASE + static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now()));
}

int64_t BackendTimeOfDay() {
    if (s_scripted) return s_timeOfDay;
    return static_cast<int64_t>(time(nullptr));
}

void BackendMessageBox(const char* caption, const char* text) { JsMessageBox(caption, text); }

void BackendSetCursorVisible(bool visible) { JsSetCursorVisible(visible ? 1 : 0); }

// A scripted run mixes once a frame, as the headless backend does; a live page mixes when
// its audio node asks, which it does only after the player's first key press.
int32_t BackendAudioOpen(int32_t rate, void (*mix)(int16_t* out, int32_t frames)) {
    if (mix == nullptr) return 0;
    if (!s_scripted && !JsAudioAvailable(rate)) return 0;
    s_mix = mix;
    return 1;
}

const char* BackendAudioProblem() {
    return s_mix != nullptr ? "" : "the browser offers no Web Audio";
}

// One thread: the audio node's callback never runs inside the game's frame.
void BackendAudioLock() {}
void BackendAudioUnlock() {}

// The page has loaded the soundfont before the game starts: nothing is left to wait for.
int32_t BackendMusicWaitMs() { return 0; }

void BackendAudioClose() {
    if (s_mix == nullptr) return;
    s_mix = nullptr;
    if (!s_scripted) JsAudioClose();
}

void BackendFrameDone() {
    const uint32_t frame = g_traceFrame;
    if (s_scripted && s_mix != nullptr) {
        s_mix(s_mixed, SCRIPTED_AUDIO_FRAMES);
        int32_t peak = 0;
        for (int32_t i = 0; i < SCRIPTED_AUDIO_FRAMES * 2; i++) {
            const int32_t v = s_mixed[i] < 0 ? -s_mixed[i] : s_mixed[i];
            if (v > peak) peak = v;
        }
        s_peak = peak;
    }
    JsFrameDone(frame);
    if (s_frameHook != nullptr) s_frameHook(frame);
}
