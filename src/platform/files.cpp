// Whole-file reads, and writes that never leave a half-written file behind.
#include "platform/files.h"

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/trace.h"

// Reads and replaces whole files through POSIX calls, reporting failure by return value plus a
// reason string or an errno value. Readers open without blocking and refuse whatever fstat does
// not call a regular file, then loop until they have the bytes they want. A write goes through
// links to the real target, fills a temporary file beside it, syncs, closes and renames it over
// the target, in that order, so the old contents stay until the new ones are complete. The
// temporary name ends in the writer's process id, which the stale-file sweep uses to tell
// abandoned files from those still being written.
int OpenFileForReading(const char* path, const char** reason) {
    const char* unused = nullptr;
    if (reason == nullptr) reason = &unused;
    if (path == nullptr) {
        *reason = std::strerror(EINVAL);
        return -1;
    }
    // Non-blocking, so that a FIFO or a device cannot hold the open; for a regular file the
    // flag changes nothing.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return -1;
    }
    // The check is made on the open descriptor, not the path, so the file examined is the one that
    // will be read even if the path is replaced meanwhile.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *reason = "not a regular file";
        close(fd);
        return -1;
    }
    return fd;
}

int OpenFileForWriting(const char* path, const char** reason) {
    const char* unused = nullptr;
    if (reason == nullptr) reason = &unused;
    if (path == nullptr) {
        *reason = std::strerror(EINVAL);
        return -1;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        *reason = errno == ENXIO ? "a FIFO that nothing reads" : std::strerror(errno);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *reason = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// The size is taken once, before reading: bytes appended later are not read, and a file that ends
// early counts as a failure. A refusal before the resize leaves *out as it was, while a failed
// read empties it.
int32_t ReadWholeFile(const char* path, std::vector<uint8_t>* out, size_t maxSize,
                      const char** reason) {
    const char* unused = nullptr;
    if (reason == nullptr) reason = &unused;
    if (path == nullptr || out == nullptr) {
        *reason = std::strerror(EINVAL);
        return 0;
    }
    const int fd = OpenFileForReading(path, reason);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        *reason = "cannot tell its size";
        close(fd);
        return 0;
    }
    if (static_cast<uint64_t>(st.st_size) > maxSize) {
        *reason = "file too large";
        close(fd);
        return 0;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    out->resize(size);
    size_t done = 0;
    while (done < size) {
        // One read may return fewer bytes than asked, so each pass continues at `done`; an
        // interrupted call is simply repeated.
        const ssize_t n = read(fd, out->data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank under us
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done != size) {
        *reason = "read error";
        out->clear();
        return 0;
    }
    return 1;
}

// Unlike ReadWholeFile, the file's size is never consulted: with a count of 16 and a file of 10
// bytes, the buffer is sized to 16, the end is met at 10 and the result is trimmed to 10. *out is
// emptied first, so every failure leaves it empty.
int32_t ReadFileHead(const char* path, size_t count, std::vector<uint8_t>* out, int* error) {
    *error = 0;
    out->clear();
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = errno;
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = errno;
        close(fd);
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return 0;
    }
    out->resize(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = read(fd, out->data() + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno;
            close(fd);
            out->clear();
            return 0;
        }
        // End of file before `count` bytes is a success here.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    out->resize(done);
    return 1;
}

namespace {

const char TEMP_MARK[] = ".tmp.";

// Loops because write may accept only part of the data. A size of 0 succeeds without touching
// `data`, which lets a null pointer through for an empty file.
int32_t WriteAll(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += static_cast<size_t>(n);
    }
    return 1;
}

// "save/a.dat" gives "save", "a.dat" gives "." and "/a.dat" gives "/", so the result can always be
// opened as a folder or joined to a name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a chain of symbolic links ends at (the path itself when it is no link), so that
// a save replaces the file a link points at rather than the link. A link to nothing yet
// names the file to create.
std::string FollowLinks(const std::string& path, int* error) {
    std::string at = path;
    // The hop limit ends a loop of links, which would otherwise never reach a file; running out is
    // reported as ELOOP. An empty string is the failure result.
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char target[4096];
        const ssize_t n = readlink(at.c_str(), target, sizeof target);
        // readlink adds no terminator and cuts a long target silently, so a completely filled
        // buffer is treated as too long.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
            *error = n < 0 ? errno : ENAMETOOLONG;
            return std::string();
        }
        const std::string next(target, static_cast<size_t>(n));
        // A relative target is resolved against the link's own folder: "save/a.dat" pointing at
        // "b.dat" becomes "save/b.dat". An absolute target, or a link with no folder part, needs
        // no prefix.
        at = next[0] == '/' || at.find('/') == std::string::npos ? next : FolderOf(at) + "/" + next;
    }
    *error = ELOOP;
    return std::string();
}

}  // namespace

