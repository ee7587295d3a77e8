#include "core/thinwall/sectorial.hpp"

#include <cmath>
#include <deque>
#include <limits>

#include "core/thinwall/shear.hpp"

namespace varnok::thinwall::sectorial {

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

    // Breadth-first from node 0 over the incidence lists; a wall's increment is
    // compatible around every cell, so closing walls need no second visit.
    const auto incidence = graph.incidence();
    std::vector<double> node_omega(n, std::numeric_limits<double>::quiet_NaN());
    std::vector<bool> set(n, false);
    node_omega[0] = 0.0;
    set[0] = true;
    std::deque<std::size_t> queue{0};
    while (!queue.empty()) {
        const std::size_t u = queue.front();
        queue.pop_front();
        for (const Incident& e : incidence[u]) {
            const Wall& w = walls[e.wall];
            const std::size_t far = e.sign > 0 ? w.j : w.i;
            if (set[far]) continue;
            node_omega[far] = node_omega[u] + e.sign * d[e.wall];
            set[far] = true;
            queue.push_back(far);
        }
    }

    auto along = [&](std::size_t k, double s) {
        const Wall& w = walls[k];
        const double psi = inverse_thickness_integral(w.t_i, w.t_j - w.t_i, l[k], s, is_uniform(w));
        return node_omega[w.i] + (c[k] / l[k]) * s - kk * torsion.phi[k] * psi;
    };
    auto thickness = [&](std::size_t k, double s) {
        const Wall& w = walls[k];
        return w.t_i + (w.t_j - w.t_i) * s / l[k];
    };

    double first = 0.0;
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t g = 0; g < shear::kGaussU.size(); ++g) {
            const double s = shear::kGaussU[g] * l[k];
            first += shear::kGaussW[g] * l[k] * along(k, s) * thickness(k, s);
        }
    const double mean = first / moments.a;

    Sectorial out;
    out.i_omega_k.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        double sq = 0.0, lin = 0.0;
        for (std::size_t g = 0; g < shear::kGaussU.size(); ++g) {
            const double s = shear::kGaussU[g] * l[k], wt = shear::kGaussW[g] * l[k];
            const double dw = along(k, s) - mean, t = thickness(k, s);
            sq += wt * dw * dw * t;
            lin += wt * dw * t;
        }
        out.i_omega_k[k] = sq;
        out.s_omega += lin;
        const double r = c[k] / l[k];
        out.ic += graph.wall_area(k) * r * r;
    }
    for (double v : out.i_omega_k) out.i_omega += v;
    out.omega.resize(n);
    for (std::size_t v = 0; v < n; ++v) out.omega[v] = node_omega[v] - mean;
    out.shear_centre = shear_centre;
    return out;
}

}  // namespace varnok::thinwall::sectorial
