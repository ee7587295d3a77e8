// Where a point lies relative to a ring: strictly inside, on it, or strictly outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/geometry/point.hpp"

namespace varnok::mesh {

// Crossing-number test over every edge (the closing edge included): +1 strictly
// inside, 0 on the ring, -1 strictly outside.
int ring_position(const geometry::Ring& ring, double px, double py);

// The same test with the edges bucketed in horizontal bands, so that a point is
// tested against the edges whose height range holds it only. Gives ring_position's
// answer for every point. Keeps a reference to the ring.
class BandedRing {
public:
    explicit BandedRing(const geometry::Ring& ring);
    int position(double px, double py) const;

private:
    std::size_t band(double y) const;

    const geometry::Ring* ring_;
    double y0_ = 0.0, height_ = 1.0;
    std::size_t bands_ = 1;
    std::vector<std::size_t> start_;    // band b lists edges_[start_[b] .. start_[b + 1])
    std::vector<std::uint32_t> edges_;  // i names the edge ring[i - 1] -> ring[i] (ring[n - 1] -> ring[0] for 0)
};

}  // namespace varnok::mesh
