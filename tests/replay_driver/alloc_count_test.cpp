// The counter behind "nothing is allocated during play": it must see what it is meant to see,
// or the soak's zero means nothing.
#include "../../tools/replay/alloc_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

TEST(AllocationCounter, CountsOnlyWhileOn) {
    ResetCountedAllocations();
    SetAllocationCounting(true);
    auto one = std::make_unique<int>(7);
    std::vector<int> many(100, 1);
    // Through a volatile pointer: a malloc whose memory is never used may be left out.
    void* volatile raw = std::malloc(64);
    SetAllocationCounting(false);
    const uint64_t counted = CountedAllocations();
    const int64_t own = CountedOwnAllocations();
    std::free(raw);
    EXPECT_GE(counted, 3u);
    // The sanitizer build cannot tell whose allocation it was.
    if (own >= 0) {
        EXPECT_GE(own, 3);
    }

    ResetCountedAllocations();
    auto notCounted = std::make_unique<int>(8);
    void* volatile rawToo = std::malloc(64);
    std::free(rawToo);
    EXPECT_EQ(CountedAllocations(), 0u);
    EXPECT_GT(HeapBytesInUse(), 0u);
    EXPECT_GT(PeakResidentKb(), 0);
}

}  // namespace
