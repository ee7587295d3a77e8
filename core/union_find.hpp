// Disjoint sets of the indices 0 .. n-1 (union-find with path halving).
#pragma once

#include <cstddef>
#include <numeric>
#include <vector>

namespace varnok {

class UnionFind {
public:
    explicit UnionFind(std::size_t n = 0) { reset(n); }

    // n sets of one index each, the memory kept for the next use.
    void reset(std::size_t n) {
        parent_.resize(n);
        std::iota(parent_.begin(), parent_.end(), std::size_t{0});
    }

    std::size_t size() const noexcept { return parent_.size(); }

    // The index that stands for i's set.
    std::size_t find(std::size_t i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }

    // Joins the sets of a and b; a's representative stands for the joined set.
    // False when they were one set already.
    bool join(std::size_t a, std::size_t b) {
        const std::size_t ra = find(a), rb = find(b);
        if (ra == rb) return false;
        parent_[rb] = ra;
        return true;
    }

private:
    std::vector<std::size_t> parent_;
};

}  // namespace varnok
