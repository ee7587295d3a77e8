#include "core/thinwall/member.hpp"

#include <cmath>
#include <vector>

#include "core/linalg/dense.hpp"
#include "core/thinwall/sectorial.hpp"
#include "core/thinwall/shear.hpp"
#include "core/thinwall/torsion.hpp"

namespace varnok::thinwall {

Result<ThinWallResults> member_constants(const WallGraph& graph, const ThinWallResults& section,
                                         const material::Material& reference) {
    const auto& mats = graph.wall_materials();
    if (mats.empty()) return section;
    const auto& nodes = graph.nodes();
    const auto& walls = graph.walls();
    const std::size_t n = nodes.size(), m = walls.size();
    std::vector<double> ek(m, 1.0), gk(m, 1.0);
    bool weighted = false;
    for (std::size_t k = 0; k < m; ++k)
        if (mats[k]) {
            ek[k] = mats[k]->elastic_modulus / reference.elastic_modulus;
            gk[k] = mats[k]->shear_modulus() / reference.shear_modulus();
            weighted |= ek[k] != 1.0 || gk[k] != 1.0;
        }
    if (!weighted) return section;
    VARNOK_TRY(torsion::UniformTorsion ut, torsion::uniform_torsion(graph, gk));

    // Along wall k the warping grows by r ds less the shear strain of the cell flows,
    // K phi / (g_k t) ds: a softer wall lets its cell warp more.
    const AreaMoments am = graph.area_moments();
    const Point pole{am.cx + section.shear_centre.first, am.cy + section.shear_centre.second};
    std::vector<double> c(m), l(m), circ(m);
    for (std::size_t k = 0; k < m; ++k) {
        c[k] = cross(sub(nodes[walls[k].i], pole), sub(nodes[walls[k].j], pole));
        l[k] = graph.wall_length(k);
        circ[k] = ut.k * ut.phi[k] / gk[k];
    }
    std::vector<double> increment(m);
    for (std::size_t k = 0; k < m; ++k) increment[k] = c[k] - circ[k] * graph.wall_s(k);
    const std::vector<double> node_omega = sectorial::node_values(graph, increment);
    const Point o = graph.centroid();
    // omega, the basis (1, x, y) and the thickness at the Gauss points of each wall.
    auto at = [&](std::size_t k, std::size_t g, auto&& f) {
        const Wall& w = walls[k];
        const double s = shear::kGaussU[g] * l[k], u = shear::kGaussU[g];
        const Point a = nodes[w.i], b = nodes[w.j];
        const double basis[3] = {1.0, a.x + (b.x - a.x) * u - o.x, a.y + (b.y - a.y) * u - o.y};
        const double psi = inverse_thickness_integral(w.t_i, w.t_j - w.t_i, l[k], s, is_uniform(w));
        const double omega = node_omega[w.i] + c[k] / l[k] * s - circ[k] * psi;
        f(basis, omega, w.t_i + (w.t_j - w.t_i) * u, shear::kGaussW[g] * l[k]);
    };
    // Principal with the weights E_k t: orthogonal to 1, x and y, so about the weighted
    // centroid and shear centre.
    std::vector<double> normal(9, 0.0), rhs(3, 0.0);
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t g = 0; g < shear::kGaussU.size(); ++g)
            at(k, g, [&](const double* p, double omega, double t, double wt) {
                for (std::size_t r = 0; r < 3; ++r) {
                    rhs[r] += ek[k] * wt * t * p[r] * omega;
                    for (std::size_t q = 0; q < 3; ++q) normal[r * 3 + q] += ek[k] * wt * t * p[r] * p[q];
                }
            });
    VARNOK_TRY(std::vector<double> fit, linalg::solve_dense(std::move(normal), std::move(rhs), 3));

    ThinWallResults out = section;
    out.phi = ut.phi;
    out.k0 = ut.k0;
    out.k1 = ut.k1;
    out.k = ut.k;
    out.i_omega = 0.0;
    out.s_omega = 0.0;
    out.i_omega_k.assign(m, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        double sq = 0.0, lin = 0.0;
        for (std::size_t g = 0; g < shear::kGaussU.size(); ++g)
            at(k, g, [&](const double* p, double omega, double t, double wt) {
                const double d = omega - fit[0] * p[0] - fit[1] * p[1] - fit[2] * p[2];
                sq += wt * t * d * d;
                lin += wt * t * d;
            });
        out.i_omega_k[k] = ek[k] * sq;
        out.s_omega += ek[k] * lin;
    }
    for (double v : out.i_omega_k) out.i_omega += v;
    out.omega.resize(n);
    for (std::size_t v = 0; v < n; ++v)
        out.omega[v] = node_omega[v] - fit[0] - fit[1] * (nodes[v].x - o.x) - fit[2] * (nodes[v].y - o.y);
    if (section.i_omega == 0.0) {
        // A section that does not warp (walls meeting at one point) does not whatever
        // the moduli; what is left here is rounding, which the flows ignore too.
        out.i_omega = 0.0;
        out.s_omega = 0.0;
        out.i_omega_k.assign(m, 0.0);
        out.omega.assign(n, 0.0);
    }
    // Taking a x + b y off omega moves its pole by (b, -a).
    const Point centre{pole.x + fit[2], pole.y - fit[1]};
    out.shear_centre = {centre.x - am.cx, centre.y - am.cy};
    out.ic = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        const double r = cross(sub(nodes[walls[k].i], centre), sub(nodes[walls[k].j], centre)) / l[k];
        out.ic += gk[k] * graph.wall_area(k) * r * r;
    }
    return out;
}

}  // namespace varnok::thinwall
