#include "core/thinwall/warping.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/linalg/dense.hpp"
#include "core/thinwall/quadrature.hpp"
#include "core/thinwall/member.hpp"
#include "core/thinwall/sectorial.hpp"
#include "core/thinwall/torsion.hpp"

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
// warping stresses along the member, S_w the sectorial statical moment, made
// continuous at the nodes (and zero at the free tips) by the shear-flow constants,
// with the cell flows that keep the warping of every closed cell compatible. Its
// moment, the integral of q dw, is T3: dw/ds = r - K phi / t, and the compatible flows
// do no work on the circulation term. Walls of another modulus weight the warping
// stress; the sectorial coordinate is then made principal with the same weights
// (taken orthogonal to 1, x and y, i.e. about the weighted shear centre), so that the
// flows have no resultant force and carry T3 exactly.
Result<std::vector<WallStress>> warping_flow_shear(double t3, const material::Material& reference,
                                                   const WallGraph& graph, const ThinWallResults& results,
                                                   std::size_t count) {
    const double e = reference.elastic_modulus, g = reference.shear_modulus();
    const auto& walls = graph.walls();
    const auto& mats = graph.wall_materials();
    const std::size_t m = walls.size();
    auto none = [&] {
        // A section that does not warp carries no warping stress.
        std::vector<WallStress> out;
        out.reserve(m);
        for (std::size_t k = 0; k < m; ++k)
            out.push_back(sample_wall(k, graph.wall_length(k), count, [](double) { return 0.0; }));
        return out;
    };
    if (results.i_omega == 0.0) return none();

    // Along wall k, w(s) = w_i + beta s - gamma psi(s), psi the integral of ds/t: the
    // circulation term gamma = K phi makes w logarithmic along a tapered cell wall.
    struct Along {
        double l, ti, dt, psi_l, alpha, beta, gamma, ratio, shear;
        bool uniform;
        double t(double s) const { return ti + dt * s / l; }
        double psi(double s) const { return inverse_thickness_integral(ti, dt, l, s, uniform); }
        double omega(double s) const { return alpha + beta * s - gamma * psi(s); }
    };
    std::vector<Along> along(m);
    sectorial::AlongWalls coordinate{std::vector<double>(m), std::vector<double>(m), std::vector<double>(m)};
    std::vector<double> ratio(m);
    for (std::size_t k = 0; k < m; ++k) {
        const Wall& w = walls[k];
        Along& a = along[k];
        a.l = graph.wall_length(k);
        a.ti = w.t_i;
        a.dt = w.t_j - w.t_i;
        a.uniform = is_uniform(w);
        a.psi_l = a.psi(a.l);
        a.ratio = ratio[k] = (!mats.empty() && mats[k]) ? mats[k]->elastic_modulus / e : 1.0;
        a.shear = (!mats.empty() && mats[k]) ? mats[k]->shear_modulus() / g : 1.0;
        // The cell flows shear a softer wall more.
        coordinate.circ[k] = results.k * results.phi[k] / a.shear;
        coordinate.start[k] = results.omega[w.i];
        coordinate.slope[k] = (results.omega[w.j] - results.omega[w.i] + coordinate.circ[k] * a.psi_l) / a.l;
    }
    // Principal again with the same weights, so that the flows have no resultant force
    // to rounding.
    VARNOK_TRY(sectorial::Principal p, sectorial::principal(graph, results.omega, std::move(coordinate), ratio));
    if (p.i_omega == 0.0) return none();
    for (std::size_t k = 0; k < m; ++k) {
        along[k].alpha = p.along.start[k];
        along[k].beta = p.along.slope[k];
        along[k].gamma = p.along.circ[k];
    }
    auto integral = [&](std::size_t k, double from, double to, auto&& f) {
        const Along& a = along[k];
        return along_wall(from, to, a.t(from), a.t(to), [&](double s) { return f(s, a.omega(s), a.t(s)); });
    };

    // The statical moments S(l) that the nodes balance, and the integrals of S/t that
    // close the cells, the last as the integral of w t (psi(l) - psi(s)) by a change of
    // the order of integration.
    const double i_omega = p.i_omega;
    std::vector<double> s(m), cg(m), r(graph.nodes().size() - 1, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        const Along& a = along[k];
        // Compatible cells: the flows' shear strain q / (G_k t) closes round each cell.
        s[k] = a.psi_l / a.shear;
        cg[k] = a.ratio / a.shear * integral(k, 0.0, a.l, [&](double x, double om, double t) {
            return om * t * (a.psi_l - a.psi(x));
        });
        const std::size_t j = walls[k].j;
        if (j != 0)
            r[j - 1] += a.ratio * integral(k, 0.0, a.l, [](double, double om, double t) { return om * t; });
    }
    VARNOK_TRY(std::vector<double> q0, shear::solve_constants(graph.incidence(), s, cg, r));

    const double scale = -t3 / i_omega;
    std::vector<WallStress> out(m);
    for (std::size_t k = 0; k < m; ++k) {
        const Along& a = along[k];
        WallStress& ws = out[k];
        ws.wall = k;
        ws.s.resize(count);
        ws.tau.resize(count);
        // S(s) summed station by station.
        double moment = 0.0, last = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            cancel::poll();
            const double x = static_cast<double>(i) * a.l / static_cast<double>(count - 1);
            moment += a.ratio * integral(k, last, x, [](double, double om, double t) { return om * t; });
            last = x;
            ws.s[i] = x;
            ws.tau[i] = scale * (q0[k] + moment) / a.t(x);
        }
    }
    return out;
}

