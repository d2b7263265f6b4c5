// assetgen --content DIR --out DIR [--only NAME] [--icons DIR]: writes the complete default game
// data, and the desktop icons when given a folder for them.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assetgen.h"

namespace {

struct Entry {
    int order;
    const char* name;
    AssetGenerator generator;
};

// A function-local static is built on the first call, so registrations made by static constructors
// in other source files work whatever order those files are initialised in.
std::vector<Entry>& Registry() {
    static std::vector<Entry> entries;
    return entries;
}

int MakeFolders(const std::string& out) {
    // The empty suffix comes first because mkdir creates one level only: the output folder must
    // exist before its subfolders, and its own parent must exist already. EEXIST is accepted so
    // that a second run can refill the same folder.
    for (const char* sub : {"", "/image", "/oto", "/enemy"}) {
        std::string path = out + sub;
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "assetgen: cannot create %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return 0;
        }
    }
    return 1;
}

}  // namespace

AssetGeneratorRegistration::AssetGeneratorRegistration(int order, const char* name,
                                                       AssetGenerator generator) {
    Registry().push_back({order, name, generator});
}

int main(int argc, char** argv) {
    AssetContext context;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        // An option given last without its value fails the i + 1 < argc test and ends in the usage
        // message. Exit code 2 means a bad command line, 1 a failed step.
        if (std::strcmp(argv[i], "--content") == 0 && i + 1 < argc) {
            context.contentDir = argv[++i];
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            context.outDir = argv[++i];
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--icons") == 0 && i + 1 < argc) {
            context.iconDir = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: assetgen --content DIR --out DIR [--only NAME] [--icons DIR]\n");
            return 2;
        }
    }
    if (context.contentDir.empty() || context.outDir.empty()) {
        std::fprintf(stderr,
                     "usage: assetgen --content DIR --out DIR [--only NAME] [--icons DIR]\n");
        return 2;
    }
    if (!MakeFolders(context.outDir)) return 1;
    // The order of static construction across source files is not fixed, so the entries are sorted
    // here. std::sort does not keep equal numbers in sequence; generators that depend on each
    // other need distinct ones.
    std::vector<Entry> entries = Registry();
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.order < b.order; });
    for (const Entry& entry : entries) {
        if (only && std::strcmp(only, entry.name) != 0) continue;
        if (!entry.generator(context)) {
            std::fprintf(stderr, "assetgen: %s failed\n", entry.name);
            return 1;
        }
    }
    return 0;
}
