#include "core/thinwall/graph.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/polygon/box_pairs.hpp"
#include "core/union_find.hpp"

namespace varnok::thinwall {

namespace {

constexpr double kMinLength = 0x1p-52;
// Walls on one line leave D = Ixx Iyy - Ixy^2 = 0 up to the rounding of its two
// terms; no shear flow is defined then. A slender but real section (a long plate
// with a short lip) has a D far above that level, however small against (Ixx + Iyy)^2.
constexpr double kRoundingOfD = 256 * 0x1p-52;

// Points of one section closer than this share of its extent count as one.
constexpr double kApart = 1e-9;

bool positive_finite(double v) { return v > 0.0 && std::isfinite(v); }

// Walls that leave a node at an acute angle overlap near it: the material within the
// thickness of both counts twice. Up to this share of the two walls' material the
// mid-line model holds (a joint, a slender cell's sharp corner); past it the walls lie
// over one another.
constexpr double kTwiceShare = 0.05;

// Area of the intersection of two convex polygons listed counter-clockwise.
double convex_overlap(std::vector<Point> subject, const std::vector<Point>& clip) {
    for (std::size_t e = 0; e < clip.size() && !subject.empty(); ++e) {
        const Point a = clip[e], b = clip[(e + 1) % clip.size()];
        auto side = [&](Point p) { return cross(sub(b, a), sub(p, a)); };
        std::vector<Point> kept;
        for (std::size_t i = 0; i < subject.size(); ++i) {
            const Point p = subject[i], q = subject[(i + 1) % subject.size()];
            const double sp = side(p), sq = side(q);
            if (sp >= 0.0) kept.push_back(p);
            if ((sp >= 0.0) != (sq >= 0.0)) {
                const double u = sp / (sp - sq);
                kept.push_back({p.x + u * (q.x - p.x), p.y + u * (q.y - p.y)});
            }
        }
        subject = std::move(kept);
    }
    double twice = 0.0;
    for (std::size_t i = 0; i < subject.size(); ++i) twice += cross(subject[i], subject[(i + 1) % subject.size()]);
    return std::fabs(twice) / 2.0;
}

// The outline of a wall of its thickness from `o` to `far` (thickness t_o at o), counter-clockwise,
// relative to o.
std::vector<Point> outline(Point o, Point far, double t_o, double t_far) {
    const Point d = sub(far, o);
    const double l = std::hypot(d.x, d.y);
    const Point n{-d.y / l, d.x / l};
    return {{-n.x * t_o / 2.0, -n.y * t_o / 2.0},
            {d.x - n.x * t_far / 2.0, d.y - n.y * t_far / 2.0},
            {d.x + n.x * t_far / 2.0, d.y + n.y * t_far / 2.0},
            {n.x * t_o / 2.0, n.y * t_o / 2.0}};
}

// Two walls that meet away from a shared node, or lie over one another, would count
// the same material twice or join where the graph says they do not; the message
// names them. Points closer than `tol` count as one.
std::optional<std::string> wall_pair_clash(const std::vector<Point>& nodes, const std::vector<Wall>& walls,
                                           std::size_t a, std::size_t b, double tol) {
    // Distance from p to the segment s0-s1.
    auto distance = [](Point p, Point s0, Point s1) {
        const Point d = sub(s1, s0), r = sub(p, s0);
        const double u = (r.x * d.x + r.y * d.y) / (d.x * d.x + d.y * d.y);
        const double c = u < 0.0 ? 0.0 : u > 1.0 ? 1.0 : u;
        return std::hypot(r.x - c * d.x, r.y - c * d.y);
    };
    const Wall& wa = walls[a];
    const Wall& wb = walls[b];
    const bool same_i = wa.i == wb.i || wa.i == wb.j, same_j = wa.j == wb.i || wa.j == wb.j;
    if (same_i && same_j) return fmt::format("walls {} and {} both join nodes {} and {}", a, b, wa.i, wa.j);
    if (same_i || same_j) {
        // One shared node: the walls overlap when they leave it in one direction.
        const std::size_t shared = same_i ? wa.i : wa.j;
        const Point o = nodes[shared];
        const Point u = sub(nodes[shared == wa.i ? wa.j : wa.i], o);
        const Point v = sub(nodes[shared == wb.i ? wb.j : wb.i], o);
        const double lu = std::hypot(u.x, u.y), lv = std::hypot(v.x, v.y);
        const double shorter = std::fmin(lu, lv);
        if (!(u.x * v.x + u.y * v.y > 0.0) || shorter <= tol) return std::nullopt;
        // The shorter wall's far end from the longer wall's line.
        const double off = std::fabs(cross(u, v)) / std::fmax(lu, lv);
        if (off <= tol) return fmt::format("walls {} and {} overlap: both leave node {} along one line", a, b, shared);
        // The material both walls claim against the material of the two.
        auto from_shared = [&](const Wall& w) {
            return w.i == shared ? outline(o, nodes[w.j], w.t_i, w.t_j) : outline(o, nodes[w.i], w.t_j, w.t_i);
        };
        const double twice = convex_overlap(from_shared(wa), from_shared(wb));
        const double both = lu * (wa.t_i + wa.t_j) / 2.0 + lv * (wb.t_i + wb.t_j) / 2.0;
        if (twice > kTwiceShare * both)
            return fmt::format(
                "walls {} and {} overlap: they leave node {} at {:.3} degrees and lie within their thickness of "
                "one another, {:.3} mm2 of material counted twice: {:.3} % of the two walls' (more than {} % is "
                "refused)",
                a, b, shared, std::asin(std::fmin(1.0, off / shorter)) * 180.0 / std::numbers::pi, twice,
                100.0 * twice / both, 100.0 * kTwiceShare);
        return std::nullopt;
    }
    const Point a0 = nodes[wa.i], a1 = nodes[wa.j], b0 = nodes[wb.i], b1 = nodes[wb.j];
    const double o1 = cross(sub(a1, a0), sub(b0, a0)), o2 = cross(sub(a1, a0), sub(b1, a0));
    const double o3 = cross(sub(b1, b0), sub(a0, b0)), o4 = cross(sub(b1, b0), sub(a1, b0));
    const bool crossing =
        ((o1 < 0.0 && o2 > 0.0) || (o1 > 0.0 && o2 < 0.0)) && ((o3 < 0.0 && o4 > 0.0) || (o3 > 0.0 && o4 < 0.0));
    const double gap = std::fmin(std::fmin(distance(b0, a0, a1), distance(b1, a0, a1)),
                                 std::fmin(distance(a0, b0, b1), distance(a1, b0, b1)));
    if (!crossing && gap > tol) return std::nullopt;
    const double la = std::hypot(a1.x - a0.x, a1.y - a0.y), lb = std::hypot(b1.x - b0.x, b1.y - b0.y);
    const bool collinear = std::fabs(o1) <= tol * la && std::fabs(o2) <= tol * la && std::fabs(o3) <= tol * lb &&
                           std::fabs(o4) <= tol * lb;
    if (collinear) {
        // On one line: an overlap when the common stretch is longer than a point.
        const Point d = sub(a1, a0);
        const double t0 = (sub(b0, a0).x * d.x + sub(b0, a0).y * d.y) / la;
        const double t1 = (sub(b1, a0).x * d.x + sub(b1, a0).y * d.y) / la;
        const double common = std::fmin(la, std::fmax(t0, t1)) - std::fmax(0.0, std::fmin(t0, t1));
        if (common > tol) return fmt::format("walls {} and {} overlap: they lie on one line over a common length", a, b);
    }
    return fmt::format("walls {} and {} meet without a shared node", a, b);
}

// The clash of the first pair of walls in wall order, among the pairs whose boxes
// (grown by `tol`) meet: found by a sweep, so that a section of many walls costs
// about n log n.
std::optional<std::string> walls_apart(const std::vector<Point>& nodes, const std::vector<Wall>& walls, double tol) {
    struct Box {
        double xmin, ymin, xmax, ymax;
    };
    const std::size_t m = walls.size();
    std::vector<Box> boxes(m);
    for (std::size_t k = 0; k < m; ++k) {
        const Point a = nodes[walls[k].i], b = nodes[walls[k].j];
        boxes[k] = {std::fmin(a.x, b.x) - tol, std::fmin(a.y, b.y) - tol, std::fmax(a.x, b.x) + tol,
                    std::fmax(a.y, b.y) + tol};
    }
    std::optional<std::pair<std::size_t, std::size_t>> first;
    std::string message;
    std::size_t tested = 0;
    polygon::meeting_pairs(
        boxes, std::vector<unsigned char>(m, 0), [](unsigned char, unsigned char) { return true; },
        [&](std::size_t j, std::size_t i) {
            if ((++tested & 4095) == 0) cancel::poll();
            const std::pair<std::size_t, std::size_t> pair{std::min(i, j), std::max(i, j)};
            if (first && *first < pair) return;
            if (auto clash = wall_pair_clash(nodes, walls, pair.first, pair.second, tol)) {
                first = pair;
                message = std::move(*clash);
            }
        });
    if (!first) return std::nullopt;
    return message;
}

}  // namespace

double inverse_thickness_integral(double t_i, double dt, double l, double s, bool uniform) {
    if (uniform || s == 0.0) return s / t_i;
    // (l/dt) ln(1 + dt s/(l t_i)) without the cancellation of a small dt.
    double x = dt * s / (l * t_i);
    return s / t_i * (std::log1p(x) / x);
}

Result<WallGraph> WallGraph::create(std::vector<Point> nodes, std::vector<Wall> walls) {
    using error::invalid_wall_graph;
    if (walls.empty()) return invalid_wall_graph("no walls");
    const std::size_t n = nodes.size();
    for (std::size_t k = 0; k < walls.size(); ++k) {
        const Wall& w = walls[k];
        if (w.i >= n || w.j >= n)
            return invalid_wall_graph(fmt::format("wall {} references node index out of range", k));
        if (w.i == w.j) return invalid_wall_graph(fmt::format("wall {} is a self-loop (zero length)", k));
        if (!positive_finite(w.t_i) || !positive_finite(w.t_j))
            return invalid_wall_graph(fmt::format("wall {} has non-positive or non-finite thickness", k));
        const Point a = nodes[w.i], b = nodes[w.j];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
            return invalid_wall_graph(fmt::format("wall {} has a non-finite node coordinate", k));
        double l = std::hypot(b.x - a.x, b.y - a.y);
        if (!(l > kMinLength)) return invalid_wall_graph(fmt::format("wall {} has near-zero length", k));
    }
    {
        double x0 = nodes[walls[0].i].x, x1 = x0, y0 = nodes[walls[0].i].y, y1 = y0;
        for (const Wall& w : walls)
            for (std::size_t v : {w.i, w.j}) {
                x0 = std::fmin(x0, nodes[v].x);
                x1 = std::fmax(x1, nodes[v].x);
                y0 = std::fmin(y0, nodes[v].y);
                y1 = std::fmax(y1, nodes[v].y);
            }
        if (auto clash = walls_apart(nodes, walls, kApart * std::hypot(x1 - x0, y1 - y0)))
            return invalid_wall_graph(std::move(*clash));
    }
    WallGraph g(std::move(nodes), std::move(walls));
    if (!g.is_connected())
        return invalid_wall_graph("wall graph is disconnected: the theory requires one connected network");
    AreaMoments am = g.area_moments();
    const double d = am.ixx * am.iyy - am.ixy * am.ixy;
    if (!(d > kRoundingOfD * (std::fabs(am.ixx * am.iyy) + am.ixy * am.ixy)))
        return invalid_wall_graph("all walls lie on one line: the section has no second moment about it");
    return g;
}

Result<WallGraph> WallGraph::with_wall_materials(WallGraph graph,
                                                 std::vector<std::optional<material::Material>> materials) {
    if (materials.size() != graph.walls_.size())
        return error::invalid_wall_graph(fmt::format("wall_materials has {} entries but the graph has {} walls",
                                                     materials.size(), graph.walls_.size()));
    graph.materials_ = std::move(materials);
    return graph;
}

double WallGraph::wall_length(std::size_t k) const {
    const Wall& w = walls_[k];
    const Point a = nodes_[w.i], b = nodes_[w.j];
    return std::hypot(b.x - a.x, b.y - a.y);
}

double WallGraph::wall_area(std::size_t k) const {
    const Wall& w = walls_[k];
    return wall_length(k) * (w.t_i + w.t_j) / 2.0;
}

double WallGraph::wall_s(std::size_t k) const {
    const Wall& w = walls_[k];
    double l = wall_length(k);
    if (is_uniform(w)) return l / w.t_i;
    // l ln(t_j/t_i)/dt, written so that it stays exact when dt is a few ulps.
    double x = (w.t_j - w.t_i) / w.t_i;
    return l * (std::log1p(x) / (x * w.t_i));
}

double WallGraph::wall_k0(std::size_t k) const {
    const Wall& w = walls_[k];
    double l = wall_length(k);
    if (is_uniform(w)) return w.t_i * w.t_i * w.t_i * l / 3.0;
    // l (t_j^4 - t_i^4)/(12 dt) with the difference divided out.
    return l * (w.t_i + w.t_j) * (w.t_i * w.t_i + w.t_j * w.t_j) / 12.0;
}

Point WallGraph::centroid() const {
    double sa = 0.0, sx = 0.0, sy = 0.0;
    for (std::size_t k = 0; k < walls_.size(); ++k) {
        const Wall& w = walls_[k];
        double a = wall_area(k);
        sa += a;
        sx += a * (nodes_[w.i].x + nodes_[w.j].x) / 2.0;
        sy += a * (nodes_[w.i].y + nodes_[w.j].y) / 2.0;
    }
    return {sx / sa, sy / sa};
}

AreaMoments WallGraph::area_moments(const std::vector<double>& weight) const {
    // Summed about the first node so that a section far from the origin keeps its digits.
    const Point o = nodes_[walls_.front().i];
    double a = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::size_t k = 0; k < walls_.size(); ++k) {
        const Wall& w = walls_[k];
        const Point p = sub(nodes_[w.i], o);
        const Point d = sub(nodes_[w.j], nodes_[w.i]);
        const double e = weight.empty() ? 1.0 : weight[k];
        const double l = e * wall_length(k), ti = w.t_i, dt = w.t_j - w.t_i;
        a += l * (w.t_i + w.t_j) / 2.0;
        sx += l * (ti * p.x + (ti * d.x + dt * p.x) / 2.0 + dt * d.x / 3.0);
        sy += l * (ti * p.y + (ti * d.y + dt * p.y) / 2.0 + dt * d.y / 3.0);
        sxx += l * (ti * p.x * p.x + (2.0 * ti * p.x * d.x + dt * p.x * p.x) / 2.0 +
                    (ti * d.x * d.x + 2.0 * dt * p.x * d.x) / 3.0 + dt * d.x * d.x / 4.0);
        syy += l * (ti * p.y * p.y + (2.0 * ti * p.y * d.y + dt * p.y * p.y) / 2.0 +
                    (ti * d.y * d.y + 2.0 * dt * p.y * d.y) / 3.0 + dt * d.y * d.y / 4.0);
        sxy += l * (ti * p.x * p.y + (ti * (p.x * d.y + p.y * d.x) + dt * p.x * p.y) / 2.0 +
                    (ti * d.x * d.y + dt * (p.x * d.y + p.y * d.x)) / 3.0 + dt * d.x * d.y / 4.0);
    }
    AreaMoments m;
    m.a = a;
    const double cx = sx / a, cy = sy / a;
    m.cx = o.x + cx;
    m.cy = o.y + cy;
    m.ixx = syy - a * cy * cy;
    m.iyy = sxx - a * cx * cx;
    m.ixy = sxy - a * cx * cy;
    return m;
}

