#include "core/thinwall/warping.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/linalg/dense.hpp"
#include "core/thinwall/member.hpp"

namespace varnok::thinwall::warping {

std::string_view display_name(EndCondition end) {
    switch (end) {
        case EndCondition::Clamped: return "Clamped";
        case EndCondition::Free: return "Free";
        case EndCondition::Forked: return "Forked";
    }
    return "";
}

namespace {

struct Row {
    std::array<double, 4> a;
    double rhs;
};

bool positive_finite(double v) { return v > 0.0 && std::isfinite(v); }

// The warping shear: the flow q = -(T3 / I_w) S_w(s) that balances the change of the
// warping stresses along the member, S_w the sectorial statical moment from the free
// tips, made continuous at the nodes by the shear-flow constants, with the cell flows
// that keep the warping of every closed cell compatible. Its moment, the integral of
// q dw, is T3: dw/ds = r - K phi / t, and the compatible flows do no work on the
// circulation term. Walls of another modulus weight the warping stress;
// the sectorial coordinate is then made principal with the same weights (taken
// orthogonal to 1, x and y, i.e. about the weighted shear centre), so that the flows
// have no resultant force and carry T3 exactly.
Result<std::vector<WallStress>> warping_flow_shear(double t3, double e, const WallGraph& graph,
                                                   const ThinWallResults& results, bool cells, std::size_t count) {
    const auto& nodes = graph.nodes();
    const auto& walls = graph.walls();
    const auto& mats = graph.wall_materials();
    const std::size_t m = walls.size();
    // Along a wall that circulates, w carries -K phi times the integral of ds/t: linear
    // between the nodes where the thickness is uniform, and within half the relative
    // taper of it where the taper is below 1e-6 (a thickness rounded in a drawing).
    double phi_max = 0.0;
    for (double p : results.phi) phi_max = std::fmax(phi_max, std::fabs(p));
    for (std::size_t k = 0; cells && k < m; ++k)
        if (std::fabs(walls[k].t_j - walls[k].t_i) > 1e-6 * std::fmax(walls[k].t_i, walls[k].t_j) &&
            std::fabs(results.phi[k]) > 1e-9 * phi_max)
            return error::unsupported(fmt::format(
                "warping shear of a closed cell with open walls: wall {} of the cell is tapered; give the "
                "walls of the cells a uniform thickness",
                k));
    const Point c = graph.centroid();
    std::vector<double> ratio(m, 1.0);
    for (std::size_t k = 0; k < m; ++k)
        if (!mats.empty() && mats[k]) ratio[k] = mats[k]->elastic_modulus / e;

    // Weighted least squares of omega on (1, x, y): each integrand is a cubic along a
    // wall, which the 5-point rule integrates exactly.
    auto along = [&](std::size_t k, double u, auto&& f) {
        const Wall& w = walls[k];
        const Point a = nodes[w.i], b = nodes[w.j];
        const double basis[3] = {1.0, a.x + (b.x - a.x) * u - c.x, a.y + (b.y - a.y) * u - c.y};
        const double omega = results.omega[w.i] + (results.omega[w.j] - results.omega[w.i]) * u;
        f(basis, omega, w.t_i + (w.t_j - w.t_i) * u);
    };
    std::vector<double> normal(9, 0.0), rhs(3, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        const double l = graph.wall_length(k);
        for (std::size_t g = 0; g < shear::kGaussU.size(); ++g)
            along(k, shear::kGaussU[g], [&](const double* p, double omega, double t) {
                const double wt = ratio[k] * shear::kGaussW[g] * l * t;
                for (std::size_t r = 0; r < 3; ++r) {
                    rhs[r] += wt * p[r] * omega;
                    for (std::size_t q = 0; q < 3; ++q) normal[r * 3 + q] += wt * p[r] * p[q];
                }
            });
    }
    VARNOK_TRY(std::vector<double> fit, linalg::solve_dense(std::move(normal), std::move(rhs), 3));
    std::vector<double> omega(nodes.size());
    for (std::size_t v = 0; v < nodes.size(); ++v)
        omega[v] = results.omega[v] - fit[0] - fit[1] * (nodes[v].x - c.x) - fit[2] * (nodes[v].y - c.y);

    std::vector<shear::WallGeometry> geometry(m);
    std::vector<double> c0(m), dc(m);
    double i_omega = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        const Wall& w = walls[k];
        const double l = graph.wall_length(k), wi = omega[w.i], dw = omega[w.j] - omega[w.i];
        geometry[k] = {0.0, 0.0, 0.0, 0.0, w.t_i, w.t_j - w.t_i, l};
        c0[k] = ratio[k] * wi;
        dc[k] = ratio[k] * dw;
        for (std::size_t g = 0; g < shear::kGaussU.size(); ++g) {
            const double u = shear::kGaussU[g], om = wi + dw * u;
            i_omega += ratio[k] * shear::kGaussW[g] * l * om * om * geometry[k].thickness(u * l);
        }
    }
    VARNOK_TRY(std::vector<double> q0, shear::statical_constants(graph, geometry, c0, dc));

