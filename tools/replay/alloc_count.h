// Counts heap allocations while switched on, for the rule that play allocates nothing. Built
// into zebun-replay and the tests: under the address sanitizer through its allocation hook,
// otherwise by replacing operator new and malloc. Also reads how much heap is in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

void SetAllocationCounting(bool on);
// Every allocation counted. Under the sanitizer that is all the program can tell.
uint64_t CountedAllocations();
// The game's own share: operator new, and malloc called from the program itself rather than
// from a library (FluidSynth parses a song when it starts or loops). -1 when not known.
int64_t CountedOwnAllocations();
void ResetCountedAllocations();
// The libraries' allocations, by library: those counted since the last commit are added to
// the kept figures (keep) or dropped; printing gives " NAME COUNT" for each kept figure
// (nothing under the sanitizer).
void CommitLibraryAllocations(bool keep);
void PrintLibraryAllocations(FILE* out);
// Bytes of heap in use now (the sanitizer's figure under it, malloc's otherwise).
size_t HeapBytesInUse();
// Peak resident set of the process so far, in kilobytes.
long PeakResidentKb();
