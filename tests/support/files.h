// Whole files as the tests read and write them, and the five little-endian scores of a
// score file.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace test_files {

// The file's bytes; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string ScoreBytes(std::initializer_list<int32_t> scores) {
    std::string out;
    for (int32_t v : scores) {
        for (int i = 0; i < 4; i++) out += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    }
    return out;
}

inline void WriteScores(const std::string& path, std::initializer_list<int32_t> scores) {
    std::ofstream(path, std::ios::binary) << ScoreBytes(scores);
}

// Every whole entry of the file; a torn last one is left out.
inline std::vector<int32_t> ReadScores(const std::string& path) {
    const std::string bytes = ReadText(path);
    std::vector<int32_t> scores;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t v = 0;
        for (int b = 0; b < 4; b++)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + b])) << (8 * b);
        scores.push_back(static_cast<int32_t>(v));
    }
    return scores;
}

}  // namespace test_files