// Each row divided by its largest coefficient, then, when asked, each unknown scaled by
// the largest coefficient of its column, and the 4 x 4 system solved.
Result<std::vector<double>> solve_rows(const std::array<Row, 4>& rows, bool scale_columns = false) {
    std::vector<double> a(16), rhs(4);
    for (std::size_t r = 0; r < 4; ++r) {
        double big = 0.0;
        for (double v : rows[r].a) big = std::fmax(big, std::fabs(v));
        const double scale = big > 0.0 ? big : 1.0;
        for (std::size_t c = 0; c < 4; ++c) a[r * 4 + c] = rows[r].a[c] / scale;
        rhs[r] = rows[r].rhs / scale;
    }
    std::array<double, 4> column{1.0, 1.0, 1.0, 1.0};
    if (scale_columns)
        for (std::size_t c = 0; c < 4; ++c) {
            double big = 0.0;
            for (std::size_t r = 0; r < 4; ++r) big = std::fmax(big, std::fabs(a[r * 4 + c]));
            if (big > 0.0) column[c] = big;
            for (std::size_t r = 0; r < 4; ++r) a[r * 4 + c] /= column[c];
        }
    VARNOK_TRY(std::vector<double> x, linalg::solve_dense(std::move(a), std::move(rhs), 4));
    for (std::size_t c = 0; c < 4; ++c) x[c] /= column[c];
    return x;
}

// Hyperbolic functions of 0 <= z <= 1 with their leading terms taken out, so that
// nothing cancels as z goes to 0: sinh z / z, sinh(z/2) / (z/2), cosh z - 1,
// (sinh z - z) / z^3 and (cosh z - 1 - z^2/2) / z^4 (the last two by their series).
struct Hyperbolic {
    double ch, sinhc, half_sinhc, c1, s3, q4;
};

Hyperbolic hyperbolic(double z) {
    const double z2 = z * z;
    double s3 = 0.0, q4 = 0.0, term3 = 1.0 / 6.0, term4 = 1.0 / 24.0;
    // Each term is below z^2 / 20 of the one before: a dozen reach rounding at z = 1.
    for (int n = 1; n <= 12 && term3 > 1e-17 * s3; ++n) {
        s3 += term3;
        q4 += term4;
        term3 *= z2 / ((2.0 * n + 2.0) * (2.0 * n + 3.0));
        term4 *= z2 / ((2.0 * n + 3.0) * (2.0 * n + 4.0));
    }
    const double half = z / 2.0;
    Hyperbolic h;
    h.half_sinhc = half == 0.0 ? 1.0 : std::sinh(half) / half;
    h.sinhc = 1.0 + z2 * s3;
    h.c1 = z2 / 2.0 * h.half_sinhc * h.half_sinhc;
    h.ch = 1.0 + h.c1;
    h.s3 = s3;
    h.q4 = q4;
    return h;
}

