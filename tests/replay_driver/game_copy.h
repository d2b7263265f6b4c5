// A copy of the generated working folder for a zebun-replay run, and the driver's output.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "enemies/data.h"
#include "support/files.h"
#include "support/process.h"
#include "support/workdir.h"

namespace replay_test {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> LeScores(std::initializer_list<int32_t> scores) {
    std::vector<uint8_t> out;
    for (int32_t v : scores) {
        for (int i = 0; i < 4; i++) {
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        }
    }
    return out;
}

// A temporary folder holding game/, a copy of the generated working folder without its
// caches, and the run's trace and stderr.
class GameCopy {
public:
    GameCopy() : folder_("zebun-replay-run"), dir_(folder_.path()) {
        game_ = dir_ + "/game";
        std::filesystem::copy(ZEBUN_GAME_DIR, game_, std::filesystem::copy_options::recursive);
        for (const auto& entry : std::filesystem::directory_iterator(game_)) {
            const std::string name = entry.path().filename();
            if (entry.path().extension() == ".tbl" || name == "score.dat") {
                std::filesystem::remove(entry.path());
            }
        }
        // Until the stage's own data is generated, a plain set that spawns nothing.
        if (!std::filesystem::exists(game_ + "/enemy/enemy.dat")) {
            WriteBytes(game_ + "/enemy/enemy.dat",
                       std::vector<uint8_t>(SPAWN_RECORDS * SPAWN_RECORD_BYTES, 0));
            for (const MotionFileInfo& file : MOTION_FILES) {
                std::vector<uint8_t> bytes;
                for (int32_t i = 0; i < file.count; i++) {
                    const uint8_t record[MOTION_RECORD_BYTES] = {
                        0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
                    bytes.insert(bytes.end(), record, record + MOTION_RECORD_BYTES);
                }
                WriteBytes(game_ + "/" + file.path, bytes);
            }
        }
    }
    GameCopy(const GameCopy&) = delete;
    GameCopy& operator=(const GameCopy&) = delete;

    const std::string& dir() const { return dir_; }
    const std::string& game() const { return game_; }

    // Runs the driver on game/ with `options` (and `prefix` before the command, e.g. a
    // timeout); returns its exit code, or -1 when a signal ended it.
    int Run(const std::string& options, const std::string& prefix = "") {
        const std::string command = prefix + std::string(ZEBUN_REPLAY_BIN) + " --workdir " + game_ +
                                    " --trace " + dir_ + "/trace.txt --time 1234 " + options +
                                    " 2>" + dir_ + "/err.txt";
        const int status = process::ExitStatus(command);
        err_ = test_files::ReadText(dir_ + "/err.txt");
        std::ifstream trace(dir_ + "/trace.txt");
        trace_.clear();
        for (std::string line; std::getline(trace, line);) trace_.push_back(line);
        return status;
    }

    const std::string& err() const { return err_; }
    // Trace lines without their frame numbers.
    std::vector<std::string> TraceTexts() const {
        std::vector<std::string> out;
        for (const std::string& line : trace_) out.push_back(line.substr(line.find(' ') + 1));
        return out;
    }

private:
    TempFolder folder_;
    std::string dir_, game_, err_;
    std::vector<std::string> trace_;
};

}  // namespace replay_test
