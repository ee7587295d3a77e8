// The normalised frame the mesher works in, and the cleaning of the rings moved into it.
#pragma once

#include "core/mesh/triangulation.hpp"

namespace varnok::mesh::detail {

// Whether v lies nearer than the resolution to the line through a and b (anywhere
// when a and b coincide).
inline bool flat_corner(const Point& a, const Point& v, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double cross = dx * (v.y - a.y) - dy * (v.x - a.x);
    return cross * cross <= kResolution * kResolution * (dx * dx + dy * dy);
}

// Area at most the resolution times the perimeter: thinner on average than it.
inline bool thinner_than_resolution(const Ring& r) {
    if (r.size() < 3) return true;
    double twice = 0.0, perimeter = 0.0;
    for (std::size_t i = 0, n = r.size(); i < n; ++i) {
        const Point& a = r[i];
        const Point& b = r[(i + 1) % n];
        twice += (a.x - r[0].x) * (b.y - r[0].y) - (b.x - r[0].x) * (a.y - r[0].y);
        perimeter += std::hypot(b.x - a.x, b.y - a.y);
    }
    return std::fabs(twice) * 0.5 <= kResolution * perimeter;
}

// Meshing runs on the rings moved to their box's lower corner and scaled by a power
// of two to about unit size: the exact predicates of the triangulation then never
// meet magnitudes that make them crawl (a square of side 1e110 never finished), and
// a section and its copy moved exactly (by a multiple of a power of two that its
// coordinates share) give the same triangulation. Ring vertices come back as given;
// other nodes are scaled back exactly and moved.
class Frame {
public:
    // The frame of the box [x0, x1] x [y0, y1] that holds `count` ring points.
    Frame(double x0, double y0, double x1, double y1, std::size_t count)
        : x0_(origin(x0, y0, x1, y1) ? x0 : 0.0),
          y0_(origin(x0, y0, x1, y1) ? y0 : 0.0),
          k_(origin(x0, y0, x1, y1) ? exponent(std::max(x1 - x0, y1 - y0)) : 0),
          pool_(in({x0, y0}).x, in({x0, y0}).y, in({x1, y1}).x, in({x1, y1}).y, kResolution, count) {}

    Point in(const Point& p) const { return {std::ldexp(p.x - x0_, -k_), std::ldexp(p.y - y0_, -k_)}; }
    Point out(const Point& p) const { return {std::ldexp(p.x, k_) + x0_, std::ldexp(p.y, k_) + y0_}; }
    // An area into the frame, kept finite for extreme scales.
    double area_in(double a) const {
        return std::isnan(a) ? a : std::min(std::ldexp(a, -2 * k_), std::numeric_limits<double>::max());
    }
    double length_in(double d) const { return std::ldexp(d, -k_); }
    double length_out(double d) const { return std::ldexp(d, k_); }
    double area_out(double a) const { return std::ldexp(a, 2 * k_); }

    // The rings in the frame, their points closer than the resolution merged (into
    // the first of them, across rings too); conform cleans them once every ring is
    // in. Each ring vertex remembers the point it came from.
    PolygonRings rings_in(const PolygonRings& poly) {
        const auto sorted = static_cast<std::ptrdiff_t>(xs_.size());
        PolygonRings out;
        out.reserve(poly.size());
        for (const Ring& ring : poly) {
            Ring moved;
            moved.reserve(ring.size());
            for (const Point& p : ring) {
                moved.push_back(in(p));
                const Key at = key(moved.back());
                if (originals_.try_emplace(at, p).second) xs_.push_back(at.x);
            }
            Ring r = pool_.snap_ring(moved);
            for (const Point& p : r) ++visits_[key(p)];
            out.push_back(std::move(r));
        }
        std::sort(xs_.begin() + sorted, xs_.end());
        std::inplace_merge(xs_.begin(), xs_.begin() + sorted, xs_.end());
        return out;
    }

