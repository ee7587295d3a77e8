#include "core/rc/ec2/justify.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <map>

#include "core/format.hpp"
#include "core/material/exposure.hpp"
#include "core/parallel.hpp"
#include "core/rc/ec2/service_check.hpp"
#include "core/rc/efforts.hpp"
#include "core/rc/equilibrium.hpp"
#include "core/rc/frame.hpp"
#include "core/rc/interaction.hpp"
#include "core/rc/ultimate.hpp"

namespace varnok::rc::ec2 {

namespace {

using combination::CombinedAction;
using combination::LimitState;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The state with its overstress weighted by a combination's rho.
PrestressState weighted(const PrestressState& state, double rho) {
    PrestressState s = state;
    s.xi_1 = rho * state.xi_1.value_or(1.0);
    return s;
}

// Moments (m_x, m_y) of an analysis-frame effort about the gross centroid.
std::pair<double, double> about_centroid(const EffortTriple& e, const SectionProperties& g) {
    return {e.sy - e.n * g.cy, e.sx - e.n * g.cx};
}

// Everything an ultimate combination reads that depends only on its axial force and
// the tendons' bond weight: the resolved tendons and the diagram, its ratios measured
// from that axial force acting alone at the gross centroid (else from the diagram's
// centre), whatever frame the actions are given in: the frame only says about which
// point their moments are taken. Measured from the frame's origin, a section drawn
// from its corner read 0.30 under an axial force at its centroid.
struct UltimateBasis {
    std::vector<ResolvedTendon> tendons;
    BiaxialDiagram diagram;
};

UltimateBasis ultimate_basis(const ConcreteSection& section, const PrestressState* prestress, double rho, double n,
                             std::uint64_t n_points) {
    UltimateBasis b;
    if (prestress) b.tendons = resolve(section, weighted(*prestress, rho));
    auto d = biaxial_inner(section, n_points, b.tendons, n);
    if (!d.ok()) return b;  // a non-finite N: no diagram, never justified
    b.diagram = std::move(d).value();
    return b;
}

// A key equal for equal values (both zeros alike), usable in an ordered map.
std::uint64_t key_bits(double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); }

// Whether some concrete of a section of several is shortened past its own eps_cu2 at
// its own extreme fibre (its corners, and the bars and tendons within it).
bool concrete_crushed(const ConcreteSection& section, const StrainPlane& plane) {
    const double g = std::hypot(plane.chi_x, plane.chi_y);
    const double s = g > 0.0 ? plane.chi_x / g : 0.0;
    const double c = g > 0.0 ? -plane.chi_y / g : 1.0;
    const PivotLimits lim = pivot_limits(section, s, c, false, true);
    for (const PivotLimits::Reach& r : lim.reach)
        if (past_limit(plane.eps0 - g * (lim.ymax - r.d_top), -r.card->eps_cu2, -1.0)) return true;
    return false;
}

EffortVerdict ultimate_verdict(const ConcreteSection& section, const SectionProperties& gross,
                               const JustifyOptions& options, const EffortTriple& target, const UltimateBasis& basis,
                               bool with_tendons) {
    EffortVerdict v;
    v.ratio = kInf;
    v.delta_m = kInf;
    const double mx = target.sy;
    const double my = target.sx;
    if (basis.diagram.m_x.size() >= 3) {
        v.ratio = basis.diagram.utilization_fixed(mx, my, options.fixer);
        v.delta_m = basis.diagram.delta_m_fixed(mx, my, options.fixer);
    }

    auto sol = solve_plane_inner(section, target, StrainPlane{}, basis.tendons);
    v.equilibrium = sol.ok();
    if (v.equilibrium) {
        const StrainPlane& p = sol.value().plane;
        // The bounded strains: eps_cu2 whatever the concrete law, every bar at its eps_ud;
        // pivot C read at the gross centroid below. Several concretes: each held to its own
        // eps_cu2 at its own extreme fibre, pivot C to the least eps_c2.
        const bool one_concrete = section.regions.empty();
        const StrainLimits limits{one_concrete ? section.material.eps_cu2 : kInf, 0.0, BarLimit::Every, 0.0};
        if (!one_concrete && concrete_crushed(section, p)) v.exceeded.emplace_back("concrete (eps_cu2)");
        const std::span<const ResolvedTendon> tendons =
            with_tendons ? std::span<const ResolvedTendon>(basis.tendons) : std::span<const ResolvedTendon>();
        for (const StrainExcess& e : strain_limits_passed(section, p, tendons, limits))
            v.exceeded.push_back(excess_label(e, "eps_cu2", ""));
        if (options.pivot_c && past_limit(p.at(gross.cx, gross.cy), -least_eps_c2(section), -1.0))
            v.exceeded.emplace_back("pivot-C (centroid strain past eps_c2)");
    }
    const bool strains_hold = options.unbounded || (v.equilibrium && v.exceeded.empty());
    v.justified = v.ratio <= 1.000001 && strains_hold;
    return v;
}

// The crack-width limit of a combination: each bar's card sets one (its limit for the
// combination, else its exposure class, else the coefficient record's), and the
// tightest holds for the section.
double crack_limit(const ConcreteSection& section, const Ec2Params& params, SlsCombination combination) {
    if (section.bars.empty()) return params.w_max;
    double tightest = std::numeric_limits<double>::infinity();
    for (const Bar& bar : section.bars) {
        const material::SteelMaterial& card = bar.steel;
        double limit = params.w_max;
        const auto& leg = !card.fissure_max                                  ? std::optional<double>{}
                          : combination == SlsCombination::QuasiPermanent ? card.fissure_max->quasi_permanent
                                                                          : card.fissure_max->frequent;
        if (leg)
            limit = *leg;
        else if (card.exposure)
            limit = material::exposure_w_max(*card.exposure);
        tightest = std::min(tightest, limit);
    }
    return tightest;
}

// max(ratio, a / limit) for a positive finite limit; a quotient without a number is skipped.
double take_quotient(double ratio, double a, double limit) {
    if (!(limit > 0.0) || std::isinf(limit)) return ratio;
    const double q = a / limit;
    return std::isnan(q) ? ratio : std::max(ratio, q);
}

Result<EffortVerdict> service_verdict(const ConcreteSection& section, const SectionProperties& gross,
                                      const JustifyOptions& options, const CombinedAction& combination,
                                      const EffortTriple& target, const PrestressState* prestress) {
    const auto kind = static_cast<SlsCombination>(combination.limit_state.kind);
    const bool cracked = combination.limit_state.state == LimitState::kElsCracked;
    const Ec2Params& params = options.params;
    auto checked = prestress ? sls_stress_prestressed(section, params, target, kind, cracked,
                                                      weighted(*prestress, combination.rho))
                             : sls_stress(section, params, target, kind, cracked);
    if (!checked.ok()) return checked.error();
    const SlsStressVerdict& s = checked.value();

    EffortVerdict v;
    v.ratio = 0.0;
    v.ratio = take_quotient(v.ratio, s.sigma_c, s.sigma_c_limit);
    v.ratio = take_quotient(v.ratio, s.sigma_c_mean, s.sigma_c_mean_limit);
    v.ratio = take_quotient(v.ratio, s.sigma_s, s.sigma_s_limit);
    bool ok = s.ok;

    if (options.crack && cracked && section.tendons.empty()) {
        const double w_max = crack_limit(section, params, kind);
        VARNOK_TRY(const auto geometry, crack_geometry(section, target));
        const CrackCoefficients k{params.crack_k1, params.crack_k2, params.crack_k3, params.crack_k4};
        const CrackWidth w = crack_width_of(geometry, k, params.kt, w_max);
        v.ratio = take_quotient(v.ratio, w.w_k, w_max);
        ok = ok && w.ok;
    }

    const auto [mx, my] = about_centroid(target, gross);
    const double m = std::hypot(mx, my);
    v.delta_m = std::isfinite(v.ratio) && v.ratio > 0.0 ? m * (1.0 - 1.0 / v.ratio) : v.ratio == 0.0 ? -m : kInf;
    v.equilibrium = std::isfinite(v.ratio) || s.ok;
    v.justified = ok;
    return v;
}

}  // namespace