bool WallGraph::is_connected() const {
    const std::size_t n = nodes_.size();
    if (n == 0) return false;
    UnionFind sets(n);
    for (const Wall& w : walls_) sets.join(w.j, w.i);
    std::size_t r0 = sets.find(0);
    for (std::size_t v = 1; v < n; ++v)
        if (sets.find(v) != r0) return false;
    return true;
}

std::vector<std::vector<Incident>> WallGraph::incidence() const {
    std::vector<std::vector<Incident>> inc(nodes_.size());
    for (std::size_t k = 0; k < walls_.size(); ++k) {
        inc[walls_[k].i].push_back({k, 1.0});
        inc[walls_[k].j].push_back({k, -1.0});
    }
    return inc;
}

WallGraph WallGraph::scaled(Point c, double scale) const {
    std::vector<Point> nodes(nodes_.size());
    for (std::size_t v = 0; v < nodes_.size(); ++v)
        nodes[v] = {(nodes_[v].x - c.x) * scale, (nodes_[v].y - c.y) * scale};
    std::vector<Wall> walls = walls_;
    for (Wall& w : walls) {
        w.t_i *= scale;
        w.t_j *= scale;
    }
    return WallGraph(std::move(nodes), std::move(walls));
}

}  // namespace varnok::thinwall
