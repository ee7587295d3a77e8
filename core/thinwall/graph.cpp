#include "core/thinwall/graph.hpp"

#include <cmath>
#include <numeric>

#include "core/fault.hpp"
#include "core/format.hpp"

namespace varnok::thinwall {

namespace {

constexpr double kMinLength = 0x1p-52;
// Walls on one line leave D = Ixx Iyy - Ixy^2 = 0 up to the rounding of its two
// terms; no shear flow is defined then. A slender but real section (a long plate
// with a short lip) has a D far above that level, however small against (Ixx + Iyy)^2.
constexpr double kRoundingOfD = 256 * 0x1p-52;

bool positive_finite(double v) { return v > 0.0 && std::isfinite(v); }

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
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

AreaMoments WallGraph::area_moments() const {
    // Summed about the first node so that a section far from the origin keeps its digits.
    const Point o = nodes_[walls_.front().i];
    double a = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::size_t k = 0; k < walls_.size(); ++k) {
        const Wall& w = walls_[k];
        const Point p = sub(nodes_[w.i], o);
        const Point d = sub(nodes_[w.j], nodes_[w.i]);
        const double l = wall_length(k), ti = w.t_i, dt = w.t_j - w.t_i;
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
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (const Wall& w : walls_) {
        std::size_t ri = find_root(parent, w.i), rj = find_root(parent, w.j);
        if (ri != rj) parent[ri] = rj;
    }
    std::size_t r0 = find_root(parent, 0);
    for (std::size_t v = 1; v < n; ++v)
        if (find_root(parent, v) != r0) return false;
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
