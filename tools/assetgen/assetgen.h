// The asset generator: every file the game reads, written deterministically from content/.
#pragma once

#include <string>

struct AssetContext {
    std::string contentDir;  // content/ of the source tree
    std::string outDir;      // the working folder to fill
    std::string iconDir;     // where the desktop icons go; empty: none are made
};

// A generator writes one family of files (pictures, sounds, music, stage data) and
// returns 1 on success; on failure it prints why on stderr and returns 0.
using AssetGenerator = int (*)(const AssetContext& context);

// Each generator file registers itself with a static instance; `order` fixes the run order.
struct AssetGeneratorRegistration {
    AssetGeneratorRegistration(int order, const char* name, AssetGenerator generator);
};
