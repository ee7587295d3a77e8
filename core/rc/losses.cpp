#include "core/rc/losses.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/cancel.hpp"
#include "core/format.hpp"
#include "core/rc/frame.hpp"
#include "core/rc/stress.hpp"

namespace varnok::rc::losses {

std::optional<Tensioning> parse_tensioning(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w == "pre" || w == "pretension" || w == "pretensioning") return Tensioning::Pretension;
    if (w == "post" || w == "posttension" || w == "post_tension" || w == "posttensioning")
        return Tensioning::PostTension;
    return std::nullopt;
}

std::string unknown_tensioning_message(std::string_view word) {
    return fmt::format("unknown tensioning {:?} (expected 'pretension' or 'posttension')", ascii_lower(word));
}

double PrestressLosses::elastic_shortening_for(Tensioning tensioning, std::uint64_t n_tendons) const {
    if (tensioning == Tensioning::Pretension) return elastic_shortening;
    if (n_tendons == 0) return 0.0;
    const double n = static_cast<double>(n_tendons);
    return elastic_shortening * (n - 1.0) / (2.0 * n);
}

double PrestressLosses::total_with_elastic_shortening(Tensioning tensioning, std::uint64_t n_tendons) const {
    return elastic_shortening_for(tensioning, n_tendons) + total;
}

Result<std::vector<PrestressLosses>> prestress_losses_per_tendon(const ConcreteSection& section,
                                                                 const PrestressState& state,
                                                                 const time::TimeDependent& model,
                                                                 time::RelaxationClass relaxation,
                                                                 const EffortTriple& sustained, double t, double t0,
                                                                 double ts) {
    if (section.tendons.empty()) return error::unsupported("prestress_losses needs at least one tendon");
    // A NaN age slips past every "t <= t0" test and a negative one takes the root of a
    // negative age: either would come back as a loss of NaN or of nothing, not an error.
    for (const auto& [name, age] : {std::pair{"t", t}, std::pair{"t0", t0}, std::pair{"ts", ts}}) {
        if (!std::isfinite(age))
            return error::unsupported(fmt::format("prestress_losses: the age {} must be finite, got {}", name, age));
        if (age < 0.0)
            return error::unsupported(fmt::format("prestress_losses: the age {} must not be negative, got {}", name, age));
    }
    const SectionProperties g = section.properties(false);
    // Each tendon is read with the concrete around it.
    const ConcreteAt card_at(section);
    const double det = g.i_xx * g.i_yy - g.i_xy * g.i_xy;

    // Instantaneous modulus: with phi = 0 every reconciliation gives E_cm.
    const Reconciliation instant{};
    auto under_p = elastic_uncracked_stress_prestressed(section, EffortTriple{}, state, instant, 0.0);
    if (!under_p.ok()) return under_p.error();
    auto under_q = elastic_uncracked_stress_prestressed(section, sustained, state, instant, 0.0);
    if (!under_q.ok()) return under_q.error();
    const StrainPlane& pp = under_p.value().plane;
    const StrainPlane& pq = under_q.value().plane;

    const double phi = time::TimeDependent::creep_coefficient(model, t, t0);
    const double eps_cs = time::TimeDependent::shrinkage(model, t, ts);
    if (!std::isfinite(phi) || !std::isfinite(eps_cs))
        return error::unsupported(
            fmt::format("prestress_losses: the creep coefficient and the shrinkage must be finite, got {} and {}", phi,
                   eps_cs));
    const double hours = std::max(t - t0, 0.0) * 24.0;

    // Eq 5.46 takes A_p as all the tendons at the level considered: the loss of each
    // tendon relieves the concrete at every other one as well. A unit stress lost in
    // tendon i relieves the concrete at tendon j by (A_i / A) K_ji, K_ji = u_j' W u_i with
    // u = (1, dx, dy) and W = diag(1, A I^-1) (K_jj is the 1 + A_c z_cp^2 / I_c of the
    // Eq), so the losses d solve
    //   d_j + alpha_j (1 + 0.8 phi) u_j' W v = numerator_j,  v = sum_i (A_i / A) u_i d_i,
    // which for one tendon, or several at one place, is Eq 5.46 itself. v, the lost
    // force and its moments over A, solves a 3 x 3 system.
    const std::size_t n = section.tendons.size();
    const double aging = 1.0 + 0.8 * phi;
    // W, the section's compliance to a force at (dx, dy) from the centroid.
    std::array<std::array<double, 3>, 3> w{};
    w[0][0] = 1.0;
    if (det > 0.0) {
        w[1][1] = g.area * g.i_xx / det;
        w[2][2] = g.area * g.i_yy / det;
        w[1][2] = w[2][1] = -g.area * g.i_xy / det;
    }
    const auto times_w = [&](const std::array<double, 3>& u) {
        std::array<double, 3> r{};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) r[a] += w[a][b] * u[b];
        return r;
    };
    std::vector<std::array<double, 3>> numerators(n), uw(n);
    std::vector<double> stiffness(n);  // alpha_j (1 + 0.8 phi)
    // S v = r with S = I + sum_i (A_i / A) stiffness_i u_i (u_i' W), one column of r per
    // kind of loss: creep, shrinkage, relaxation.
    std::array<std::array<double, 3>, 3> big_s{};
    std::array<std::array<double, 3>, 3> r{};
    for (int a = 0; a < 3; ++a) big_s[a][a] = 1.0;
    std::vector<PrestressLosses> out(n);
    for (std::size_t j = 0; j < n; ++j) {
        const Tendon& tendon = section.tendons[j];
        const double e_p = tendon.strand.e_p;
        const double e_cm = card_at(Point{tendon.x, tendon.y}).e_cm;
        const double alpha = e_p / e_cm;
        const double sigma_pi = j < state.entries.size() ? state.entries[j].tension : 0.0;
        const double d_pr = time::relaxation_loss(relaxation, sigma_pi, tendon.strand.f_pk, hours);
        const double s_p = -e_cm * (pp.eps0 + pp.chi_x * tendon.x + pp.chi_y * tendon.y);
        const double s_q = -e_cm * (pq.eps0 + pq.chi_x * tendon.x + pq.chi_y * tendon.y);
        out[j].elastic_shortening = alpha * std::max(s_p, 0.0);
        numerators[j] = {alpha * phi * std::max(s_q, 0.0), e_p * eps_cs, 0.8 * d_pr};
        stiffness[j] = alpha * aging;
        const std::array<double, 3> u{1.0, tendon.x - g.cx, tendon.y - g.cy};
        uw[j] = times_w(u);
        const double share = tendon.area / g.area;
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) big_s[a][b] += share * stiffness[j] * u[a] * uw[j][b];
            for (int q = 0; q < 3; ++q) r[a][q] += share * u[a] * numerators[j][q];
        }
    }
    // Gaussian elimination with partial pivoting; S is I plus a positive part.
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int k = c + 1; k < 3; ++k)
            if (std::abs(big_s[k][c]) > std::abs(big_s[pivot][c])) pivot = k;
        std::swap(big_s[c], big_s[pivot]);
        std::swap(r[c], r[pivot]);
        for (int k = c + 1; k < 3; ++k) {
            const double f = big_s[k][c] / big_s[c][c];
            for (int b = c; b < 3; ++b) big_s[k][b] -= f * big_s[c][b];
            for (int q = 0; q < 3; ++q) r[k][q] -= f * r[c][q];
        }
    }
    for (int c = 2; c >= 0; --c) {
        for (int b = c + 1; b < 3; ++b)
            for (int q = 0; q < 3; ++q) r[c][q] -= big_s[c][b] * r[b][q];
        for (int q = 0; q < 3; ++q) r[c][q] /= big_s[c][c];
    }
    for (std::size_t j = 0; j < n; ++j) {
        std::array<double, 3> d{};
        for (int q = 0; q < 3; ++q) {
            double relief = 0.0;
            for (int a = 0; a < 3; ++a) relief += uw[j][a] * r[a][q];
            d[q] = numerators[j][q] - stiffness[j] * relief;
        }
        PrestressLosses& l = out[j];
        l.creep = d[0];
        l.shrinkage = d[1];
        l.relaxation = d[2];
        l.total = l.creep + l.shrinkage + l.relaxation;
    }
    return out;
}

