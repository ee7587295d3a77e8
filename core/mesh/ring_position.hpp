// The point-in-ring test of geometry/ring_position.hpp for many points of one long ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/geometry/point.hpp"

namespace varnok::mesh {

// geometry::ring_position with the edges bucketed in horizontal bands, so that a point
// is tested against the edges whose height range holds it only. Gives its answer for
// every point. Keeps a reference to the ring.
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
