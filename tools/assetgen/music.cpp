// The music: every score in content/music/ compiled to a Standard MIDI file under oto/.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assetgen.h"
#include "music_score.h"

namespace {

int ReadText(const std::string& path, std::string* text) {
    // Binary mode hands the bytes over unchanged. An empty file still counts as read and gives an
    // empty text.
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return 1;
}

int WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
    int closed = std::fclose(f);
    return written == bytes.size() && closed == 0;
}

int GenerateMusic(const AssetContext& context) {
    namespace fs = std::filesystem;
    std::string folder = context.contentDir + "/music";
    std::error_code ec;
    std::vector<std::string> scores;
    // With the error_code overload a missing folder throws nothing: the loop body does not run and
    // ec is tested right after it.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".score") scores.push_back(entry.path().string());
    }
    if (ec || scores.empty()) {
        std::fprintf(stderr, "music: no scores (*.score) in %s\n", folder.c_str());
        return 0;
    }
    // Directory order is unspecified; sorting makes the sequence of writes, and the first error
    // reported, the same on each run.
    std::sort(scores.begin(), scores.end());
    for (const std::string& path : scores) {
        std::string text;
        if (!ReadText(path, &text)) {
            std::fprintf(stderr, "music: cannot read %s\n", path.c_str());
            return 0;
        }
        CompiledScore score;
        std::string error;
        // The bare file name serves only for messages. The target comes from the score's own
        // output line, which CompileScore requires to begin with oto/, a folder main has created
        // before any generator runs.
        if (!CompileScore(text, fs::path(path).filename().string(), &score, &error)) {
            std::fprintf(stderr, "music: %s\n", error.c_str());
            return 0;
        }
        std::string target = context.outDir + "/" + score.output;
        if (!WriteBytes(target, score.smf)) {
            std::fprintf(stderr, "music: cannot write %s\n", target.c_str());
            return 0;
        }
    }
    return 1;
}

AssetGeneratorRegistration g_musicGenerator(30, "music", GenerateMusic);

}  // namespace
