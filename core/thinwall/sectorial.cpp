#include "core/thinwall/sectorial.hpp"

#include <cmath>
#include <deque>
#include <limits>

#include "core/thinwall/quadrature.hpp"

namespace varnok::thinwall::sectorial {

bool warps(double i_omega, const AreaMoments& moments, const WallGraph& graph) {
    double r2 = 0.0;
    for (const Point& p : graph.nodes()) {
        const double dx = p.x - moments.cx, dy = p.y - moments.cy;
        r2 = std::fmax(r2, dx * dx + dy * dy);
    }
    return i_omega > kNoWarping * (moments.ixx + moments.iyy) * r2;
}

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

Sectorial solve_sectorial(const WallGraph& graph, const AreaMoments& moments,
                          const torsion::UniformTorsion& torsion, std::pair<double, double> shear_centre) {
    const auto& nodes = graph.nodes();
    const auto& walls = graph.walls();
    const std::size_t n = nodes.size(), m = walls.size();
    const Point pole{moments.cx + shear_centre.first, moments.cy + shear_centre.second};
    const double kk = torsion.k;

    std::vector<double> c(m), l(m), d(m);
    for (std::size_t k = 0; k < m; ++k) {
        c[k] = cross(sub(nodes[walls[k].i], pole), sub(nodes[walls[k].j], pole));
        l[k] = graph.wall_length(k);
        d[k] = c[k] - kk * torsion.phi[k] * graph.wall_s(k);
    }

    const std::vector<double> node_omega = node_values(graph, d);

    auto along = [&](std::size_t k, double s) {
        const Wall& w = walls[k];
        const double psi = inverse_thickness_integral(w.t_i, w.t_j - w.t_i, l[k], s, is_uniform(w));
        return node_omega[w.i] + (c[k] / l[k]) * s - kk * torsion.phi[k] * psi;
    };
    auto thickness = [&](std::size_t k, double s) {
        const Wall& w = walls[k];
        return w.t_i + (w.t_j - w.t_i) * s / l[k];
    };

    // Along a tapered wall that circulates w holds ln t: the piecewise rule keeps it exact.
    auto integral = [&](std::size_t k, auto&& f) {
        const Wall& w = walls[k];
        return along_wall(0.0, l[k], w.t_i, w.t_j, [&](double s) { return f(s, along(k, s), thickness(k, s)); });
    };
    double first = 0.0;
    for (std::size_t k = 0; k < m; ++k) first += integral(k, [](double, double om, double t) { return om * t; });
    const double mean = first / moments.a;

    Sectorial out;
    out.i_omega_k.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        out.i_omega_k[k] = integral(k, [&](double, double om, double t) { return (om - mean) * (om - mean) * t; });
        out.s_omega += integral(k, [&](double, double om, double t) { return (om - mean) * t; });
        const double r = c[k] / l[k];
        out.ic += graph.wall_area(k) * r * r;
    }
    for (double v : out.i_omega_k) out.i_omega += v;
    out.omega.resize(n);
    for (std::size_t v = 0; v < n; ++v) out.omega[v] = node_omega[v] - mean;
    if (!warps(out.i_omega, moments, graph)) {
        // Walls that all meet at one point (angles, tees, cruciforms) or a square box:
        // w is zero but for rounding, which must not pass for a warping constant.
        out.i_omega = 0.0;
        out.s_omega = 0.0;
        for (double& v : out.i_omega_k) v = 0.0;
        for (double& v : out.omega) v = 0.0;
    }
    out.shear_centre = shear_centre;
    return out;
}

}  // namespace varnok::thinwall::sectorial
