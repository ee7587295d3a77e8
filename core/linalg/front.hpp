// The factorisation of one supernode's front, and the packed update matrix it
// passes to its parent.
#pragma once

#include <cstddef>

namespace varnok::linalg {

// Fronts of more rows than a tile are factorised tile by tile, the tiles of a step on
// the pool.
constexpr int kTile = 192;

// An update matrix of r rows keeps its lower triangle by blocks of kTile columns:
// block b holds the rows from b kTile down, leading dimension r - b kTile.
struct Packed {
    std::size_t r;
    // Entries of the blocks before the one that starts at column j (a multiple of kTile).
    std::size_t block(std::size_t j) const {
        const std::size_t b = j / kTile;
        return kTile * (b * r - kTile * b * (b - 1) / 2);
    }
    std::size_t size() const { return r == 0 ? 0 : block((r - 1) / kTile * kTile) + (r - (r - 1) / kTile * kTile) * (r - (r - 1) / kTile * kTile); }
    // Entry (i, j), i >= j.
    std::size_t at(std::size_t i, std::size_t j) const {
        const std::size_t first = j / kTile * kTile;
        return block(first) + (i - first) + (j - first) * (r - first);
    }
};

// The front of a supernode: its panel P (all m rows of its p columns, leading
// dimension m, in the factor's storage) and the update matrix U it passes to its
// parent (the m - p trailing rows and columns, packed).
// Factorises P and subtracts its trailing block's product from U. Returns the
// 1-based local column of a non-positive pivot, 0, or kFrontStopped once the task
// group is cancelled.
inline constexpr int kFrontStopped = -1;
int factor_front(double* panel, int m, int p, double* update, bool tiled);

}  // namespace varnok::linalg
