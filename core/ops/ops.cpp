#include "core/ops/ops.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/format.hpp"
#include "core/geometry/half_plane.hpp"
#include "core/polygon/clipping.hpp"

namespace varnok::ops {

Affine rotation(double degrees, geometry::Point origin) {
    const double t = degrees * 0.017453292519943295;
    const double c = std::cos(t), s = std::sin(t);
    const double ox = origin.x, oy = origin.y;
    return {c, -s, ox - c * ox + s * oy, s, c, oy - s * ox - c * oy, 0, 0, 1};
}

}  // namespace varnok::ops

namespace varnok::geometry {

namespace {

constexpr double kMinArea = 1e-9;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Result<Ring> mapped(const Ring& ring, const Affine& m) {
    Ring out;
    out.reserve(ring.size());
    for (const auto& p : ring) {
        const Point q{m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]};
        if (!finite(q))
            return error::degenerate_polygon(fmt::format(
                "transform maps ({}, {}) to a non-finite point ({}, {})", p.x, p.y, q.x, q.y));
        out.push_back(q);
    }
    return out;
}

// The half-plane left of the line through m with left normal n, cut to the geometry's
// box grown by 1 (so that every part of the geometry on that side lies in it, however
// far from the line points), as a closed ring; empty when the line passes left of the
// box.
Ring left_half(const Geometry& g, Point m, Point n) {
    const Bounds b = g.bounds();
    const Ring box{{b.xmin - 1, b.ymin - 1}, {b.xmax + 1, b.ymin - 1}, {b.xmax + 1, b.ymax + 1},
                   {b.xmin - 1, b.ymax + 1}};
    Ring half = clip_half_plane(box, m, n, 0.0);
    if (half.size() < 3) return {};
    half.push_back(half.front());
    return half;
}

std::optional<Geometry> part_of(Result<Polygons> part) {
    if (!part || polygon::unsigned_area(*part) <= kMinArea) return std::nullopt;
    auto result = Geometry::from_region(std::move(*part));
    if (!result) return std::nullopt;
    return std::move(result).value();
}

}  // namespace

Result<Geometry> Geometry::transformed(const Affine& matrix) const {
    Polygons out;
    out.reserve(polygons_.size());
    for (const auto& poly : polygons_) {
        Polygon q;
        VARNOK_TRY(q.exterior, mapped(poly.exterior, matrix));
        q.holes.reserve(poly.holes.size());
        for (const auto& h : poly.holes) {
            VARNOK_TRY(Ring r, mapped(h, matrix));
            q.holes.push_back(std::move(r));
        }
        out.push_back(std::move(q));
    }
    return from_region(std::move(out));
}

Result<Geometry> Geometry::offset_perimeter(double amount, std::uint64_t n_segments) const {
    Polygons oriented = polygons_;
    polygon::orient(oriented);
    const double turn = 2.0 * std::numbers::pi;
    const double step = std::clamp(turn / static_cast<double>(std::max<std::uint64_t>(n_segments, 1)),
                                   0.031415926535897934, 0.7853981633974483);
    VARNOK_TRY(Polygons result, polygon::offset(oriented, amount, step));
    return from_region(std::move(result));
}

std::pair<std::optional<Geometry>, std::optional<Geometry>> Geometry::split(Point p1, Point p2) const {
    // Halves: the difference of two finite end points can overflow where its half
    // cannot (and halving is exact, so ordinary lines give the same bits).
    const double hx = p2.x / 2 - p1.x / 2, hy = p2.y / 2 - p1.y / 2;
    // Scaled by the larger component first, so that points however near or far
    // apart give a unit direction.
    const double scale = std::max(std::fabs(hx), std::fabs(hy));
    // No line: everything is on the left (the binding refuses equal points).
    if (!finite(p1) || !finite(p2) || !(scale > 0.0)) {
        auto whole = from_region(polygons_);
        if (!whole) return {std::nullopt, std::nullopt};
        return {std::move(whole).value(), std::nullopt};
    }
    const double length = std::hypot(hx / scale, hy / scale);
    const Point u{hx / scale / length, hy / scale / length};
    const Point n{-u.y, u.x};
    const Point m{p1.x / 2 + p2.x / 2, p1.y / 2 + p2.y / 2};
    // Both sides against the same half-plane, the right one as the geometry less it:
    // the engine rounds each crossing of the cut alike in both, so the sides meet along
    // the same points and unite into the geometry again.
    Ring half = left_half(*this, m, n);
    if (half.empty()) return {std::nullopt, part_of(Result<Polygons>(polygons_))};
    const Polygons cut{Polygon{std::move(half), {}}};
    auto left = polygon::boolean(polygons_, cut, BoolOp::Intersection);
    auto right = polygon::boolean(polygons_, cut, BoolOp::Difference);
    return {part_of(std::move(left)), part_of(std::move(right))};
}

Result<Geometry> Geometry::align_to(const Geometry& other, AlignSide side) const {
    const Bounds s = bounds();
    const Bounds o = other.bounds();
    double dx = (o.xmin + o.xmax) / 2 - (s.xmin + s.xmax) / 2;
    double dy = (o.ymin + o.ymax) / 2 - (s.ymin + s.ymax) / 2;
    switch (side) {
        case AlignSide::Left: dx = o.xmin - s.xmax; break;
        case AlignSide::Right: dx = o.xmax - s.xmin; break;
        case AlignSide::Top: dy = o.ymax - s.ymin; break;
        case AlignSide::Bottom: dy = o.ymin - s.ymax; break;
    }
    return transformed(ops::translation(dx, dy));
}

}  // namespace varnok::geometry
