/*
 * Solves the uniform torsion of a wall graph: the cell flows per unit torque, the torsion constant
 * and the part the cells add to it. It scales the graph to unit reach about its centroid and
 * assembles the multiplier system B W Bᵀ from column, which lists each wall's node-balance and
 * torque entries. It then solves that system, recovers the flows, and returns every quantity to
 * the original scale.
 */
#include "core/thinwall/torsion.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/linalg/dense.hpp"

namespace varnok::thinwall::torsion {

namespace {

struct Entry {
    std::size_t row;
    double value;
};

// The nonzero entries of one column of the constraint matrix, in row order: the two
// node balances (node 0's dropped) and the torque row.
std::size_t column(const Wall& w, double b, std::size_t torque_row, std::array<Entry, 3>& out) {
    std::size_t n = 0;
    // Flow leaves node i (+1) and enters node j (-1). Node 0's balance is not a row, so a wall
    // touching node 0 has one balance entry.
    if (w.i != 0) out[n++] = {w.i - 1, 1.0};
    if (w.j != 0) out[n++] = {w.j - 1, -1.0};
    if (n == 2 && out[0].row > out[1].row) std::swap(out[0], out[1]);
    out[n++] = {torque_row, b};
    return n;
}

}  // namespace

Result<UniformTorsion> uniform_torsion(const WallGraph& graph) { return uniform_torsion(graph, {}); }

Result<UniformTorsion> uniform_torsion(const WallGraph& graph, const std::vector<double>& weight) {
    auto weight_of = [&](std::size_t k) { return weight.empty() ? 1.0 : weight[k]; };
    // Work on a copy centred and scaled to unit size so that the system is well scaled.
    const Point c = graph.centroid();
    double r = 0.0;
    for (const Point& p : graph.nodes()) {
        double d = std::hypot(p.x - c.x, p.y - c.y);
        if (d > r) r = d;
    }
    // A graph whose nodes all sit on the centroid has r = 0 and keeps sigma = 1.
    const double sigma = r > 0.0 ? 1.0 / r : 1.0;
    const WallGraph g = graph.scaled(c, sigma);

    const auto& nodes = g.nodes();
    const auto& walls = g.walls();
    const std::size_t n = nodes.size(), m = walls.size();

    double k0 = -0.0;
    for (std::size_t k = 0; k < m; ++k) k0 += weight_of(k) * g.wall_k0(k);

    const Point c2 = g.centroid();
    std::vector<double> b(m), w(m + 1);
    for (std::size_t k = 0; k < m; ++k) {
        // b[k] is the moment of a unit flow along the wall about the centroid, twice the area the
        // wall sweeps. w[k] is the wall's weight over wall_s.
        b[k] = cross(sub(nodes[walls[k].i], c2), sub(nodes[walls[k].j], c2));
        w[k] = weight_of(k) / g.wall_s(k);
    }
    // An extra column, with the single entry -k0 in the torque row and the weight 1/k0, carries
    // the walls' own k0.
    w[m] = 1.0 / k0;

    // V = B W B^T, summed column by column in column order over the nonzero entries only.
    const std::size_t torque_row = n - 1;
    std::vector<double> v(n * n, 0.0);
    std::array<Entry, 3> col;
    for (std::size_t k = 0; k < m; ++k) {
        std::size_t cnt = column(walls[k], b[k], torque_row, col);
        for (std::size_t p = 0; p < cnt; ++p)
            for (std::size_t q = 0; q < cnt; ++q)
                v[col[p].row * n + col[q].row] += col[p].value * w[k] * col[q].value;
    }
    // That extra column adds (-k0)(1/k0)(-k0) = k0 to the torque diagonal.
    v[torque_row * n + torque_row] += -k0 * w[m] * -k0;

    std::vector<double> rhs(n, 0.0);
    rhs[torque_row] = -1.0;
    // x holds one multiplier per kept node plus one for the torque. The flows are -W Bᵀ x, which
    // balance every kept node and together carry a unit torque.
    VARNOK_TRY(std::vector<double> x, linalg::solve_dense(std::move(v), std::move(rhs), n));

    UniformTorsion out;
    out.phi.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        std::size_t cnt = column(walls[k], b[k], torque_row, col);
        double s = 0.0;
        for (std::size_t p = 0; p < cnt; ++p) s += col[p].value * x[col[p].row];
        out.phi[k] = -w[k] * s;
    }
    // eta is the extra column's flow, which reduces to x[torque_row]; the constant is kk = -1/eta.
    const double eta = -w[m] * (-k0 * x[torque_row]);
    if (eta == 0.0 || !std::isfinite(eta))
        return error::singular_system("uniform torsion: degenerate twist (eta ~ 0)");

    const double kk = -1.0 / eta;
    // Back to the original size: a torsion constant goes as length⁴, b as length², and a flow per
    // unit torque as 1/length², so the flow gains sigma². With sigma = 0.5 (a reach of 2), k is 16
    // kk.
    const double s2 = sigma * sigma, s4 = s2 * s2;
    out.k0 = k0 / s4;
    // k1 is the part the cells add beyond k0.
    out.k1 = (kk - k0) / s4;
    out.k = kk / s4;
    out.b_k.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        out.b_k[k] = b[k] / s2;
        out.phi[k] *= s2;
    }
    return out;
}

}  // namespace varnok::thinwall::torsion