    // Once every ring is in: flat corners and spikes go, and so do rings left with
    // fewer than three corners or thinner than the resolution; a dropped exterior
    // takes its holes along. Features below it had the refinement split edges at
    // midpoints that round off their segments, outside the faces beside them. Then
    // each ring point nearer than the resolution to another ring edge's interior
    // becomes a corner of that edge too, so that edges the cleaning laid on top of
    // each other share their ends (see insert_boundary).
    void conform(std::vector<PolygonRings>& polygons) const {
        for (PolygonRings& poly : polygons) {
            cancel::poll();
            poly = cleaned(poly);
        }
        for (PolygonRings& poly : polygons)
            for (Ring& ring : poly) {
                cancel::poll();
                ring = pool_.inject_collinear(ring);
            }
    }

    // A node of the triangulation back in the section's frame. Safe to call from
    // several threads at once.
    Point back(double x, double y) const {
        // Most nodes are not ring points: a sorted search of the x coordinates
        // turns them away more cheaply than the hash.
        if (!std::binary_search(xs_.begin(), xs_.end(), x + 0.0)) return out({x, y});
        auto it = originals_.find(key({x, y}));
        return it != originals_.end() ? it->second : out({x, y});
    }

private:
    PolygonRings cleaned(const PolygonRings& poly) const {
        // A flat corner that the rings pass through again (where parts touch at a
        // point, or a corner of another ring lies on this edge) stays on its edge. The
        // triangulation keeps the point for its other visit; the edge taken past it
        // (by up to the resolution times the corners dropped in a row, more than
        // conform puts back) would leave a sliver there that joins the parts the
        // point only touched.
        auto flat = [this](const Point& a, const Point& v, const Point& b) {
            if (!flat_corner(a, v, b)) return false;
            const auto it = visits_.find(key(v));
            if (it == visits_.end() || it->second < 2) return true;
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double along = (v.x - a.x) * dx + (v.y - a.y) * dy;
            return !(along > 0.0 && along < dx * dx + dy * dy);  // spikes go all the same
        };
        PolygonRings out;
        out.reserve(poly.size());
        for (std::size_t k = 0; k < poly.size(); ++k) {
            Ring r = geometry::without_flat_corners(poly[k], flat);
            if (thinner_than_resolution(r)) {
                if (k == 0) return {};
                continue;
            }
            out.push_back(std::move(r));
        }
        return out;
    }

    static bool origin(double x0, double y0, double x1, double y1) {
        const double extent = std::max(x1 - x0, y1 - y0);
        return extent > 0.0 && std::isfinite(extent) && std::isfinite(x0) && std::isfinite(y0);
    }
    static int exponent(double extent) {
        int k = 0;
        std::frexp(extent, &k);
        return k;
    }

    struct Key {
        double x, y;
        bool operator==(const Key& o) const { return x == o.x && y == o.y; }
    };
    struct Hash {
        std::size_t operator()(const Key& k) const noexcept {
            return std::hash<double>()(k.x) * 0x9E3779B97F4A7C15ull ^ std::hash<double>()(k.y);
        }
    };
    static Key key(const Point& p) { return {p.x + 0.0, p.y + 0.0}; }  // -0 as +0

    double x0_ = 0.0, y0_ = 0.0;
    int k_ = 0;
    composite::GridRegistry pool_;
    std::unordered_map<Key, Point, Hash> originals_;
    std::unordered_map<Key, std::uint32_t, Hash> visits_;  // ring corners at each merged point
    std::vector<double> xs_;  // the keys' x coordinates, sorted
};

// The frame of the rings' bounding box.
inline Frame frame_of(std::span<const PolygonRings> polygons) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    std::size_t count = 0;
    for (const PolygonRings& poly : polygons)
        for (const Ring& ring : poly) {
            count += ring.size();
            for (const Point& p : ring) {
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
        }
    return Frame(x0, y0, x1, y1, count);
}

}  // namespace varnok::mesh::detail
