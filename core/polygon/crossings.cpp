// Points where the operands' edges cross, put back where they lie exactly.
#include "core/polygon/internal.hpp"

#include <span>

namespace varnok::polygon::detail {

namespace {

// Grid steps by which the engine may move a crossing.
constexpr cl::cInt kReach = 4;
// Points up to which each edge is tried against each point, instead of a sweep.
constexpr std::size_t kFewPoints = 64;

struct EdgeBox {
    double xmin, ymin, xmax, ymax;
};

}  // namespace

// The engine finds where edges cross in floating point and rounds: on slanted edges
// a crossing that is a grid point may come back a step or two off it, and then a
// corner of a later operand that met the result there (parts meeting at a point, or
// along an edge) no longer meets it. Each result point that is no vertex of the
// operands is moved onto the nearest crossing of two operand edges passing near it
// when that crossing is a grid point, found exactly (where the edges meet at a small
// angle, that crossing may lie ten steps or more along them); else, where the result
// runs in along one of two such edges and out along the other, onto the grid point
// nearest their crossing. The engine's own rounding, in floating point near 2^53, may
// miss that point by two steps, and an edge from it along one of the two then passes
// the corners on that edge as far off (in this call, or in a later one that takes the
// result as an operand), where they count as clear of it. A point that lies on the
// line of one edge alone (a point the engine draws inside an edge, as rounded) goes.
void on_crossings(cl::Paths& out, const cl::Paths& subject, const cl::Paths& clip) {
    std::vector<cl::IntPoint> points;
    std::size_t nv = 0;
    for (const cl::Paths* paths : {&subject, &clip})
        for (const cl::Path& p : *paths) nv += p.size();
    {
        // The operands' vertices in an open-addressed table.
        int bits = 4;
        while ((std::size_t{1} << bits) < 2 * nv) ++bits;
        const std::size_t mask = (std::size_t{1} << bits) - 1;
        std::vector<cl::IntPoint> slot(mask + 1);
        std::vector<unsigned char> used(mask + 1, 0);
        auto find = [&](const cl::IntPoint& q) {
            // Grid points are often multiples of a power of two: the top bits of a
            // product mix them all.
            std::uint64_t h = static_cast<std::uint64_t>(q.X) * 0x9E3779B97F4A7C15ULL ^
                              static_cast<std::uint64_t>(q.Y) * 0xC2B2AE3D27D4EB4FULL;
            h ^= h >> 29;
            std::size_t i = static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
            while (used[i] && !(slot[i] == q)) i = (i + 1) & mask;
            return i;
        };
        for (const cl::Paths* paths : {&subject, &clip})
            for (const cl::Path& p : *paths)
                for (const auto& q : p) {
                    const std::size_t i = find(q);
                    used[i] = 1, slot[i] = q;
                }
        for (const cl::Path& path : out)
            for (const auto& q : path)
                if (!used[find(q)]) points.push_back(q);
    }
    std::sort(points.begin(), points.end(), before);
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.empty()) return;
    std::vector<std::pair<cl::IntPoint, cl::IntPoint>> edges;
    for (const cl::Paths* paths : {&subject, &clip})
        for (const cl::Path& p : *paths)
            for (std::size_t i = 0; i < p.size(); ++i)
                if (!(p[i] == p[(i + 1) % p.size()])) edges.emplace_back(p[i], p[(i + 1) % p.size()]);
    // Point k and edge e whose line passes within reach of it: the line through a and
    // b holds q + r where cross(b - a, r) = c, c = cross(b - a, a - q).
    struct Near {
        std::size_t point, edge;
        i128 c;
    };
    std::vector<Near> near;
    auto try_pair = [&](std::size_t k, std::size_t e) {
        const auto& [a, b] = edges[e];
        const cl::IntPoint& q = points[k];
        if (q.X + kReach < std::min(a.X, b.X) || q.X - kReach > std::max(a.X, b.X) ||
            q.Y + kReach < std::min(a.Y, b.Y) || q.Y - kReach > std::max(a.Y, b.Y))
            return;
        const i128 ux = b.X - a.X, uy = b.Y - a.Y;
        const i128 c = ux * (a.Y - q.Y) - uy * (a.X - q.X);
        const double reach = 2.0 * kReach * std::hypot(static_cast<double>(ux), static_cast<double>(uy));
        if (std::fabs(static_cast<double>(c)) <= reach) near.push_back({k, e, c});
    };
    const std::size_t ne = edges.size();
    if (points.size() <= kFewPoints) {
        for (std::size_t e = 0; e < ne; ++e)
            for (std::size_t k = 0; k < points.size(); ++k) try_pair(k, e);
    } else {
        std::vector<EdgeBox> boxes;
        boxes.reserve(ne + points.size());
        for (const auto& [a, b] : edges)
            boxes.push_back({static_cast<double>(std::min(a.X, b.X)), static_cast<double>(std::min(a.Y, b.Y)),
                             static_cast<double>(std::max(a.X, b.X)), static_cast<double>(std::max(a.Y, b.Y))});
        for (const auto& q : points)
            boxes.push_back({static_cast<double>(q.X - kReach), static_cast<double>(q.Y - kReach),
                             static_cast<double>(q.X + kReach), static_cast<double>(q.Y + kReach)});
        std::vector<unsigned char> kind(boxes.size(), 0);
        std::fill(kind.begin() + static_cast<std::ptrdiff_t>(ne), kind.end(), 1);
        meeting_pairs(boxes, kind, [](unsigned char s, unsigned char t) { return s != t; },
                      [&](std::size_t j, std::size_t i) { j < ne ? try_pair(i - ne, j) : try_pair(j - ne, i); });
    }
    std::sort(near.begin(), near.end(),
              [](const Near& s, const Near& t) { return s.point != t.point ? s.point < t.point : s.edge < t.edge; });
    auto slot = [&](const cl::IntPoint& q) {
        const auto it = std::lower_bound(points.begin(), points.end(), q, before);
        return it != points.end() && *it == q ? static_cast<std::size_t>(it - points.begin()) : SIZE_MAX;
    };
    // The points next to each point along the result's paths, by point: made when a
    // crossing off the grid is first met.
    std::vector<std::pair<std::size_t, cl::IntPoint>> beside;
    bool made_beside = false;
    auto next_to = [&](std::size_t k) {
        if (!made_beside) {
            made_beside = true;
            for (const cl::Path& path : out)
                for (std::size_t i = 0, n = path.size(); i < n; ++i)
                    if (const std::size_t at = slot(path[i]); at != SIZE_MAX) {
                        beside.emplace_back(at, path[(i + n - 1) % n]);
                        beside.emplace_back(at, path[(i + 1) % n]);
                    }
            std::sort(beside.begin(), beside.end(), [](const auto& s, const auto& t) { return s.first < t.first; });
        }
        const auto lo = std::lower_bound(beside.begin(), beside.end(), k,
                                         [](const auto& s, std::size_t k) { return s.first < k; });
        auto hi = lo;
        while (hi != beside.end() && hi->first == k) ++hi;
        return std::span(lo, hi);
    };
    std::vector<cl::IntPoint> moved(points);
    // The edge along whose line alone a point lies, if any.
    std::vector<std::size_t> along(points.size(), SIZE_MAX);
    auto passes = [&](std::size_t e, const cl::IntPoint& q) {
        const auto& [a, b] = edges[e];
        const i128 ux = b.X - a.X, uy = b.Y - a.Y;
        const double c = static_cast<double>(ux * (a.Y - q.Y) - uy * (a.X - q.X));
        return std::fabs(c) <= 2.0 * kReach * std::hypot(static_cast<double>(ux), static_cast<double>(uy));
    };
    // n / d to the nearest integer, d > 0.
    auto rounded = [](i128 n, i128 d) {
        const i128 m = 2 * n + d, dd = 2 * d;
        return m / dd - (m % dd != 0 && m < 0 ? 1 : 0);
    };
    bool any = false;
    for (std::size_t g = 0, h = 0; g < near.size(); g = h) {
        const std::size_t k = near[g].point;
        for (h = g; h < near.size() && near[h].point == k; ++h) {}
        // Whether the result runs into the point along one edge's line and out along
        // the other's, each way clear of the other line: the point is where they
        // cross. Where a way in or out stays near both lines (another point of the
        // result within reach, or edges nearly in line), the crossing is no better
        // found than the engine found it.
        auto turns = [&](std::size_t e1, std::size_t e2) {
            const auto ends = next_to(k);
            for (std::size_t x = 0; x < ends.size(); ++x)
                for (std::size_t y = 0; y < ends.size(); ++y)
                    if (x != y && passes(e1, ends[x].second) && !passes(e2, ends[x].second) &&
                        passes(e2, ends[y].second) && !passes(e1, ends[y].second))
                        return true;
            return false;
        };
        const cl::IntPoint& q = points[k];
        cl::cInt best = std::numeric_limits<cl::cInt>::max();
        double closest = HUGE_VAL;
        bool one_line = true;
        // Within kReach of the edge's line: the engine's rounding moves a crossing
        // that little across each line, but along them by as much more as the lines
        // are nearer parallel.
        auto hugs = [&](const Near& v) {
            const auto& [a, b] = edges[v.edge];
            const double c = static_cast<double>(v.c) / kReach;
            return c * c <= static_cast<double>(b.X - a.X) * static_cast<double>(b.X - a.X) +
                                static_cast<double>(b.Y - a.Y) * static_cast<double>(b.Y - a.Y);
        };
        for (std::size_t s = g; s < h; ++s)
            for (std::size_t t = s + 1; t < h; ++t) {
                const auto& [a1, b1] = edges[near[s].edge];
                const auto& [a2, b2] = edges[near[t].edge];
                const i128 ux1 = b1.X - a1.X, uy1 = b1.Y - a1.Y, ux2 = b2.X - a2.X, uy2 = b2.Y - a2.Y;
                const i128 det = ux1 * uy2 - uy1 * ux2;
                if (det == 0) {
                    one_line &= ux1 * (a2.Y - a1.Y) == uy1 * (a2.X - a1.X);
                    continue;
                }
                one_line = false;
                // cross(u1, r) = c1 and cross(u2, r) = c2; the c are small, so no overflow.
                i128 nx = ux2 * near[s].c - ux1 * near[t].c, ny = uy2 * near[s].c - uy1 * near[t].c;
                auto within = [&](const cl::IntPoint& p, const cl::IntPoint& a, const cl::IntPoint& b) {
                    return std::min(a.X, b.X) <= p.X && p.X <= std::max(a.X, b.X) && std::min(a.Y, b.Y) <= p.Y &&
                           p.Y <= std::max(a.Y, b.Y);
                };
                if (nx % det != 0 || ny % det != 0) {
                    // No grid point: the nearest one to it, where no crossing on the
                    // grid is near and no third edge passes (which two cross there is
                    // then not known).
                    if (best <= kReach || h - g != 2) continue;
                    const double fx = static_cast<double>(nx) / static_cast<double>(det);
                    const double fy = static_cast<double>(ny) / static_cast<double>(det);
                    const double dist = fx * fx + fy * fy;
                    if (std::max(std::fabs(fx), std::fabs(fy)) > kReach || dist >= closest) continue;
                    const i128 den = det < 0 ? -det : det;
                    if (det < 0) nx = -nx, ny = -ny;
                    const cl::IntPoint p{q.X + static_cast<cl::cInt>(rounded(nx, den)),
                                         q.Y + static_cast<cl::cInt>(rounded(ny, den))};
                    if (!within(p, a1, b1) || !within(p, a2, b2) || !(turns(near[s].edge, near[t].edge) ||
                                                                       turns(near[t].edge, near[s].edge)))
                        continue;
                    closest = dist, moved[k] = p;
                    continue;
                }
                const i128 rx = nx / det, ry = ny / det;
                const i128 d = std::max(rx < 0 ? -rx : rx, ry < 0 ? -ry : ry);
                if (d >= best || d > kAlong || (d > kReach && !(hugs(near[s]) && hugs(near[t])))) continue;
                const cl::IntPoint p{q.X + static_cast<cl::cInt>(rx), q.Y + static_cast<cl::cInt>(ry)};
                if (!within(p, a1, b1) || !within(p, a2, b2)) continue;
                best = static_cast<cl::cInt>(d), moved[k] = p;
            }
        any |= !(moved[k] == q);
        if (one_line) along[k] = near[g].edge, any = true;
    }
    if (!any) return;
    for (cl::Path& path : out) {
        const std::size_t n = path.size();
        std::vector<std::size_t> at(n);
        for (std::size_t i = 0; i < n; ++i) at[i] = slot(path[i]);
        cl::Path kept;
        kept.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = at[i];
            if (k == SIZE_MAX) {
                kept.push_back(path[i]);
                continue;
            }
            // The engine draws such a point where an edge meets a stop of its sweep:
            // rounded off the line, it bends the edge past corners that lie on it.
            if (along[k] != SIZE_MAX) {
                const std::size_t j = (i + n - 1) % n, l = (i + 1) % n;
                const cl::IntPoint before_it = at[j] == SIZE_MAX ? path[j] : moved[at[j]];
                const cl::IntPoint after_it = at[l] == SIZE_MAX ? path[l] : moved[at[l]];
                if (passes(along[k], before_it) && passes(along[k], after_it)) continue;
            }
            kept.push_back(moved[k]);
        }
        path = std::move(kept);
    }
}

}  // namespace varnok::polygon::detail
