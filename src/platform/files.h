// Whole-file reads and crash-safe whole-file writes in the working folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads a whole file; 1 on success. Files larger than maxSize fail.
int32_t ReadWholeFile(const char* path, std::vector<uint8_t>* out, size_t maxSize = 64u << 20);
// Writes to a temporary file in the same folder, flushes, renames into place, syncs the
// folder; 1 on success, traced as "write PATH". A failure leaves the old file untouched,
// removes the temporary file and says why on stderr. The temporary file is PATH.tmp.PID.
int32_t WriteFileAtomic(const char* path, const void* data, size_t size);
// Removes temporary files (NAME.tmp.PID) that a writer which is no longer running left in
// the folder.
void RemoveStaleTempFiles(const char* folder);