Result<PrestressLosses> prestress_losses(const ConcreteSection& section, const PrestressState& state,
                                         const time::TimeDependent& model, time::RelaxationClass relaxation,
                                         const EffortTriple& sustained, double t, double t0, double ts) {
    auto all = prestress_losses_per_tendon(section, state, model, relaxation, sustained, t, t0, ts);
    if (!all.ok()) return all.error();
    std::size_t governing = 0;
    double largest = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < all.value().size(); ++k) {
        const double tension = k < state.entries.size() ? state.entries[k].tension : 0.0;
        if (tension >= largest) {
            largest = tension;
            governing = k;
        }
    }
    return all.value()[governing];
}

Result<PrestressState> after_losses(const ConcreteSection& section, const PrestressState& state,
                                    const time::TimeDependent& model, time::RelaxationClass relaxation,
                                    const EffortTriple& sustained, double t, double t0, double ts) {
    auto all = prestress_losses_per_tendon(section, state, model, relaxation, sustained, t, t0, ts);
    if (!all.ok()) return all.error();
    PrestressState out = state;
    if (out.entries.size() < section.tendons.size()) out.entries.resize(section.tendons.size());
    for (std::size_t k = 0; k < section.tendons.size(); ++k)
        out.entries[k].tension = std::max(out.entries[k].tension - all.value()[k].total, 0.0);
    return out;
}

Status check_phase_ages(std::uint64_t count) {
    if (count > kMaxPhaseAges)
        return error::unsupported(fmt::format("phase_sequence: ages must hold at most {} ages, got {}", kMaxPhaseAges,
                                              count));
    return {};
}

Result<std::vector<PhaseState>> phase_sequence(const ConcreteSection& section, const PrestressState& state,
                                               const time::TimeDependent& model, time::RelaxationClass relaxation,
                                               const EffortTriple& sustained, std::span<const double> ages,
                                               double t0, double ts) {
    VARNOK_CHECK(check_phase_ages(ages.size()));
    std::vector<PhaseState> out;
    out.reserve(ages.size());
    for (const double age : ages) {
        cancel::poll();
        auto after = after_losses(section, state, model, relaxation, sustained, age, t0, ts);
        if (!after.ok()) return after.error();
        out.push_back({std::move(after).value(), age});
    }
    return out;
}

}  // namespace varnok::rc::losses
