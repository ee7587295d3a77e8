#include "core/thinwall/sectorial.hpp"

#include <array>
#include <cmath>
#include <deque>
#include <limits>

#include "core/thinwall/quadrature.hpp"

namespace varnok::thinwall::sectorial {

std::vector<double> node_values(const WallGraph& graph, const std::vector<double>& increment) {
    // Breadth-first from node 0 over the incidence lists; the increments close round
    // every cell, so closing walls need no second visit.
    const auto& walls = graph.walls();
    const std::size_t n = graph.nodes().size();
    const auto incidence = graph.incidence();
    std::vector<double> value(n, std::numeric_limits<double>::quiet_NaN());
    std::vector<bool> set(n, false);
    value[0] = 0.0;
    set[0] = true;
    std::deque<std::size_t> queue{0};
    while (!queue.empty()) {
        const std::size_t u = queue.front();
        queue.pop_front();
        for (const Incident& e : incidence[u]) {
            const Wall& w = walls[e.wall];
            const std::size_t far = e.sign > 0 ? w.j : w.i;
            if (set[far]) continue;
            value[far] = value[u] + e.sign * increment[e.wall];
            set[far] = true;
            queue.push_back(far);
        }
    }
    return value;
}

Result<Principal> principal(const WallGraph& graph, const std::vector<double>& node, AlongWalls along,
                            const std::vector<double>& weight) {
    const auto& nodes = graph.nodes();
    const auto& walls = graph.walls();
    const std::size_t n = nodes.size(), m = walls.size();
    auto weight_of = [&](std::size_t k) { return weight.empty() ? 1.0 : weight[k]; };
    const Point o = graph.centroid();
    struct Shape {
        double l, ti, dt;
        bool uniform;
        std::array<double, 3> start, slope;  // the basis (1, x, y) about o, linear along the wall
    };
    std::vector<Shape> shape(m);
    for (std::size_t k = 0; k < m; ++k) {
        const Wall& w = walls[k];
        const Point a = nodes[w.i], b = nodes[w.j];
        const double l = graph.wall_length(k);
        shape[k] = {l, w.t_i, w.t_j - w.t_i, is_uniform(w), {1.0, a.x - o.x, a.y - o.y},
                    {0.0, (b.x - a.x) / l, (b.y - a.y) / l}};
    }
    // visit(s, weight * t, w(s), basis) at the points of the rule along wall k.
    auto each_point = [&](std::size_t k, auto&& visit) {
        const Shape& sh = shape[k];
        const double e = weight_of(k);
        wall_points(0.0, sh.l, sh.ti, sh.ti + sh.dt, [&](double s, double wt) {
            const double t = sh.ti + sh.dt * s / sh.l;
            const double psi = inverse_thickness_integral(sh.ti, sh.dt, sh.l, s, sh.uniform);
            const double w = along.start[k] + along.slope[k] * s - along.circ[k] * psi;
            const double p[3] = {1.0, sh.start[1] + sh.slope[1] * s, sh.start[2] + sh.slope[2] * s};
            visit(e * wt * t, w, p);
        });
    };
    std::vector<double> normal(9, 0.0), rhs(3, 0.0);
    for (std::size_t k = 0; k < m; ++k)
        each_point(k, [&](double et, double w, const double* p) {
            for (std::size_t r = 0; r < 3; ++r) {
                rhs[r] += et * p[r] * w;
                for (std::size_t q = 0; q < 3; ++q) normal[r * 3 + q] += et * p[r] * p[q];
            }
        });
    // The weighted section's own scale: I_p about its centroid c, R the reach of a node.
    const double area = normal[0];
    const double mx = normal[1] / area, my = normal[2] / area;
    const Point centroid{o.x + mx, o.y + my};
    const double sxx = normal[4] - normal[1] * mx, syy = normal[8] - normal[2] * my, sxy = normal[5] - normal[1] * my;
    const double ip = sxx + syy;
    double r2 = 0.0;
    for (const Point& p : nodes) {
        const double dx = p.x - centroid.x, dy = p.y - centroid.y;
        r2 = std::fmax(r2, dx * dx + dy * dy);
    }
    // The fit about c: the mean, then x and y by Cramer's rule, which a slender section
    // (a long plate with a short lip) leaves exact where a pivot threshold would not.
    const double det = sxx * syy - sxy * sxy;
    if (!(det > 0.0) || !std::isfinite(det))
        return error::singular_system("principal warping: the walls have no second moment about one line");
    const double mean = rhs[0] / area;
    const double rx = rhs[1] - normal[1] * mean, ry = rhs[2] - normal[2] * mean;
    const double ax = (rx * syy - ry * sxy) / det, ay = (ry * sxx - rx * sxy) / det;
    const std::array<double, 3> fit{mean - ax * mx - ay * my, ax, ay};

    Principal out;
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t i = 0; i < 3; ++i) {
            along.start[k] -= fit[i] * shape[k].start[i];
            along.slope[k] -= fit[i] * shape[k].slope[i];
        }
    out.i_omega_k.assign(m, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        double sq = 0.0, lin = 0.0;
        each_point(k, [&](double et, double w, const double*) {
            sq += et * w * w;
            lin += et * w;
        });
        out.i_omega_k[k] = sq;
        out.s_omega += lin;
    }
    for (double v : out.i_omega_k) out.i_omega += v;
    out.omega.resize(n);
    for (std::size_t v = 0; v < n; ++v)
        out.omega[v] = node[v] - fit[0] - fit[1] * (nodes[v].x - o.x) - fit[2] * (nodes[v].y - o.y);
    out.pole_shift = {fit[2], -fit[1]};
    out.along = std::move(along);
    if (!(out.i_omega > kNoWarping * ip * r2)) {
        // w is zero but for rounding, which must not pass for a warping constant.
        out.i_omega = 0.0;
        out.s_omega = 0.0;
        out.i_omega_k.assign(m, 0.0);
        out.omega.assign(n, 0.0);
        for (auto* v : {&out.along.start, &out.along.slope, &out.along.circ}) v->assign(m, 0.0);
    }
    return out;
}