// The member of Lambda = lambda L <= 1, solved for its state at the left end:
// u = (theta(0), chi'(0) L, chi''(0) L^2, M(0) L / GK), M the torque. With xi = x / L,
// z = Lambda xi and mu = m_z L^2 / GK, the solution theta = C0 + C1 x + k h - m x^2 / (2 GK),
// chi' = C1 + h' - m x / GK (h of cosh and sinh of lambda x) reads
//   theta      = u0 + k u1 (xi + S) + k u2 A + u3 ((1 - k) xi - k S) + mu (k Q - (1 - k) xi^2 / 2),
//   L theta'   = k u1 cosh z + k u2 X + u3 (1 - k - k (cosh z - 1)) + mu (k S - (1 - k) xi),
//   L chi'     = u1 cosh z + u2 X - u3 (cosh z - 1) + mu S,
//   L^2 chi''  = (u1 - u3) Y + u2 cosh z + mu (cosh z - 1),
//   L^3 chi''' = (u2 + mu) Y + Lambda^2 (u1 - u3) cosh z,
// with A = (cosh z - 1) / Lambda^2, X = sinh z / Lambda, Y = Lambda sinh z,
// S = (sinh z - z) / Lambda and Q = (cosh z - 1 - z^2/2) / Lambda^2, all bounded.
Result<WarpingField> solve_short_member(double gk, double ei, double kb, double lam, const MemberLoad& load,
                                        EndCondition left, double l, EndCondition right, std::size_t n) {
    const double big_l = lam * l, mu = load.m_z * l * l / gk;
    struct Terms {
        double xi, ch, c1, a, x, y, s, q;
    };
    auto terms = [&](double xi) {
        const Hyperbolic h = hyperbolic(big_l * xi);
        const double l2 = big_l * big_l, xi3 = xi * xi * xi;
        return Terms{xi,
                     h.ch,
                     h.c1,
                     xi * xi / 2.0 * h.half_sinhc * h.half_sinhc,
                     xi * h.sinhc,
                     l2 * xi * h.sinhc,
                     l2 * xi3 * h.s3,
                     l2 * xi3 * xi * h.q4};
    };
    auto end_rows = [&](EndCondition end, double xi, double torque, bool is_left) {
        const Terms t = terms(xi);
        const Row theta0{{1.0, kb * (xi + t.s), kb * t.a, (1.0 - kb) * xi - kb * t.s},
                         -mu * (kb * t.q - (1.0 - kb) * xi * xi / 2.0)};
        const Row chi1{{0.0, t.ch, t.x, -t.c1}, -mu * t.s};
        const Row chi2{{0.0, t.y, t.ch, -t.y}, -mu * t.c1};
        switch (end) {
            case EndCondition::Clamped: return std::array<Row, 2>{theta0, chi1};
            case EndCondition::Forked: return std::array<Row, 2>{theta0, chi2};
            case EndCondition::Free: break;
        }
        // The torque M(0) - m_z x balances the end torque as on a long member.
        const double m = (is_left ? -torque : torque) + load.m_z * xi * l;
        const Row torque_row{{0.0, 0.0, 0.0, 1.0}, m * l / gk};
        return std::array<Row, 2>{chi2, torque_row};
    };
    const auto lr = end_rows(left, 0.0, load.t_left, true);
    const auto rr = end_rows(right, 1.0, load.t_right, false);
    // The torque reaches the twist of an open member only through warping, its
    // coefficients of order Lambda^2: the columns are scaled to one size.
    VARNOK_TRY(std::vector<double> u, solve_rows({lr[0], lr[1], rr[0], rr[1]}, true));

    const std::size_t count = station_count(n);
    WarpingField f;
    f.a = lam;
    f.k = kb;
    for (auto* v : {&f.x, &f.theta, &f.theta_prime, &f.bimoment, &f.t3, &f.chi_prime}) v->resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        cancel::poll();
        const double xi = static_cast<double>(i) / static_cast<double>(count - 1);
        const Terms t = terms(xi);
        f.x[i] = static_cast<double>(i) * l / static_cast<double>(count - 1);
        f.theta[i] = u[0] + kb * u[1] * (xi + t.s) + kb * u[2] * t.a + u[3] * ((1.0 - kb) * xi - kb * t.s) +
                     mu * (kb * t.q - (1.0 - kb) * xi * xi / 2.0);
        f.theta_prime[i] = (kb * u[1] * t.ch + kb * u[2] * t.x + u[3] * ((1.0 - kb) - kb * t.c1) +
                            mu * (kb * t.s - (1.0 - kb) * xi)) /
                           l;
        f.chi_prime[i] = (u[1] * t.ch + u[2] * t.x - u[3] * t.c1 + mu * t.s) / l;
        f.bimoment[i] = ei * ((u[1] - u[3]) * t.y + u[2] * t.ch + mu * t.c1) / (l * l);
        f.t3[i] = -ei * ((u[2] + mu) * t.y + big_l * big_l * (u[1] - u[3]) * t.ch) / (l * l * l);
    }
    return f;
}

}  // namespace

bool has_closed_part(const ThinWallResults& results) {
    return torsion::has_cells(results.k1, results.k) && results.ic > 0.0;
}

