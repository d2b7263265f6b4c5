// Allocation counting: a relaxed atomic add on each allocation while counting is on.
#include "alloc_count.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEBUN_COUNT_WITH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEBUN_COUNT_WITH_ASAN 1
#endif

namespace {

std::atomic<bool> s_counting{false};
std::atomic<uint64_t> s_count{0};
std::atomic<uint64_t> s_own{0};

inline void Count() {
    if (s_counting.load(std::memory_order_relaxed)) s_count.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#ifdef ZEBUN_COUNT_WITH_ASAN
// The sanitizer runtime's own calls (not every compiler ships their header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
extern "C" size_t __sanitizer_get_current_allocated_bytes();

// The sanitizer owns malloc and operator new; it calls this for every allocation.
static void OnAllocation(const volatile void*, size_t) { Count(); }
static void OnFree(const volatile void*) {}
[[maybe_unused]] static const int s_hooked =
    __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree);

size_t HeapBytesInUse() { return __sanitizer_get_current_allocated_bytes(); }
int64_t CountedOwnAllocations() { return -1; }
#else
// Whether a malloc was called from the program's own code: the caller's address lies in the
// main executable (the first object dladdr names without a path of a library).
static thread_local bool t_inside = false;
static void CountFrom(void* caller) {
    if (!s_counting.load(std::memory_order_relaxed)) return;
    s_count.fetch_add(1, std::memory_order_relaxed);
    if (t_inside) return;
    t_inside = true;
    Dl_info info;
    static Dl_info self;
    static const bool known = dladdr(reinterpret_cast<void*>(&CountFrom), &self) != 0;
    if (known && dladdr(caller, &info) != 0 && info.dli_fbase == self.dli_fbase) {
        s_own.fetch_add(1, std::memory_order_relaxed);
    }
    t_inside = false;
}
static inline void CountOwn() {
    if (!s_counting.load(std::memory_order_relaxed)) return;
    s_count.fetch_add(1, std::memory_order_relaxed);
    s_own.fetch_add(1, std::memory_order_relaxed);
}

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
    CountFrom(__builtin_return_address(0));
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    CountFrom(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    CountFrom(__builtin_return_address(0));
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}

static void* NewOrThrow(size_t size) {
    void* p = __libc_malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(size_t size) {
    CountOwn();
    return NewOrThrow(size);
}
void* operator new[](size_t size) {
    CountOwn();
    return NewOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    CountOwn();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    CountOwn();
    return __libc_malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }

size_t HeapBytesInUse() { return mallinfo2().uordblks; }
int64_t CountedOwnAllocations() {
    return static_cast<int64_t>(s_own.load(std::memory_order_relaxed));
}
#endif

void SetAllocationCounting(bool on) { s_counting.store(on, std::memory_order_relaxed); }
uint64_t CountedAllocations() { return s_count.load(std::memory_order_relaxed); }
void ResetCountedAllocations() {
    s_count.store(0, std::memory_order_relaxed);
    s_own.store(0, std::memory_order_relaxed);
}

long PeakResidentKb() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return -1;
    return usage.ru_maxrss;
}
