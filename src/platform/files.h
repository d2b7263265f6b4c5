// Whole-file reads and crash-safe whole-file writes in the working folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Opens a file to read without ever waiting (a FIFO, a device or a folder is refused at
// once): the descriptor of a regular file, or -1 with *reason set (reason may be null).
int OpenFileForReading(const char* path, const char** reason);
// Opens a file to write, creating it (mode 0666 less the umask) but never truncating it, and
// without waiting: a FIFO that nothing reads is refused at once. The descriptor, blocking from
// then on, or -1 with *reason set (reason may be null).
int OpenFileForWriting(const char* path, const char** reason);
// Reads a whole regular file; 1 on success. Files larger than maxSize fail. On failure
// *reason, when given, says why in a few English words.
int32_t ReadWholeFile(const char* path, std::vector<uint8_t>* out, size_t maxSize = 64u << 20,
                      const char** reason = nullptr);
// Reads the first `count` bytes of a regular file, or all of it when it is shorter; the rest
// is never read. 1 on success; 0 with *error set (an errno value) when it cannot be read.
int32_t ReadFileHead(const char* path, size_t count, std::vector<uint8_t>* out, int* error);
// Writes to a temporary file in the same folder, flushes, renames into place, syncs the
// folder; 1 on success, traced as "write PATH". A failure leaves the old file untouched,
// removes the temporary file and says why on stderr. The temporary file is PATH.tmp.PID.
// A PATH that is a symbolic link is written through: the file it points at is replaced, by
// way of a temporary file in that file's folder.
int32_t WriteFileAtomic(const char* path, const void* data, size_t size);
// The same write, silent: on failure *error holds the errno of the step that failed, and the
// caller says what was lost.
int32_t TryWriteFileAtomic(const char* path, const void* data, size_t size, int* error);

// The steps of an atomic write, in order. Tests stop a writer after each one.
enum AtomicWriteStep : int32_t {
    WRITE_STEP_OPENED = 0,  // the temporary file exists, empty
    WRITE_STEP_HALF,        // half of the data is in it
    WRITE_STEP_WRITTEN,     // all of it
    WRITE_STEP_SYNCED,      // on disk
    WRITE_STEP_CLOSED,
    WRITE_STEP_RENAMED,  // in place
    WRITE_STEP_FOLDER_SYNCED,
    WRITE_STEP_COUNT,
};
// Test hook, null in the game: called after each step of an atomic write.
extern void (*g_atomicWriteHook)(int32_t step);
// Called after every successful atomic write with its path; null unless the backend keeps
// a copy elsewhere (the browser build saves it in the page's storage).
extern void (*g_fileWrittenHook)(const char* path);
// Removes the temporary files (NAME.tmp.PID) that a writer which is no longer running left
// of the files `pattern` names: one file (its links followed, as a save follows them), or a
// shell pattern of them ("Alpha*.tbl", "replays/score-[1-5].txt"). Nothing else is touched.
void RemoveStaleTempFiles(const char* pattern);