std::optional<bool> parse_deformation(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w == "bornees" || w == "bounded") return false;
    if (w == "non_bornees" || w == "nonbornees" || w == "unbounded") return true;
    return std::nullopt;
}

std::string unknown_deformation_message(std::string_view word) {
    return fmt::format("unknown deformation mode '{}' (expected 'bornees' or 'non_bornees')", ascii_lower(word));
}

Result<JustificationResult> justify_inner(const ConcreteSection& section,
                                          const combination::Sollicitation& sollicitation,
                                          const JustifyOptions& options, const PrestressState* prestress) {
    VARNOK_TRY(const auto combinations, combination::Sollicitation::combine(sollicitation));
    JustificationResult out;
    out.section = sollicitation.section;
    // An empty set reads as justified with nothing checked.
    if (combinations.empty())
        return error::unsupported(fmt::format(
            "justify: the sollicitation '{}' {}; add actions to justify the section under them", sollicitation.name,
            sollicitation.actions.empty() ? "is an empty action set (it has no actions)"
                                          : "gives no combination of its actions"));

    // A missing grade fails every service combination alike: it is no verdict on any of them.
    if (std::any_of(combinations.begin(), combinations.end(), [](const auto& c) { return !c.limit_state.is_elu(); }))
        VARNOK_CHECK(require_sls_limits(section, "justify", "service compression limit k f_ck"));
    const ResolvedFrame frame = resolve_frame(sollicitation.frame, section);
    const SectionProperties gross = section.properties(false);
    std::vector<EffortTriple> targets;
    targets.reserve(combinations.size());
    for (const auto& c : combinations) targets.push_back(transform_effort(c.effort, frame));

    // One diagram per distinct (N, tendon bond weight) of the ultimate combinations.
    const bool uses_rho = prestress != nullptr;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> key_index;
    std::vector<std::pair<double, double>> keys;  // (N, rho)
    std::vector<std::size_t> basis_of(combinations.size(), 0);
    for (std::size_t i = 0; i < combinations.size(); ++i) {
        if (!combinations[i].limit_state.is_elu()) continue;
        const double rho = uses_rho ? combinations[i].rho : 0.0;
        const auto [it, fresh] = key_index.try_emplace({key_bits(targets[i].n), key_bits(rho)}, keys.size());
        if (fresh) keys.emplace_back(targets[i].n, rho);
        basis_of[i] = it->second;
    }
    if (!keys.empty()) VARNOK_CHECK(check_diagram_points(options.n_points));
    const auto bases = parallel::map_collect<UltimateBasis>(
        keys.size(),
        [&](std::size_t k) {
            return ultimate_basis(section, prestress, keys[k].second, keys[k].first, options.n_points);
        },
        1);

    auto verdicts = parallel::map_collect<std::optional<Result<EffortVerdict>>>(
        combinations.size(),
        [&](std::size_t i) -> std::optional<Result<EffortVerdict>> {
            const CombinedAction& c = combinations[i];
            if (c.limit_state.is_elu())
                return ultimate_verdict(section, gross, options, targets[i], bases[basis_of[i]],
                                        prestress != nullptr);
            return service_verdict(section, gross, options, c, targets[i], prestress);
        },
        1);

    out.verdicts.reserve(combinations.size());
    for (std::size_t i = 0; i < combinations.size(); ++i) {
        Result<EffortVerdict>& r = *verdicts[i];
        EffortVerdict v;
        if (r.ok()) {
            v = std::move(r).value();
        } else {
            v.ratio = kInf;
            v.delta_m = kInf;
            v.reason = r.error().display();
        }
        const CombinedAction& c = combinations[i];
        v.label = c.label;
        v.target = targets[i];
        v.limit_state = c.limit_state;
        v.situation = c.situation;
        out.justified = out.justified && v.justified;
        out.max_ratio = std::isfinite(v.ratio) ? std::max(out.max_ratio, v.ratio) : kInf;
        out.verdicts.push_back(std::move(v));
    }
    return out;
}