    const double scale = -t3 / i_omega;
    std::vector<WallStress> out;
    out.reserve(m);
    for (std::size_t k = 0; k < m; ++k) {
        const shear::WallGeometry& g = geometry[k];
        out.push_back(sample_wall(k, g.l, count, [&](double s) {
            return scale * (q0[k] + shear::open_moment(c0[k], dc[k], g.ti, g.dt, g.l, s)) / g.thickness(s);
        }));
    }
    return out;
}

}  // namespace

bool has_closed_part(const ThinWallResults& results) { return results.k1 > 1e-6 * results.k && results.ic > 0.0; }

bool has_free_tip(const WallGraph& graph) {
    std::vector<std::size_t> degree(graph.nodes().size(), 0);
    for (const Wall& w : graph.walls()) {
        ++degree[w.i];
        ++degree[w.j];
    }
    for (std::size_t d : degree)
        if (d == 1) return true;
    return false;
}

Result<WarpingField> solve_member(const WallGraph& graph, const ThinWallResults& section,
                                  const material::Material& material, const MemberLoad& load, EndCondition left,
                                  double length, EndCondition right, std::size_t n) {
    if (left == EndCondition::Free && right == EndCondition::Free)
        return error::unsupported(fmt::format(
            "member warping needs at least one rotation-restrained end (clamped or forked); {} + {} is a "
            "rigid-body mechanism",
            display_name(left), display_name(right)));

    // A zero, negative or non-finite length would give a singular or NaN field.
    if (!positive_finite(length))
        return error::unsupported(fmt::format("member length must be a finite positive value, got {}", length));
    // A non-finite action fills every field with NaN.
    for (auto [name, value] : {std::pair{"torque", load.t_left}, std::pair{"torque", load.t_right},
                               std::pair{"m_z", load.m_z}})
        if (!std::isfinite(value))
            return error::unsupported(fmt::format("{} must be a finite value, got {}", name, value));

    // An end torque acts at a free end; with both ends restrained it would silently
    // go into the supports.
    const bool free_end = left == EndCondition::Free || right == EndCondition::Free;
    if (!free_end && (load.t_left != 0.0 || load.t_right != 0.0))
        return error::unsupported(fmt::format(
            "torque must be 0 when no end is free ({} + {}): the supports would take it and the member "
            "not twist; give m_z for a torque along the member, got {}",
            display_name(left), display_name(right), load.t_left != 0.0 ? load.t_left : load.t_right));

    // Walls of other materials weight torsion and warping each by their own modulus.
    VARNOK_TRY(const ThinWallResults results, member_constants(graph, section, material));
    const double e = material.elastic_modulus;
    const double g = e / (2.0 * (1.0 + material.poissons_ratio));
    const double gk = g * results.k;
    const double i_eff = results.i_omega;
    const double ei = e * i_eff;
    if (!positive_finite(gk) || !positive_finite(ei))
        return error::singular_system("member warping: non-positive or non-finite G*K or E*I_omega");

    double kb = 1.0;
    if (has_closed_part(results)) {
        kb = 1.0 - results.k / results.ic;
        if (!positive_finite(kb))
            return error::singular_system(
                "member warping: degenerate Benscoter reduction (K >= Ic; section does not warp)");
    }
    const double lam = std::sqrt(gk * kb / ei);
    const double mz = load.m_z, l = length;

    auto end_rows = [&](EndCondition end, double x, double torque, bool is_left) {
        const double e1 = std::exp(-lam * x), e2 = std::exp(-lam * (l - x));
        const Row theta0{{1.0, x, kb * e1, kb * e2}, mz * x * x / (2.0 * gk)};
        const Row chi1{{0.0, 1.0, -lam * e1, lam * e2}, mz * x / gk};
        const Row chi2{{0.0, 0.0, lam * lam * e1, lam * lam * e2}, mz / gk};
        switch (end) {
            case EndCondition::Clamped: return std::array<Row, 2>{theta0, chi1};
            case EndCondition::Forked: return std::array<Row, 2>{theta0, chi2};
            case EndCondition::Free: break;
        }
        // The internal torque GK C1 - m_z x balances the end torque: at a right end it
        // equals the applied torque, at a left end (outward normal -x) its opposite, so
        // that a member and its mirror image twist their free ends alike.
        const Row torque_row{{0.0, gk, 0.0, 0.0}, is_left ? -torque + mz * x : torque + mz * x};
        return std::array<Row, 2>{chi2, torque_row};
    };

    const auto lr = end_rows(left, 0.0, load.t_left, true);
    const auto rr = end_rows(right, l, load.t_right, false);
    const std::array<Row, 4> rows{lr[0], lr[1], rr[0], rr[1]};
    std::vector<double> a(16), rhs(4);
    for (std::size_t r = 0; r < 4; ++r) {
        double big = 0.0;
        for (double v : rows[r].a) big = std::fmax(big, std::fabs(v));
        const double scale = big > 0.0 ? big : 1.0;
        for (std::size_t c = 0; c < 4; ++c) a[r * 4 + c] = rows[r].a[c] / scale;
        rhs[r] = rows[r].rhs / scale;
    }
    VARNOK_TRY(std::vector<double> c, linalg::solve_dense(std::move(a), std::move(rhs), 4));

    const std::size_t count = station_count(n);
    WarpingField f;
    f.a = lam;
    f.k = kb;
    f.i_omega_eff = i_eff;
    for (auto* v : {&f.x, &f.theta, &f.theta_prime, &f.bimoment, &f.t3, &f.chi_prime}) v->resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        cancel::poll();
        const double x = static_cast<double>(i) * l / static_cast<double>(count - 1);
        const double e1 = std::exp(-lam * x), e2 = std::exp(-lam * (l - x));
        f.x[i] = x;
        f.theta[i] = c[0] + c[1] * x + kb * (c[2] * e1 + c[3] * e2) - mz * x * x / (2.0 * gk);
        f.theta_prime[i] = c[1] + kb * lam * (-c[2] * e1 + c[3] * e2) - mz * x / gk;
        f.chi_prime[i] = c[1] - lam * c[2] * e1 + lam * c[3] * e2 - mz * x / gk;
        f.bimoment[i] = ei * (lam * lam * (c[2] * e1 + c[3] * e2) - mz / gk);
        f.t3[i] = ei * lam * lam * lam * (c[2] * e1 - c[3] * e2);
    }
    return f;
}

