// RingLocator: exact point location in rings given once.
#include "core/polygon/internal.hpp"

namespace varnok::polygon {

using namespace detail;

// State shared by every query: limit is the largest absolute coordinate over all rings, or -1 when
// that is not finite. Rings holds one indexed ring per input ring.
struct RingLocator::Impl {
    Grid grid;
    double limit = 0.0;
    std::vector<IndexedRing> rings;
};

RingLocator::RingLocator(const std::vector<Ring>& rings) : impl_(std::make_unique<Impl>()) {
    double m = 0.0;
    for (const auto& r : rings) m = max_abs(r, m);
    // Callers check finiteness first; a non-finite extent leaves every point outside.
    impl_->limit = std::isfinite(m) ? m : -1.0;
    if (std::isfinite(m)) impl_->grid = *grid_for(m);
    // Sized before the early return so that at(ring) stays in range for every input index even
    // when no ring is built.
    impl_->rings.resize(rings.size());
    if (!std::isfinite(m)) return;
    for (std::size_t j = 0; j < rings.size(); ++j) impl_->rings[j] = indexed(to_path(rings[j], impl_->grid));
}

RingLocator::~RingLocator() = default;
RingLocator::RingLocator(RingLocator&&) noexcept = default;
RingLocator& RingLocator::operator=(RingLocator&&) noexcept = default;

Position RingLocator::locate(Point p, std::size_t ring) const {
    const Impl& im = *impl_;
    // The test is written as a negated <= so that a NaN coordinate also fails and lands Outside;
    // with limit -1 every point fails.
    if (!(std::fabs(p.x) <= im.limit && std::fabs(p.y) <= im.limit)) return Position::Outside;
    // at throws std::out_of_range for a ring index at or past the input count.
    return position(im.rings.at(ring), {im.grid.snap(p.x), im.grid.snap(p.y)});
}

bool RingLocator::any_edge(std::size_t ring, double ylo, double yhi, bool (*f)(void*, std::uint32_t),
                           void* context) const {
    const Impl& im = *impl_;
    const IndexedRing& r = im.rings.at(ring);
    const std::size_t n = r.pts.size();
    // A ring with no band index passes every edge index 0..n-1 to f and ignores the y-range.
    if (r.band_start.empty()) {
        for (std::size_t k = 0; k < n; ++k)
            if (f(context, static_cast<std::uint32_t>(k))) return true;
        return false;
    }
    // On the grid, kept within the ring's rows (a range beyond them meets no edge).
    const double lo = std::ldexp(ylo, im.grid.e), hi = std::ldexp(yhi, im.grid.e);
    // Ranges wholly above ymax + 1 or below ymin - 1 return false, and so do NaN bounds, since
    // every comparison with them fails.
    if (!(lo <= static_cast<double>(r.ymax) + 1.0 && hi >= static_cast<double>(r.ymin) - 1.0)) return false;
    // Clamping maps rows outside [ymin, ymax] to the nearest end row, so band_of only sees rows in
    // that range.
    const auto row = [&](double y) {
        return static_cast<std::int64_t>(std::clamp(y, static_cast<double>(r.ymin), static_cast<double>(r.ymax)));
    };
    for (std::size_t b = r.band_of(row(std::floor(lo))), last = r.band_of(row(std::ceil(hi))); b <= last; ++b)
        for (std::uint32_t t = r.band_start[b]; t < r.band_start[b + 1]; ++t)
            if (f(context, r.band_edges[t])) return true;
    return false;
}

Position RingLocator::locate_midpoint(Point a, Point b, std::size_t ring) const {
    const Impl& im = *impl_;
    for (const Point& p : {a, b})
        if (!(std::fabs(p.x) <= im.limit && std::fabs(p.y) <= im.limit)) return Position::Outside;
    // Snapped endpoints are summed rather than halved, so the midpoint stays on integers and is
    // passed with the 2 that scales it.
    const IPt sum{im.grid.snap(a.x) + im.grid.snap(b.x), im.grid.snap(a.y) + im.grid.snap(b.y)};
    return position(im.rings.at(ring), sum, 2);
}

}  // namespace varnok::polygon
