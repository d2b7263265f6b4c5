// A private scratch folder for harnesses whose reader takes a file name: the input is written
// there and read back through the game's own loader.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string& FuzzWorkdir() {
    static std::string dir;
    return dir;
}

// Enters a fresh folder under /dev/shm (or /tmp) once per process; it goes at exit.
inline void EnterFuzzWorkdir() {
    if (!FuzzWorkdir().empty()) return;
    std::string pattern =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/zebun-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror(pattern.c_str());
        std::abort();
    }
    FuzzWorkdir() = pattern;
    mkdir("enemy", 0700);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(FuzzWorkdir(), ignored);
    });
}

inline void WriteFuzzFile(const char* path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}