void (*g_atomicWriteHook)(int32_t step) = nullptr;
void (*g_fileWrittenHook)(const char* path) = nullptr;

static void AfterStep(int32_t step) {
    if (g_atomicWriteHook != nullptr) g_atomicWriteHook(step);
}

int32_t TryWriteFileAtomic(const char* path, const void* data, size_t size, int* error) {
    int unused = 0;
    if (error == nullptr) error = &unused;
    *error = EINVAL;
    if (path == nullptr || *path == '\0' || (data == nullptr && size > 0)) return 0;
    const std::string target = FollowLinks(path, error);
    if (target.empty()) return 0;
    // The file keeps the mode and, where allowed, the owner it had; one the player made
    // read-only is left as it is.
    struct stat old;
    const bool existed = stat(target.c_str(), &old) == 0;
    if (existed && ((old.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) {
        *error = EACCES;
        return 0;
    }
    const std::string temp = target + TEMP_MARK + std::to_string(static_cast<long>(getpid()));
    // Made afresh: whatever has that name already (a link planted there, a file left by an
    // earlier run of the same number) is removed, never followed or written into.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(temp.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST && unlink(temp.c_str()) == 0)
        fd = open(temp.c_str(), flags, 0666);
    if (fd < 0) {
        *error = errno;
        return 0;
    }
    if (existed) {
        // An owner that is not ours to give may leave the group; failing both, it is ours.
        const bool owned = fchown(fd, old.st_uid, old.st_gid) == 0 ||
                           fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
        (void)owned;
        if (fchmod(fd, old.st_mode & 0777) != 0) {
            *error = errno;
            close(fd);
            unlink(temp.c_str());
            return 0;
        }
    }
    AfterStep(WRITE_STEP_OPENED);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t half = size / 2;
    int32_t ok = WriteAll(fd, bytes, half);
    if (ok) AfterStep(WRITE_STEP_HALF);
    ok = ok && WriteAll(fd, bytes + half, size - half);
    if (ok) AfterStep(WRITE_STEP_WRITTEN);
    if (ok && fsync(fd) != 0) ok = 0;
    if (ok) AfterStep(WRITE_STEP_SYNCED);
    if (!ok) *error = errno;
    if (close(fd) != 0 && ok) {
        *error = errno;
        ok = 0;
    }
    if (ok) AfterStep(WRITE_STEP_CLOSED);
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        *error = errno;
        ok = 0;
    }
    if (!ok) {
        unlink(temp.c_str());
        return 0;
    }
    AfterStep(WRITE_STEP_RENAMED);
    // The rename itself survives a power cut only once the folder is on disk.
    const int dir = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    AfterStep(WRITE_STEP_FOLDER_SYNCED);
    *error = 0;
    TraceEvent("write %s", path);
    if (g_fileWrittenHook != nullptr) g_fileWrittenHook(path);
    return 1;
}

// MENDED: files written whole or not at all (docs/FAITHFUL.md)
int32_t WriteFileAtomic(const char* path, const void* data, size_t size) {
    int error = 0;
    if (TryWriteFileAtomic(path, data, size, &error)) return 1;
    if (path != nullptr) std::fprintf(stderr, "%s: cannot write: %s\n", path, std::strerror(error));
    return 0;
}

void RemoveStaleTempFiles(const char* pattern) {
    if (pattern == nullptr || *pattern == '\0') return;
    std::string base = pattern;
    if (std::strpbrk(pattern, "*?[") == nullptr) {
        // One named file: its temporary files lie beside the file its links end at.
        int error = 0;
        base = FollowLinks(pattern, &error);
        if (base.empty()) return;
        std::string quoted;
        for (char c : base) {
            if (std::strchr("*?[\\", c) != nullptr) quoted += '\\';
            quoted += c;
        }
        base = quoted;
    }
    glob_t found;
    if (glob((base + TEMP_MARK + "*").c_str(), GLOB_NOSORT, nullptr, &found) != 0) return;
    const pid_t self = getpid();
    for (size_t i = 0; i < found.gl_pathc; i++) {
        const char* full = found.gl_pathv[i];
        // The last ".tmp." counts: "score.dat.tmp.123".
        const char* mark = nullptr;
        for (const char* next = std::strstr(full, TEMP_MARK); next != nullptr;
             next = std::strstr(next + 1, TEMP_MARK)) {
            mark = next;
        }
        if (mark == nullptr) continue;
        const char* digits = mark + sizeof(TEMP_MARK) - 1;
        const size_t length = std::strlen(digits);
        if (length == 0 || length > 9 || std::strspn(digits, "0123456789") != length) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(digits));
        // A writer that is still running keeps its file.
        if (pid == self || pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (lstat(full, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        unlink(full);
    }
    globfree(&found);
}
