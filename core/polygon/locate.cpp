// Exact point position against rings on the grid.
#include "core/polygon/internal.hpp"

namespace varnok::polygon::detail {

IndexedRing indexed(const cl::Path& path) {
    IndexedRing ir;
    ir.pts.reserve(path.size());
    for (const auto& q : path) ir.pts.push_back({q.X, q.Y});
    if (ir.pts.empty()) return ir;
    ir.xmin = ir.xmax = ir.pts[0].x;
    ir.ymin = ir.ymax = ir.pts[0].y;
    for (const auto& q : ir.pts) {
        ir.xmin = std::min(ir.xmin, q.x);
        ir.xmax = std::max(ir.xmax, q.x);
        ir.ymin = std::min(ir.ymin, q.y);
        ir.ymax = std::max(ir.ymax, q.y);
    }
    ir.build_index();
    return ir;
}

// The position of q / scale, q given on a grid `scale` times as fine (1 or 2): the
// ring's points are scaled as they are visited, so that the midpoint of two grid
// points is located exactly.
Position position(const IndexedRing& r, const IPt& q, std::int64_t scale) {
    if (r.pts.empty() || q.x < scale * r.xmin || q.x > scale * r.xmax || q.y < scale * r.ymin ||
        q.y > scale * r.ymax)
        return Position::Outside;
    const std::size_t n = r.pts.size();
    bool inside = false;
    auto visit = [&](std::size_t i) {
        const IPt& a = r.pts[i];
        const IPt& b = r.pts[(i + 1) % n];
        return visit_edge({scale * a.x, scale * a.y}, {scale * b.x, scale * b.y}, q, inside);
    };
    if (!r.band_start.empty()) {
        // An edge whose y-range holds q.y / 2 also holds its floor.
        const std::size_t k = r.band_of(scale == 1 ? q.y : q.y >> 1);
        for (std::uint32_t t = r.band_start[k]; t < r.band_start[k + 1]; ++t)
            if (visit(r.band_edges[t])) return Position::Boundary;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            if (visit(i)) return Position::Boundary;
    }
    return inside ? Position::Inside : Position::Outside;
}

// The distance from q / 2 (q on the doubled grid) to the ring's outline, in doubled
// grid steps, looked for up to `reach` only (beyond it, `reach`).
double clearance(const IndexedRing& r, const IPt& q, double reach) {
    const std::size_t n = r.pts.size();
    if (n == 0) return reach;
    const double qx = static_cast<double>(q.x), qy = static_cast<double>(q.y);
    if (qx < 2.0 * static_cast<double>(r.xmin) - reach || qx > 2.0 * static_cast<double>(r.xmax) + reach ||
        qy < 2.0 * static_cast<double>(r.ymin) - reach || qy > 2.0 * static_cast<double>(r.ymax) + reach)
        return reach;
    double best = reach * reach;  // squared until the end
    auto visit = [&](std::size_t i) {
        const IPt& a = r.pts[i];
        const IPt& b = r.pts[(i + 1) % n];
        const double ax = 2.0 * static_cast<double>(a.x), ay = 2.0 * static_cast<double>(a.y);
        const double dx = 2.0 * static_cast<double>(b.x) - ax, dy = 2.0 * static_cast<double>(b.y) - ay;
        const double len2 = dx * dx + dy * dy;
        const double t = len2 > 0.0 ? std::clamp(((qx - ax) * dx + (qy - ay) * dy) / len2, 0.0, 1.0) : 0.0;
        const double ex = qx - ax - t * dx, ey = qy - ay - t * dy;
        best = std::min(best, ex * ex + ey * ey);
    };
    if (r.band_start.empty()) {
        for (std::size_t i = 0; i < n; ++i) visit(i);
        return std::sqrt(best);
    }
    const auto row = [&](double y) {
        return static_cast<std::int64_t>(std::clamp(y, static_cast<double>(r.ymin), static_cast<double>(r.ymax)));
    };
    const std::size_t lo = r.band_of(row(std::floor(0.5 * (qy - reach))));
    const std::size_t hi = r.band_of(row(std::ceil(0.5 * (qy + reach))));
    for (std::size_t b = lo; b <= hi; ++b)
        for (std::uint32_t t = r.band_start[b]; t < r.band_start[b + 1]; ++t) visit(r.band_edges[t]);
    return std::sqrt(best);
}

}  // namespace varnok::polygon::detail
