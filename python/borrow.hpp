// The reader/writer flag of a mutable Python object: any number of shared holds or one
// exclusive hold, each kept for a whole call (also while the interpreter lock is
// released). A refused hold fails at once instead of waiting.
#pragma once

#include <atomic>

namespace varnok::py {

// > 0 shared holds, -1 one exclusive.
struct BorrowFlag {
    std::atomic<int> state{0};
};

// Shared access for the scope; RuntimeError "Already mutably borrowed: ..." (the
// object is being changed by another thread) when it is held exclusively.
class SharedHold {
public:
    explicit SharedHold(BorrowFlag& flag);
    ~SharedHold();
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

private:
    BorrowFlag& flag_;
};

// Exclusive access for the scope; RuntimeError "Already borrowed: ..." (the object
// is in use by a call on another thread) when any other hold exists.
class ExclusiveHold {
public:
    explicit ExclusiveHold(BorrowFlag& flag);
    ~ExclusiveHold();
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    BorrowFlag& flag_;
};

}  // namespace varnok::py
