#pragma once

#include <cstddef>
#include <cstdint>

// A ceiling on what operator new hands out on this thread while an AllocationBudget lives: past
// it, operator new throws std::bad_alloc as it would on a machine out of memory. Counts bytes
// requested in total (an upper bound on what was held at once). Linked only into the tests that
// use it, through allocation_budget.cpp, which replaces the global operator new.
class AllocationBudget {
  public:
    explicit AllocationBudget(std::int64_t bytes);
    ~AllocationBudget();
    AllocationBudget(const AllocationBudget&) = delete;
    AllocationBudget& operator=(const AllocationBudget&) = delete;

    // Bytes requested since the budget began, refused ones included.
    [[nodiscard]] std::int64_t requested() const;
};