Result<std::vector<WallStress>> WarpingField::torsion_shear(std::size_t station, const WallGraph& graph,
                                                            const ThinWallResults& results, std::size_t n_wall,
                                                            double e, double nu, bool total) const {
    VARNOK_ASSERT(station < x.size(), "warping field station out of range");
    const double g = e / (2.0 * (1.0 + nu));
    const bool closed = has_closed_part(results);
    if (!closed || has_free_tip(graph)) {
        // Where a wall ends free the flow must vanish, which the kinematic stress
        // below does not: the warping shear in equilibrium, plus with the total the
        // Bredt flow of the primary torque GK theta' in the cells (the Saint-Venant
        // stress of an open wall is zero at its mid-fibre).
        VARNOK_TRY(std::vector<WallStress> out,
                   warping_flow_shear(t3[station], e, graph, results, closed, station_count(n_wall)));
        if (total && closed) {
            const double primary = g * results.k * theta_prime[station];
            for (WallStress& ws : out) {
                const Wall& w = graph.walls()[ws.wall];
                const double l = graph.wall_length(ws.wall);
                for (std::size_t i = 0; i < ws.s.size(); ++i)
                    ws.tau[i] += primary * results.phi[ws.wall] / (w.t_i + (w.t_j - w.t_i) * ws.s[i] / l);
            }
        }
        return out;
    }
    const double chi1 = chi_prime[station], theta1 = theta_prime[station];
    const AreaMoments am = graph.area_moments();
    const Point pole{am.cx + results.shear_centre.first, am.cy + results.shear_centre.second};
    const auto& nodes = graph.nodes();
    const auto& walls = graph.walls();
    const auto& mats = graph.wall_materials();
    const std::size_t count = station_count(n_wall);

    std::vector<WallStress> out;
    out.reserve(walls.size());
    for (std::size_t k = 0; k < walls.size(); ++k) {
        const Wall& w = walls[k];
        const double l = graph.wall_length(k);
        const double r = cross(sub(nodes[w.i], pole), sub(nodes[w.j], pole)) / l;
        const double psi = results.k * results.phi[k];
        const double ratio = (!mats.empty() && mats[k]) ? mats[k]->elastic_modulus / e : 1.0;
        out.push_back(sample_wall(k, l, count, [&](double s) {
            const double t = w.t_i + (w.t_j - w.t_i) * s / l;
            // Signed so that the uniform-torsion far field is the Bredt flow of a
            // positive torque, as in the cross-section shear stress: with the opposite
            // sign of both terms the far field would run against that flow.
            double tau = (psi / t - r) * g * chi1 * ratio;
            if (total) tau += g * r * theta1;
            return tau;
        }));
    }
    return out;
}

}  // namespace varnok::thinwall::warping
