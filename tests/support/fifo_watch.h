// A FIFO for tests of code that must never wait on one. Should a reader block in its open
// anyway, the watch opens the other end after a bound, so the test ends and can say so.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class FifoWatch {
public:
    explicit FifoWatch(const std::string& path, int boundMs = 5000) : path_(path) {
        made_ = mkfifo(path.c_str(), 0644) == 0;
        watcher_ = std::thread([this, boundMs] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (cv_.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return done_; })) {
                return;
            }
            fired_ = true;
            // A blocked reader returns once a writer has opened; it then reads an empty file.
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
        });
    }
    ~FifoWatch() {
        Done();
        watcher_.join();
        unlink(path_.c_str());
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool made() const { return made_; }
    // The code under test has returned. True when it did so without the watch's help.
    bool Done() {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        cv_.notify_all();
        return !fired_;
    }

private:
    std::string path_;
    bool made_ = false;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    bool fired_ = false;
    std::thread watcher_;
};
