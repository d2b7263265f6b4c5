// The soundfont's path as the player may set it (ZEBUN_SOUNDFONT): whatever stands there, a
// file of any bytes, a FIFO, a folder, a device, links to them or to nothing, the load ends,
// never hangs or crashes, and only a regular file can give a soundfont. FluidSynth reads a
// regular file's bytes through the game's own file opening.
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_workdir.h"
#include "platform/sound_internal.h"

namespace {

enum Kind { REGULAR, FIFO, FOLDER, LINK, LINK_TO_FIFO, DANGLING, MISSING, DEVICE, KIND_COUNT };

void Clear() {
    unlink("font.sf2");
    unlink("target");
    rmdir("font.sf2");
    unlink("pipe");
}

}  // namespace

// Input: the kind of thing at the path, then the bytes of the file where there is one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    EnterFuzzWorkdir();
    static bool quiet = [] {
        for (int level = FLUID_PANIC; level <= FLUID_DBG; level++) {
            fluid_set_log_function(level, nullptr, nullptr);
        }
        // Only the path under test: no default to fall back on.
        SynthSetDefaultSoundfonts("/nonexistent/a.sf2", "/nonexistent/b.sf2");
        return true;
    }();
    (void)quiet;
    const Kind kind = static_cast<Kind>(data[0] % KIND_COUNT);
    Clear();
    switch (kind) {
        case REGULAR:
            WriteFuzzFile("font.sf2", data + 1, size - 1);
            break;
        case FIFO:
            mkfifo("font.sf2", 0600);
            break;
        case FOLDER:
            mkdir("font.sf2", 0700);
            break;
        case LINK:
            WriteFuzzFile("target", data + 1, size - 1);
            symlink("target", "font.sf2");
            break;
        case LINK_TO_FIFO:
            mkfifo("pipe", 0600);
            symlink("pipe", "font.sf2");
            break;
        case DANGLING:
            symlink("nothing", "font.sf2");
            break;
        case MISSING:
            break;
        case DEVICE:
            symlink("/dev/zero", "font.sf2");
            break;
        case KIND_COUNT:
            break;
    }
    setenv("ZEBUN_SOUNDFONT", (FuzzWorkdir() + "/font.sf2").c_str(), 1);
    SynthStartLoad();
    const int32_t ready = SynthEnsure();
    SynthShutdown();
    if (ready && kind != REGULAR && kind != LINK) std::abort();  // only a file gives a font
    Clear();
    return 0;
}
