// A private scratch folder for harnesses whose reader takes a file name: the input is written
// there and read back through the game's own loader.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Enters a fresh folder under /dev/shm (or /tmp) once per process.
inline void EnterFuzzWorkdir() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = std::string(base) + "/zebun-fuzz-" + std::to_string(getpid());
    if (mkdir(dir.c_str(), 0700) != 0 || chdir(dir.c_str()) != 0) {
        std::perror(dir.c_str());
        std::abort();
    }
    mkdir("enemy", 0700);
}

inline void WriteFuzzFile(const char* path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}
