// Waiting for child processes with a bound, so that a game that does not end fails its test
// with what it printed instead of running into ctest's timeout; a shell command's status.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace process {

// Polls `done` every `stepMs` for at most `ms` milliseconds of wall time.
inline bool WaitUntil(const std::function<bool()>& done, int ms, int stepMs = 50) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

// Waits at most `ms` for the child to end; true with *status filled when it did. A child
// still running then is killed and reaped, and false is returned.
inline bool WaitForExit(pid_t pid, int ms, int* status) {
    pid_t done = 0;
    WaitUntil(
        [&] {
            done = waitpid(pid, status, WNOHANG);
            return done != 0;
        },
        ms, 20);
    if (done == pid) return true;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

// Runs `command` through the shell; its exit status, or -1 when a signal ended it.
inline int ExitStatus(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace process
