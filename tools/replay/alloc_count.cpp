// Allocation counting: a relaxed atomic add on each allocation while counting is on.
#include "alloc_count.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEBUN_COUNT_WITH_ASAN 1  // a sanitizer's allocator: counted through its hooks
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEBUN_COUNT_WITH_ASAN 1
#endif

namespace {

// Starts off, so allocations made while the program loads and sets up are not counted.
std::atomic<bool> s_counting{false};
std::atomic<uint64_t> s_count{0};
// The part of s_count put down to the program itself. The sanitizer build never adds to it and
// reports -1 instead.
std::atomic<uint64_t> s_own{0};

inline void Count() {
    // Relaxed order is enough because the counters are plain tallies and no other data is
    // published through them.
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
// Exists for its initializer alone, which installs the hooks before main runs.
[[maybe_unused]] static const int s_hooked =
    __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree);

size_t HeapBytesInUse() { return __sanitizer_get_current_allocated_bytes(); }
int64_t CountedOwnAllocations() { return -1; }
void PrintLibraryAllocations(FILE*) {}
#else
// Whether a malloc was called from the program's own code: the caller's address lies in the
// main executable (the first object dladdr names without a path of a library).
static thread_local bool t_inside = false;

// Who else allocated: a few libraries by name, in a fixed table (counting must not allocate).
struct LibraryCount {
    const void* base;
    const char* name;
    std::atomic<uint64_t> count;  // since the last commit
    // Not atomic, unlike count, so committing and printing belong on one thread.
    uint64_t kept;                // committed
};
// With eight slots taken, a ninth library gets none: its allocations still raise s_count but show
// under no name.
static LibraryCount s_libraries[8];
static std::atomic<int> s_libraryCount{0};

static void CountLibrary(const Dl_info& info) {
    const int known = s_libraryCount.load(std::memory_order_acquire);
    for (int i = 0; i < known && i < 8; i++) {
        if (s_libraries[i].base == info.dli_fbase) {
            s_libraries[i].count.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    if (known < 8) {
        s_libraries[known].base = info.dli_fbase;
        s_libraries[known].name = info.dli_fname;
        s_libraries[known].count.store(1, std::memory_order_relaxed);
        // Published last, with release order, so a reader that loads the new number with acquire
        // also sees the slot's base, name and first count.
        s_libraryCount.store(known + 1, std::memory_order_release);
    }
}

// Raises the total, then looks up which loaded object holds the caller's address. A malloc from a
// library adds 1 to s_count and 1 to that library's slot; one from the program adds 1 to s_count
// and 1 to s_own.
static void CountFrom(void* caller) {
    if (!s_counting.load(std::memory_order_relaxed)) return;
    s_count.fetch_add(1, std::memory_order_relaxed);
    // dladdr may itself allocate and come back here. The flag stops that recursion; such a nested
    // call is in the total but given to nobody.
    if (t_inside) return;
    t_inside = true;
    Dl_info info;
    static Dl_info self;
    // The program's own base address is looked up once, on the first counted call. If that fails,
    // only the total is kept.
    static const bool known = dladdr(reinterpret_cast<void*>(&CountFrom), &self) != 0;
    if (known && dladdr(caller, &info) != 0) {
        if (info.dli_fbase == self.dli_fbase) {
            s_own.fetch_add(1, std::memory_order_relaxed);
        } else {
            CountLibrary(info);
        }
    }
    t_inside = false;
}
// For operator new, which counts as the program's own without a look at the caller.
static inline void CountOwn() {
    if (!s_counting.load(std::memory_order_relaxed)) return;
    s_count.fetch_add(1, std::memory_order_relaxed);
    s_own.fetch_add(1, std::memory_order_relaxed);
}

extern "C" {
// The C library's own entry points. The replacements below must call these, since calling malloc
// would lead back into themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
    // The return address has to be taken here: inside CountFrom it would point into malloc, and
    // every call would look like the program's own.
    CountFrom(__builtin_return_address(0));
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    CountFrom(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    // Each call counts as one allocation, even when the block could grow in place.
    CountFrom(__builtin_return_address(0));
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}

static void* NewOrThrow(size_t size) {
    // A size of 0 asks for one byte, because operator new must not return null on success. Going
    // past malloc keeps the allocation from being counted twice.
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

void PrintLibraryAllocations(FILE* out) {
    const int known = s_libraryCount.load(std::memory_order_acquire);
    for (int i = 0; i < known && i < 8; i++) {
        const char* name = s_libraries[i].name;
        const char* slash = name != nullptr ? std::strrchr(name, '/') : nullptr;
        std::fprintf(out, " %s %llu", slash != nullptr ? slash + 1 : (name ? name : "?"),
                     static_cast<unsigned long long>(s_libraries[i].kept));
    }
}
int64_t CountedOwnAllocations() {
    return static_cast<int64_t>(s_own.load(std::memory_order_relaxed));
}
#endif

void SetAllocationCounting(bool on) { s_counting.store(on, std::memory_order_relaxed); }
uint64_t CountedAllocations() { return s_count.load(std::memory_order_relaxed); }
// Leaves the library counts alone; CommitLibraryAllocations clears those.
void ResetCountedAllocations() {
    s_count.store(0, std::memory_order_relaxed);
    s_own.store(0, std::memory_order_relaxed);
}

void CommitLibraryAllocations(bool keep) {
#ifndef ZEBUN_COUNT_WITH_ASAN
    const int known = s_libraryCount.load(std::memory_order_acquire);
    for (int i = 0; i < known && i < 8; i++) {
        // Reading and zeroing in one step loses no allocation that another thread counts
        // meanwhile. With n = 3 and kept = 10, keep gives 13; otherwise the 3 are dropped and kept
        // stays 10.
        const uint64_t n = s_libraries[i].count.exchange(0, std::memory_order_relaxed);
        if (keep) s_libraries[i].kept += n;
    }
#else
    (void)keep;
#endif
}

long PeakResidentKb() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return -1;
    // Linux gives this figure in kilobytes already, so it needs no scaling.
    return usage.ru_maxrss;
}
