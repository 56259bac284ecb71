/*
 * Replaces the global operator new and delete, so allocations on a thread with a live budget are
 * counted. The counters are thread_local, so other threads allocate unchecked.
 */
#include "allocation_budget.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::int64_t tLimit = -1;  // -1: no budget on this thread
thread_local std::int64_t tRequested = 0;

void* allocate(std::size_t size) {
    if (tLimit >= 0) {
        // Added before the check, so a refused request still counts: with limit 100, requests of
        // 60 then 50 leave 110 and throw.
        tRequested += std::int64_t(size);
        if (tRequested > tLimit) throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

AllocationBudget::AllocationBudget(std::int64_t bytes) {
    tLimit = bytes;
    tRequested = 0;
}

AllocationBudget::~AllocationBudget() {
    tLimit = -1;
}

std::int64_t AllocationBudget::requested() const {
    return tRequested;
}

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