ActionTriple prestress_isostatic_action(const ConcreteSection& section, const PrestressState& state) {
    const auto [n, mx, my] = isostatic_action(section, resolve(section, state));
    return {n, mx, my};
}

PrestressDecomposition decompose_total_prestress(const ConcreteSection& section, const PrestressState& state,
                                                 const ActionTriple& total) {
    PrestressDecomposition d;
    d.total = total;
    d.isostatic = prestress_isostatic_action(section, state);
    for (std::size_t i = 0; i < 3; ++i) d.hyperstatic[i] = total[i] - d.isostatic[i];
    return d;
}

Result<std::pair<JustificationResult, PrestressDecomposition>> justify_total_prestress(
    const ConcreteSection& section, const combination::Sollicitation& sollicitation, const PrestressState& state,
    const ActionTriple& total, const JustifyOptions& options) {
    PrestressDecomposition d = decompose_total_prestress(section, state, total);
    combination::Sollicitation with_hyper = sollicitation;
    const ActionTriple& h = d.hyperstatic;
    if (std::any_of(h.begin(), h.end(), [](double c) { return !(c == 0.0); })) {
        // The remainder is a section-frame action; the set gives its actions in its own frame.
        const EffortTriple given =
            effort_in_frame(EffortTriple{h[0], h[2], h[1]}, resolve_frame(sollicitation.frame, section));
        for (const auto& g : combination::Sollicitation::groups(sollicitation)) {
            combination::Action a;
            a.label = "P_hyper";
            a.n = given.n;
            a.m_x = given.sy;
            a.m_y = given.sx;
            a.rho = 0.0;
            a.limit_state = g.limit_state;
            a.pre_weighted = true;
            a.nature = combination::Nature::P;
            a.situation = g.situation;
            with_hyper.actions.push_back(std::move(a));
        }
    }
    VARNOK_TRY(JustificationResult r, justify_inner(section, with_hyper, options, &state));
    return std::pair{std::move(r), d};
}

}  // namespace varnok::rc::ec2
