// Choosing among ways of doing the same pixel work by timing them on the processor at hand.
#pragma once

#include <cstdint>

// Runs `run`(kernel, context) for each kernel 0 .. count - 1 that `usable` allows, in turns
// for a few rounds, and returns the one with the shortest single time. Kernel 0 is the
// plain one and is kept unless another beats it by more than the noise of one timing.
// Every kernel must give the same result: only which runs differs from one start to the
// next. A kernel never run (not usable) is never chosen.
int32_t FastestKernel(int32_t count, const bool* usable, void (*run)(int32_t kernel, void* context),
                      void* context);

// 1 when this processor runs AVX2 code.
bool ProcessorHasAvx2();