Result<Sectorial> solve_sectorial(const WallGraph& graph, const AreaMoments& moments,
                                  const torsion::UniformTorsion& torsion, std::pair<double, double> shear_centre) {
    const auto& nodes = graph.nodes();
    const auto& walls = graph.walls();
    const std::size_t m = walls.size();
    const Point pole{moments.cx + shear_centre.first, moments.cy + shear_centre.second};

    // Along wall k, w grows by r ds less the shear strain of the cell flows, K phi / t ds.
    AlongWalls along{std::vector<double>(m), std::vector<double>(m), std::vector<double>(m)};
    std::vector<double> increment(m);
    Sectorial out;
    for (std::size_t k = 0; k < m; ++k) {
        const double c = cross(sub(nodes[walls[k].i], pole), sub(nodes[walls[k].j], pole));
        const double l = graph.wall_length(k);
        along.slope[k] = c / l;
        along.circ[k] = torsion.k * torsion.phi[k];
        increment[k] = c - along.circ[k] * graph.wall_s(k);
        out.ic += graph.wall_area(k) * along.slope[k] * along.slope[k];
    }
    const std::vector<double> node_omega = node_values(graph, increment);
    for (std::size_t k = 0; k < m; ++k) along.start[k] = node_omega[walls[k].i];
    VARNOK_TRY(Principal p, principal(graph, node_omega, std::move(along), {}));
    out.i_omega_k = std::move(p.i_omega_k);
    out.omega = std::move(p.omega);
    out.i_omega = p.i_omega;
    out.s_omega = p.s_omega;
    out.shear_centre = shear_centre;
    return out;
}

}  // namespace varnok::thinwall::sectorial
