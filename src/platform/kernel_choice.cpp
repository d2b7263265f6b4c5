#include "platform/kernel_choice.h"

#include <chrono>

namespace {

constexpr int32_t MAX_KERNELS = 8;
constexpr int32_t ROUNDS = 9;
// Another kernel must be this much faster than the plain one to replace it.
constexpr double MARGIN = 0.97;

}  // namespace

int32_t FastestKernel(int32_t count, const bool* usable, void (*run)(int32_t kernel, void* context),
                      void* context) {
    if (count > MAX_KERNELS) count = MAX_KERNELS;
    double best[MAX_KERNELS];
    for (int32_t k = 0; k < count; k++) best[k] = 1e30;
    // In turns, so that a slow moment of the machine falls on one round of each rather
    // than on all rounds of one; the shortest time of each is its own.
    for (int32_t r = 0; r < ROUNDS; r++) {
        for (int32_t k = 0; k < count; k++) {
            if (!usable[k]) continue;
            const auto t0 = std::chrono::steady_clock::now();
            run(k, context);
            const auto t1 = std::chrono::steady_clock::now();
            const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
            if (ns < best[k]) best[k] = ns;
        }
    }
    int32_t chosen = 0;
    for (int32_t k = 1; k < count; k++) {
        if (usable[k] && best[k] < best[chosen] * (chosen == 0 ? MARGIN : 1.0)) chosen = k;
    }
    return usable[chosen] ? chosen : 0;
}

bool ProcessorHasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}