Result<double> benscoter_factor(const ThinWallResults& results) {
    if (!has_closed_part(results)) return 1.0;
    // The mid-line shear strain r (theta' - chi') + K phi chi' / t stores
    // G [(Ic - K1) (theta' - chi')^2 + K1 theta'^2] and the open walls G K0 theta'^2, so
    // theta' - T/GK = k (chi' - T/GK) with k = (Ic - K1) / (Ic + K0). Ic - K1 is the
    // integral of (r - K phi / t)^2 t ds: never negative, zero only where the cells
    // shear exactly as the walls turn (a square box), and it loses its digits there.
    const double excess = results.ic - results.k1;
    const double kb = excess / (results.ic + results.k0);
    if (!std::isfinite(kb) || excess < -kRoundingShare * results.ic)
        return error::singular_system(fmt::format(
            "member warping: degenerate Benscoter reduction (Ic = {} below the cells' K1 = {})", results.ic,
            results.k1));
    return excess <= kRoundingShare * results.ic ? 0.0 : kb;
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
    VARNOK_TRY(ThinWallResults results, member_constants(graph, section, material));
    const double e = material.elastic_modulus;
    const double g = e / (2.0 * (1.0 + material.poissons_ratio));
    const double gk = g * results.k;
    const double i_eff = results.i_omega;
    const double ei = e * i_eff;
    // A section that does not warp (I_w zero: walls meeting at one point, a square box)
    // twists by Saint-Venant torsion alone: no exponential part, one condition per end.
    bool warps = results.i_omega != 0.0;
    if (!positive_finite(gk) || (warps && !positive_finite(ei)))
        return error::singular_system("member warping: non-positive or non-finite G*K or E*I_omega");

    VARNOK_TRY(const double kb, benscoter_factor(results));
    // The cells shear as the walls turn: nothing warps, the limit of a vanishing factor
    // (the warping torque k T and the twist lost to it both go to zero with k).
    if (kb == 0.0) warps = false;
    const double lam = warps ? std::sqrt(gk * kb / ei) : 0.0;
    const double mz = load.m_z, l = length;
    // A member short against its decay length 1/lambda: the exponentials all tend to
    // 1 - lambda x and their combination loses its digits. There the member is solved
    // for its state at the left end in functions that keep their leading terms.
    if (warps && lam * l <= 1.0) {
        VARNOK_TRY(WarpingField f, solve_short_member(gk, ei, kb, lam, load, left, l, right, n));
        f.i_omega_eff = i_eff;
        f.constants = std::move(results);
        return f;
    }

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
    std::array<Row, 4> rows{lr[0], lr[1], rr[0], rr[1]};
    if (!warps) {
        // theta = 0 at a clamped or forked end, the torque at a free one; C2 = C3 = 0.
        const Row c2{{0.0, 0.0, 1.0, 0.0}, 0.0}, c3{{0.0, 0.0, 0.0, 1.0}, 0.0};
        rows = {left == EndCondition::Free ? lr[1] : lr[0], c2, right == EndCondition::Free ? rr[1] : rr[0], c3};
    }
    VARNOK_TRY(std::vector<double> c, solve_rows(rows));

    const std::size_t count = station_count(n);
    WarpingField f;
    f.a = warps ? lam : std::numeric_limits<double>::infinity();
    f.k = kb;
    f.i_omega_eff = i_eff;
    f.constants = std::move(results);
    for (auto* v : {&f.x, &f.theta, &f.theta_prime, &f.bimoment, &f.t3, &f.chi_prime}) v->resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        cancel::poll();
        const double x = static_cast<double>(i) * l / static_cast<double>(count - 1);
        const double e1 = std::exp(-lam * x), e2 = std::exp(-lam * (l - x));
        f.x[i] = x;
        f.theta[i] = c[0] + c[1] * x + kb * (c[2] * e1 + c[3] * e2) - mz * x * x / (2.0 * gk);
        f.theta_prime[i] = c[1] + kb * lam * (-c[2] * e1 + c[3] * e2) - mz * x / gk;
        f.chi_prime[i] = c[1] - lam * c[2] * e1 + lam * c[3] * e2 - mz * x / gk;
        f.bimoment[i] = warps ? ei * (lam * lam * (c[2] * e1 + c[3] * e2) - mz / gk) : 0.0;
        f.t3[i] = ei * lam * lam * lam * (c[2] * e1 - c[3] * e2);
    }
    return f;
}

Result<std::vector<WallStress>> WarpingField::torsion_shear(std::size_t station, const WallGraph& graph,
                                                            std::size_t n_wall, const material::Material& material,
                                                            bool total) const {
    VARNOK_ASSERT(station < x.size(), "warping field station out of range");
    const ThinWallResults& results = constants;
    // The warping shear in equilibrium, plus with the total the Bredt flow of the
    // primary torque GK theta' in the cells (the Saint-Venant stress of an open wall is
    // zero at its mid-fibre).
    VARNOK_TRY(std::vector<WallStress> out,
               warping_flow_shear(t3[station], material, graph, results, station_count(n_wall)));
    if (total && has_closed_part(results)) {
        const double primary = material.shear_modulus() * results.k * theta_prime[station];
        for (WallStress& ws : out) {
            const Wall& w = graph.walls()[ws.wall];
            const double l = graph.wall_length(ws.wall);
            for (std::size_t i = 0; i < ws.s.size(); ++i)
                ws.tau[i] += primary * results.phi[ws.wall] / (w.t_i + (w.t_j - w.t_i) * ws.s[i] / l);
        }
    }
    return out;
}

}  // namespace varnok::thinwall::warping
