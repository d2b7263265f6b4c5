// The music and sound service: set-up, the slots, loading WAV and MIDI segments, and the
// calls the scenes make. Every call that changes what the mixer sees holds the audio lock.
#include "platform/sound.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/message.h"
#include "platform/midi.h"
#include "platform/sound_internal.h"
#include "platform/trace.h"
#include "platform/wav.h"

Performance* g_performance;
AudioPath* g_defaultPath;
AudioPath* g_musicPath;
AudioPath* g_sePath;
Loader* g_loader;
Segment* g_seSlot[SE_SLOT_COUNT];
Segment* g_bgmSlot[BGM_SLOT_COUNT];

namespace {

constexpr int32_t PATH_POOL = 4;  // the default path and the two the shell creates, and one spare
const char* const INIT_CAPTION = "初期化エラー";
const char* const SEGMENT_CAPTION = "セグメント初期化エラー";
const char* const SEGMENT_LOAD_TEXT = "ファイルからのセグメントのロードに失敗";

Performance s_performance;
Loader s_loader;
AudioPath s_paths[PATH_POOL];
bool s_saidSilent;

AudioPath* TakePath() {
    for (AudioPath& path : s_paths) {
        if (!path.inUse) {
            path.inUse = 1;
            path.volume = 0;
            path.gain = 1.0f;
            return &path;
        }
    }
    return nullptr;
}

void FreePath(AudioPath** path) {
    if (*path == nullptr) return;
    (*path)->inUse = 0;
    *path = nullptr;
}

int32_t FindSlot(Segment* const* slots, int32_t count, const Segment* segment) {
    for (int32_t i = 0; i < count; i++) {
        if (slots[i] == segment) return i;
    }
    return -1;
}

// Windows found "oto/title.MID" whatever the case on disk; so do we, one component at a
// time, when the exact name is missing.
bool ResolveCaseInsensitive(const std::string& path, std::string* out) {
    std::string resolved = path[0] == '/' ? "/" : "";
    size_t start = path[0] == '/' ? 1 : 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty()) continue;
        std::string exact = resolved + part;
        struct stat st;
        if (stat(exact.c_str(), &st) != 0) {
            DIR* dir = opendir(resolved.empty() ? "." : resolved.c_str());
            if (dir == nullptr) return false;
            bool found = false;
            while (dirent* entry = readdir(dir)) {
                if (strcasecmp(entry->d_name, part.c_str()) == 0) {
                    exact = resolved + entry->d_name;
                    found = true;
                    break;
                }
            }
            closedir(dir);
            if (!found) return false;
        }
        resolved = exact;
        if (slash < path.size()) resolved += '/';
    }
    *out = resolved;
    return true;
}

int32_t SegmentFailure(const char* path, const char* reason) {
    std::fprintf(stderr, "zebun: %s: %s\n", path, reason);
    ShowMessageBox(SEGMENT_LOAD_TEXT, SEGMENT_CAPTION);
    return 0;
}

}  // namespace

