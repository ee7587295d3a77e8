/*
 * Answers point-in-ring queries for one ring by listing each edge in every horizontal band its
 * y-range meets, so that a query tests only the edges of its own band. The constructor halves the
 * band count from n until the listings total at most 8n. It then fills start_ and edges_ by
 * counting and placing. position decides inside or outside by the parity of crossings.
 */
#include "core/mesh/ring_position.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/fault.hpp"
#include "core/geometry/ring_position.hpp"

namespace varnok::mesh {

using geometry::Point;
using geometry::Ring;

BandedRing::BandedRing(const Ring& ring) : ring_(&ring) {
    const std::size_t n = ring.size();
    // Edge indices are stored as 32-bit values in edges_, so n must fit in that range.
    VARNOK_ASSERT(n < std::numeric_limits<std::uint32_t>::max(), "ring too long to index");
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    bool finite = true;
    for (const Point& p : ring) {
        finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    // About one band per edge; fewer while long edges would be listed in too many
    // bands. Rings with non-finite points keep one band: every edge is tested.
    bands_ = 1;
    if (finite && n >= 3 && hi > lo) {
        y0_ = lo;
        // Tries n, n/2, n/4 and so on bands: n = 1000 tries 1000, 500, 250 and keeps the first
        // count whose listings fit.
        for (std::size_t want = n; want > 1; want /= 2) {
            bands_ = want;
            height_ = (hi - lo) / static_cast<double>(want);
            std::size_t entries = 0;
            for (std::size_t i = 0, j = n - 1; i < n; j = i++)
                entries += band(std::max(ring[i].y, ring[j].y)) - band(std::min(ring[i].y, ring[j].y)) + 1;
            if (entries <= 8 * n) break;
            bands_ = 1;
        }
    }
    if (bands_ == 1) height_ = 1.0;
    start_.assign(bands_ + 1, 0);
    // With fewer than three points, start_ stays all zeros and position returns -1 before reading
    // it.
    if (n < 3) return;
    auto each_band = [&](std::size_t i, auto&& f) {
        const std::size_t j = i == 0 ? n - 1 : i - 1;
        const std::size_t last = band(std::max(ring[i].y, ring[j].y));
        for (std::size_t b = band(std::min(ring[i].y, ring[j].y)); b <= last; ++b) f(b);
    };
    // The count for band b goes into start_[b + 1], so the prefix sum below makes start_[b] the
    // first slot of band b.
    for (std::size_t i = 0; i < n; ++i) each_band(i, [&](std::size_t b) { ++start_[b + 1]; });
    for (std::size_t b = 0; b < bands_; ++b) start_[b + 1] += start_[b];
    edges_.resize(start_.back());
    std::vector<std::size_t> cursor(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
        each_band(i, [&](std::size_t b) { edges_[cursor[b]++] = static_cast<std::uint32_t>(i); });
}

std::size_t BandedRing::band(double y) const {
    if (bands_ == 1) return 0;
    const double t = std::floor((y - y0_) / height_);
    if (!(t > 0.0)) return 0;  // NaN too
    // The top is clamped: with y0_ = 0, height_ = 2.5 and 4 bands, y = 10 gives t = 4 and so band
    // 3.
    return t >= static_cast<double>(bands_ - 1) ? bands_ - 1 : static_cast<std::size_t>(t);
}

int BandedRing::position(double px, double py) const {
    const Ring& ring = *ring_;
    const std::size_t n = ring.size();
    if (n < 3 || std::isnan(px) || std::isnan(py)) return -1;
    const Point p{px, py};
    // Edges whose height range misses py can neither hold the point nor cross the
    // ray, and crossings are counted in any order.
    const std::size_t b = band(py);
    bool inside = false;
    for (std::size_t k = start_[b]; k < start_[b + 1]; ++k) {
        const std::size_t i = edges_[k];
        const int t = geometry::edge_test(ring[i == 0 ? n - 1 : i - 1], ring[i], p);
        // A point on an edge returns 0 at once, whatever the parity is so far.
        if (t == 0) return 0;
        if (t == 1) inside = !inside;
    }
    return inside ? 1 : -1;
}

}  // namespace varnok::mesh
