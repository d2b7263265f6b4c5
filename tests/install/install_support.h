// What the install and the package tests share: the build tree's install lock and starting
// an installed launcher the way a desktop would, on SDL's headless drivers.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/files.h"
#include "support/process.h"

namespace zebun_test {

using test_files::ReadText;

inline bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Installs, cpack's too, write the build tree's install manifests: one at a time.
class InstallLock {
public:
    InstallLock()
        : fd_(open((std::string(ZEBUN_BUILD_DIR) + "/install.lock").c_str(),
                   O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~InstallLock() {
        if (fd_ >= 0) close(fd_);
    }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

struct LaunchResult {
    bool framesRan = false;  // a trace line with a frame number past 0 was seen
    bool exited = false;     // ended by itself (with exitCode), not by a signal or our kill
    int exitCode = -1;
    std::string err;  // what went wrong with the wait, then everything it wrote on stderr
};

// Runs `launcher` from "/" with XDG_DATA_HOME = dataHome until the game has run frames (at
// most 60 s, or until it ends), then ends it with SIGTERM, which it takes as a close of the
// window: the scores are saved and the exit status is 0. At most 20 s more, then SIGKILL.
inline LaunchResult RunLauncherUntilFrames(const std::string& launcher, const std::string& dataHome,
                                           const std::string& errPath) {
    LaunchResult result;
    const pid_t pid = fork();
    if (pid < 0) {
        result.err = "fork failed";
        return result;
    }
    if (pid == 0) {
        signal(SIGTERM, SIG_DFL);
        if (chdir("/") != 0) _exit(120);
        if (std::freopen(errPath.c_str(), "w", stderr) == nullptr) _exit(121);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZEBUN_TRACE", "1", 1);
        execl(launcher.c_str(), launcher.c_str(), static_cast<char*>(nullptr));
        _exit(122);
    }
    auto framesRan = [&] {
        std::istringstream lines(ReadText(errPath));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line[0] >= '1' && line[0] <= '9') return true;
        }
        return false;
    };
    int status = 0;
    pid_t ended = 0;
    process::WaitUntil(
        [&] {
            if (framesRan()) return true;
            ended = waitpid(pid, &status, WNOHANG);
            return ended == pid;
        },
        60000, 100);
    result.framesRan = framesRan();
    if (!result.framesRan && ended != pid) result.err = "no frame ran within 60 s\n";
    if (ended != pid) {
        kill(pid, SIGTERM);
        if (!process::WaitForExit(pid, 20000, &status)) {
            result.err += "the game did not end within 20 s of SIGTERM\n";
            result.err += ReadText(errPath);
            return result;
        }
    }
    result.err += ReadText(errPath);
    result.exited = WIFEXITED(status);
    if (result.exited) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace zebun_test