int32_t InitMusic(Performance** outPerformance, AudioPath** outDefaultPath, Loader** outLoader) {
    *outPerformance = &s_performance;
    s_performance.deviceOpen = uint8_t(BackendAudioOpen(MIXER_RATE, MixAudio) != 0);
    if (!s_performance.deviceOpen && !s_saidSilent) {
        // Not fatal: everything still runs and updates, only nothing is heard.
        std::fprintf(stderr, "zebun: no audio device (%s): the game runs silent\n",
                     BackendAudioProblem());
        s_saidSilent = true;
    }

    *outDefaultPath = TakePath();
    if (*outDefaultPath == nullptr) {
        ShowMessageBox("オーディオパスの取得に失敗", INIT_CAPTION);
        return 0;
    }

    *outLoader = &s_loader;
    // Linux paths may be longer than the 260 characters Windows allowed.
    if (getcwd(s_loader.folder, sizeof s_loader.folder) == nullptr) {
        ShowMessageBox("カレント・ディレクトリの取得に失敗", INIT_CAPTION);
        return 0;
    }
    struct stat st;
    if (stat(s_loader.folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ShowMessageBox("検索パスの設定に失敗", INIT_CAPTION);
        return 0;
    }
    return 1;
}

int32_t CreateStandardAudioPath(Performance* performance, AudioPath** outPath) {
    if (performance == nullptr) return -1;
    BackendAudioLock();
    *outPath = TakePath();
    BackendAudioUnlock();
    return *outPath != nullptr ? 0 : -1;
}

int32_t LoadSegment(Performance* performance, Loader* loader, Segment** slot, const char* path,
                    uint8_t midi) {
    (void)midi;  // the file's own signature says what it is, as the loader always did
    if (performance == nullptr || loader == nullptr || path == nullptr || path[0] == '\0') {
        return SegmentFailure(path != nullptr ? path : "(none)", "sound service not set up");
    }
    std::string full =
        path[0] == '/' ? std::string(path) : std::string(loader->folder) + "/" + path;
    std::string found;
    if (!ResolveCaseInsensitive(full, &found)) found = full;

    std::vector<uint8_t> bytes;
    const char* reason = nullptr;
    if (!ReadWholeFile(found.c_str(), &bytes, WAV_MAX_FILE_SIZE, &reason)) {
        return SegmentFailure(path, reason);
    }

    Segment* segment = new Segment();
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "MThd", 4) == 0) {
        MidiInfo info;
        if (!ValidateMidi(bytes.data(), bytes.size(), &info, &reason, &segment->song)) {
            delete segment;
            return SegmentFailure(path, reason);
        }
        // A song FluidSynth's own player cannot load or finds empty, whatever its reasons, was
        // never music; it stays refused, though our sequencer plays what is read above.
        if (!SynthSongLoads(bytes.data(), bytes.size())) {
            delete segment;
            return SegmentFailure(path, "FluidSynth loads no song from it");
        }
        segment->isMidi = 1;
        segment->midiLengthUs = info.lengthUs;
        segment->midi = std::move(bytes);
    } else {
        WavFormat format;
        if (!DecodeWav(bytes.data(), bytes.size(), &format, &segment->pcm, &reason)) {
            delete segment;
            return SegmentFailure(path, reason);
        }
    }

    // A slot still holding a segment would leak it and leave its voices pointing at it.
    EmptySoundSlot(slot);
    *slot = segment;
    SynthKeepInstruments(segment);
    // The soundfont loads once, from the first piece of music on, in the background (with the
    // song in its slot, so that it is loaded for it); without a device nothing would ever be
    // rendered, so it is not worth the time.
    if (segment->isMidi && performance->deviceOpen) SynthStartLoad();
    return 1;
}

void ReleaseSound() {
    BackendAudioLock();
    MixerStopAll();
    FreePath(&g_musicPath);
    FreePath(&g_sePath);
    FreePath(&g_defaultPath);
    BackendAudioUnlock();
    g_loader = nullptr;
    if (g_performance != nullptr) {
        if (g_performance->deviceOpen) BackendAudioClose();
        g_performance->deviceOpen = 0;
        SynthShutdown();
        g_performance = nullptr;
    }
}

void PlaySe(int32_t slot) {
    if (slot < 0 || slot >= SE_SLOT_COUNT || g_seSlot[slot] == nullptr) return;
    BackendAudioLock();
    MixerStartEffect(g_seSlot[slot]);
    BackendAudioUnlock();
    TraceEvent("se play %d", slot);
}

void PlayBgm(int32_t slot) {
    if (slot < 0 || slot >= BGM_SLOT_COUNT || g_bgmSlot[slot] == nullptr) return;
    BackendAudioLock();
    MixerStartMusic(g_bgmSlot[slot]);
    BackendAudioUnlock();
    TraceEvent("music play %d", slot);
}

void StopSegment(Segment* segment) {
    if (segment == nullptr) return;
    BackendAudioLock();
    MixerStopSegment(segment);
    BackendAudioUnlock();
    int32_t se = FindSlot(g_seSlot, SE_SLOT_COUNT, segment);
    int32_t bgm = FindSlot(g_bgmSlot, BGM_SLOT_COUNT, segment);
    if (se >= 0) TraceEvent("se stop %d", se);
    if (bgm >= 0) TraceEvent("music stop %d", bgm);
}

void SetSegmentLooping(Segment* segment) {
    if (segment == nullptr) return;
    BackendAudioLock();
    segment->looping = 1;
    BackendAudioUnlock();
}

void SetPathVolume(AudioPath* path, int32_t hundredthsDb) {
    if (path == nullptr) return;
    BackendAudioLock();
    path->volume = hundredthsDb;
    path->gain = DecibelToGain(hundredthsDb);
    BackendAudioUnlock();
    if (path == g_musicPath) TraceEvent("volume music %d", hundredthsDb);
    if (path == g_sePath) TraceEvent("volume se %d", hundredthsDb);
}

void EmptySoundSlot(Segment** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    Segment* segment = *slot;
    BackendAudioLock();
    MixerStopSegment(segment);
    *slot = nullptr;
    BackendAudioUnlock();
    SynthDropInstruments(segment);
    delete segment;
}

void EmptyAllSoundSlots() {
    for (Segment*& slot : g_bgmSlot) EmptySoundSlot(&slot);
    for (Segment*& slot : g_seSlot) EmptySoundSlot(&slot);
}
