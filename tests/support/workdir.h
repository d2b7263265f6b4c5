// A fresh temporary working folder for a test; the process works inside it while the
// object lives, and it is removed afterwards.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A fresh temporary folder, removed with all it holds when the object goes; the process
// stays where it is. `ok` is false when none could be made.
class TempFolder {
public:
    explicit TempFolder(const std::string& name = "zebun-test") {
        std::string pattern = "/tmp/" + name + "-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (made != nullptr) path_ = made;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class ScopedWorkdir {
public:
    // Without a folder of its own it works in /tmp, and removes nothing.
    ScopedWorkdir() : path_(folder_.ok() ? folder_.path() : "/tmp") {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScopedWorkdir() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    ScopedWorkdir(const ScopedWorkdir&) = delete;
    ScopedWorkdir& operator=(const ScopedWorkdir&) = delete;

    const std::string& path() const { return path_; }

    // Writes a file relative to the folder, creating its parent folders.
    void Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
        std::filesystem::path full = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(full.parent_path());
        FILE* f = std::fopen(full.c_str(), "wb");
        if (!f) return;
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

private:
    TempFolder folder_;
    std::string path_;
    std::filesystem::path old_;
};
