#include "core/composite/conform.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <tuple>
#include <utility>

#include "core/fault.hpp"

namespace varnok::composite {

namespace {

void append_snapped(Ring& out, const Point& s) {
    if (out.empty() || !(out.back() == s)) out.push_back(s);
}

void open(Ring& out) {
    if (out.size() > 1 && out.front() == out.back()) out.pop_back();
}

// The edge a -> b with its direction e = b - a.
struct Edge {
    Point a, b;
    double ex, ey, len2, len;
};

Edge edge_of(const Point& a, const Point& b) {
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double len2 = ex * ex + ey * ey;
    return {a, b, ex, ey, len2, std::sqrt(len2)};
}

double magnitude(std::initializer_list<Point> points) {
    double m = 0.0;
    for (const Point& p : points) m = std::max({m, std::abs(p.x), std::abs(p.y)});
    return m;
}

// Whether points a distance d apart, of coordinates up to `size` in magnitude, touch:
// the one test of joining, for points and edges alike. A gap drawn at exactly tol
// touches, whatever the rounding of the coordinates and of the distance (some units
// in the last place of the coordinates): the rule is that gaps up to the tolerance
// close, not the rounding.
bool touches(double d, double tol, double size) {
    return d <= tol + 4.0 * std::numeric_limits<double>::epsilon() * (size + tol);
}

// Position t along the edge of a registry point that belongs in its interior.
bool interior_hit(const Edge& s, const Point& h, double tol, double& t) {
    if (h == s.a || h == s.b) return false;
    const double size = magnitude({s.a, s.b, h});
    if (touches(std::hypot(h.x - s.a.x, h.y - s.a.y), tol, size) ||
        touches(std::hypot(h.x - s.b.x, h.y - s.b.y), tol, size))
        return false;
    const double hx = h.x - s.a.x;
    const double hy = h.y - s.a.y;
    t = (s.ex * hx + s.ey * hy) / s.len2;
    if (!(t > 0.0 && t < 1.0)) return false;
    return touches(std::abs(hx * s.ey - hy * s.ex) / s.len, tol, size);
}

// Hits as (t, registration index, point): sorting them orders by t, then by
// registration, as a stable sort by t over the registry would.
using Hit = std::tuple<double, std::uint32_t, Point>;

void sort_hits(std::vector<Hit>& hits) {
    std::sort(hits.begin(), hits.end(), [](const Hit& l, const Hit& r) {
        return std::get<0>(l) < std::get<0>(r) || (std::get<0>(l) == std::get<0>(r) && std::get<1>(l) < std::get<1>(r));
    });
}

// Appends to `out` the registry points that `collect(edge, hits)` finds in the
// interior of the edge a -> b, ordered along it, and then, into each piece of the
// edge so bent, those found in that piece's interior: a point near a point just
// injected lies near the bent edge only, and a chain of rings each within tol of the
// next (an island beside its hole, a hole beside it) must end on one shared path,
// whatever the order of the rings. A bent piece takes only points within `reach` of
// the drawn edge `from`; a piece that `drawn(a, b)` says is a drawn edge becomes
// `from` for its own pieces (see GridRegistry::inject_collinear). `used` (sorted)
// holds the points injected into the edge so far, each taken once, so that the
// bending ends.
template <class Collect, class Drawn>
void inject_edge(const Edge& given, const Point& a, const Point& b, double tol, double reach, Collect& collect,
                 const Drawn& drawn, std::vector<Hit>& scratch, std::vector<std::uint32_t>& used, Ring& out) {
    const Edge s = edge_of(a, b);
    if (touches(s.len, tol, magnitude({a, b}))) return;
    const bool bent = !(a == given.a && b == given.b);
    const bool restart = bent && drawn(a, b);
    const Edge& from = restart ? s : given;
    scratch.clear();
    collect(s, scratch);
    std::erase_if(scratch, [&](const Hit& h) {
        const Point& p = std::get<2>(h);
        const double off = std::abs((p.x - from.a.x) * from.ey - (p.y - from.a.y) * from.ex) / from.len;
        return (bent && !restart && off > reach) || std::binary_search(used.begin(), used.end(), std::get<1>(h));
    });
    if (scratch.empty()) return;
    std::vector<Hit> hits;
    hits.swap(scratch);
    sort_hits(hits);
    for (const Hit& h : hits) used.push_back(std::get<1>(h));
    std::sort(used.begin(), used.end());
    Point start = a;
    for (const Hit& h : hits) {
        const Point& p = std::get<2>(h);
        inject_edge(from, start, p, tol, reach, collect, drawn, scratch, used, out);
        append_snapped(out, p);
        start = p;
    }
    inject_edge(from, start, b, tol, reach, collect, drawn, scratch, used, out);
}

// Walks the edges of the open ring, injecting into each the registry points that
// `collect(edge, hits)` finds near it (see inject_edge).
template <class Collect, class Drawn>
Ring inject_along_edges(const Ring& ring, double tol, double reach, Collect&& collect, const Drawn& drawn) {
    const std::size_t n = ring.size();
    Ring out;
    out.reserve(n);
    std::vector<Hit> scratch;
    std::vector<std::uint32_t> used;
    for (std::size_t j = 0; j < n; ++j) {
        out.push_back(ring[j]);
        used.clear();
        const Edge from = edge_of(ring[j], ring[(j + 1) % n]);
        inject_edge(from, from.a, from.b, tol, reach, collect, drawn, scratch, used, out);
    }
    return out;
}

// The edge's ends in (x, y) order, so that either direction finds it.
std::pair<Point, Point> edge_key(const Point& a, const Point& b) {
    const bool less = a.x < b.x || (a.x == b.x && a.y < b.y);
    return less ? std::pair{a, b} : std::pair{b, a};
}

}  // namespace

GridRegistry::GridRegistry(double x0, double y0, double x1, double y1, double tol, std::size_t expected)
    : tol_(tol), x0_(x0), y0_(y0) {
    VARNOK_ASSERT(expected < std::numeric_limits<std::uint32_t>::max(), "too many outline vertices");
    points_.reserve(expected);
    const double w = x1 - x0, h = y1 - y0;
    // About one point per cell; cells wider than four tolerances, and than the
    // rounding of the coordinates, so that points within tol fall in neighbouring cells.
    const double magnitude = std::max({std::abs(x0), std::abs(x1), std::abs(y0), std::abs(y1)});
    const double rounding = 64.0 * std::numeric_limits<double>::epsilon() * magnitude;
    margin_ = 2.0 * tol + rounding;
    // Outline points lie along curves: cells of about twice their spacing, coarser
    // while there would be more than about four cells per point.
    const double max_cells = 4.0 * static_cast<double>(expected) + 16.0;
    double cell = std::max({2.0 * (w + h) / static_cast<double>(std::max<std::size_t>(expected, 1)), 4.0 * tol,
                            rounding});
    for (int k = 0; k < 64 && std::isfinite(cell) && cell > 0.0 && std::isfinite(x0) && std::isfinite(y0); ++k) {
        const double nx = std::floor(w / cell) + 1.0, ny = std::floor(h / cell) + 1.0;
        if (nx * ny <= max_cells) {
            cell_ = cell;
            nx_ = static_cast<std::size_t>(nx);
            ny_ = static_cast<std::size_t>(ny);
            break;
        }
        cell *= std::sqrt(nx * ny / max_cells) * 1.0001;
    }
    cells_.resize(nx_ * ny_);
}

std::size_t GridRegistry::cell_x(double x) const {
    const double t = std::floor((x - x0_) / cell_);
    if (!(t > 0.0)) return 0;  // NaN too
    return t >= static_cast<double>(nx_ - 1) ? nx_ - 1 : static_cast<std::size_t>(t);
}

std::size_t GridRegistry::cell_y(double y) const {
    const double t = std::floor((y - y0_) / cell_);
    if (!(t > 0.0)) return 0;
    return t >= static_cast<double>(ny_ - 1) ? ny_ - 1 : static_cast<std::size_t>(t);
}

Ring GridRegistry::snap_ring(const Ring& ring) {
    Ring out;
    out.reserve(ring.size());
    for (const Point& p : ring) {
        const std::size_t cx = cell_x(p.x), cy = cell_y(p.y);
        std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
        for (std::size_t iy = cy == 0 ? 0 : cy - 1; iy <= std::min(cy + 1, ny_ - 1); ++iy) {
            for (std::size_t ix = cx == 0 ? 0 : cx - 1; ix <= std::min(cx + 1, nx_ - 1); ++ix) {
                for (std::uint32_t i : cells_[iy * nx_ + ix]) {
                    if (i >= best) break;
                    const Point& q = points_[i];
                    if (touches(std::hypot(q.x - p.x, q.y - p.y), tol_, magnitude({p, q}))) {
                        best = i;
                        break;
                    }
                }
            }
        }
        Point s = p;
        if (best != std::numeric_limits<std::uint32_t>::max()) {
            s = points_[best];
        } else {
            cells_[cy * nx_ + cx].push_back(static_cast<std::uint32_t>(points_.size()));
            points_.push_back(p);
        }
        append_snapped(out, s);
    }
    open(out);
    return out;
}

std::size_t GridRegistry::EdgeHash::operator()(const std::pair<Point, Point>& e) const noexcept {
    std::size_t h = 0;
    for (double v : {e.first.x, e.first.y, e.second.x, e.second.y})
        h = h * 0x9E3779B97F4A7C15ull ^ std::hash<double>()(v + 0.0);
    return h;
}

bool GridRegistry::is_drawn(const Point& a, const Point& b) const {
    if (drawn_.empty()) return false;
    if (!edges_made_) {
        for (const Ring* ring : drawn_)
            for (std::size_t i = 0, n = ring->size(); n >= 2 && i < n; ++i)
                if (!((*ring)[i] == (*ring)[(i + 1) % n])) edges_.insert(edge_key((*ring)[i], (*ring)[(i + 1) % n]));
        edges_made_ = true;
    }
    return edges_.contains(edge_key(a, b));
}

Ring GridRegistry::inject_collinear(const Ring& ring, double reach) const {
    if (ring.size() <= 2 || points_.empty()) return ring;
    return inject_along_edges(
        ring, tol_, reach,
        [&](const Edge& s, std::vector<Hit>& hits) {
            // A point within tol of the edge lies in the edge's box widened by tol (and
            // by the rounding of the distance test).
            const std::size_t x_lo = cell_x(std::min(s.a.x, s.b.x) - margin_);
            const std::size_t x_hi = cell_x(std::max(s.a.x, s.b.x) + margin_);
            const std::size_t y_lo = cell_y(std::min(s.a.y, s.b.y) - margin_);
            const std::size_t y_hi = cell_y(std::max(s.a.y, s.b.y) + margin_);
            for (std::size_t iy = y_lo; iy <= y_hi; ++iy) {
                for (std::size_t ix = x_lo; ix <= x_hi; ++ix) {
                    for (std::uint32_t i : cells_[iy * nx_ + ix]) {
                        double t;
                        if (interior_hit(s, points_[i], tol_, t)) hits.emplace_back(t, i, points_[i]);
                    }
                }
            }
        },
        [&](const Point& a, const Point& b) { return is_drawn(a, b); });
}

std::vector<std::vector<Ring>> join_rings(const std::vector<std::vector<Ring>>& polygons, double x0, double y0,
                                          double x1, double y1, double tol) {
    std::size_t count = 0;
    for (const std::vector<Ring>& poly : polygons)
        for (const Ring& r : poly) count += r.size();
    GridRegistry registry(x0, y0, x1, y1, tol, count);
    std::vector<std::vector<Ring>> snapped(polygons.size());
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        snapped[k].reserve(polygons[k].size());
        for (const Ring& r : polygons[k]) snapped[k].push_back(registry.snap_ring(r));
    }
    for (const std::vector<Ring>& poly : snapped)
        for (const Ring& r : poly)
            if (r.size() >= 3) registry.remember_edges(r);
    std::vector<std::vector<Ring>> out(snapped.size());
    for (std::size_t k = 0; k < snapped.size(); ++k) {
        out[k].reserve(snapped[k].size());
        for (const Ring& r : snapped[k]) out[k].push_back(registry.inject_collinear(r, kBendReach * tol));
    }
    return out;
}

}  // namespace varnok::composite
