#include "core/rc/ec2/service_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/format.hpp"
#include "core/geometry/geometry.hpp"
#include "core/rc/frame.hpp"
#include "core/rc/stress.hpp"

namespace varnok::rc::ec2 {

std::optional<SlsCombination> parse_sls_combination(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w == "characteristic" || w == "char") return SlsCombination::Characteristic;
    if (w == "frequent" || w == "freq") return SlsCombination::Frequent;
    if (w == "quasi_permanent" || w == "quasi-permanent" || w == "qp") return SlsCombination::QuasiPermanent;
    return std::nullopt;
}

std::string unknown_sls_combination_message(std::string_view word) {
    return fmt::format("unknown SLS combination {:?}", ascii_lower(word));
}

namespace {

// 7.2(5): the card's coefficient for the combination, else its absolute limit, else
// k_sls_steel f_yk; a pile factor caps it.
double steel_limit(const material::SteelMaterial& s, const Ec2Params& params, SlsCombination combination) {
    std::optional<double> coeff;
    switch (combination) {
        case SlsCombination::Characteristic: coeff = s.els_char_coeff; break;
        case SlsCombination::Frequent: coeff = s.els_freq_coeff; break;
        case SlsCombination::QuasiPermanent: coeff = s.els_qp_coeff; break;
    }
    double limit = coeff ? *coeff * s.f_yk : s.sls_stress_limit ? *s.sls_stress_limit : params.k_sls_steel * s.f_yk;
    if (s.section_pieu) limit = std::min(limit, *s.section_pieu * s.f_yk);
    return limit;
}

// 7.2(2), 7.2(3): the card's overrides win; the characteristic one also serves the
// frequent combination.
double concrete_coefficient(const material::ConcreteMaterial& c, const Ec2Params& params,
                            SlsCombination combination) {
    switch (combination) {
        case SlsCombination::Characteristic: return c.sls_char_coeff.value_or(params.k_sls_char);
        case SlsCombination::Frequent: return c.sls_char_coeff.value_or(params.k_sls_freq);
        case SlsCombination::QuasiPermanent: return c.sls_qp_coeff.value_or(params.k_sls_qp);
    }
    return params.k_sls_char;
}

}  // namespace

Result<SlsStressVerdict> sls_stress(const ConcreteSection& section, const Ec2Params& params,
                                    const EffortTriple& effort, SlsCombination combination, bool cracked) {
    auto solved = cracked ? elastic_cracked_stress(section, effort) : elastic_uncracked_stress(section, effort);
    if (!solved.ok()) return solved.error();
    return sls_verdict(section, params, solved.value(), combination);
}

Result<SlsStressVerdict> sls_stress_prestressed(const ConcreteSection& section, const Ec2Params& params,
                                                const EffortTriple& effort, SlsCombination combination,
                                                bool cracked, const PrestressState& state) {
    const Reconciliation at_e_cm{};
    auto solved = cracked ? elastic_cracked_stress_prestressed(section, effort, state, at_e_cm, 0.0)
                          : elastic_uncracked_stress_prestressed(section, effort, state, at_e_cm, 0.0);
    if (!solved.ok()) return solved.error();
    return sls_verdict(section, params, solved.value(), combination);
}

SlsStressVerdict sls_verdict(const ConcreteSection& section, const Ec2Params& params, const StressState& st,
                             SlsCombination combination) {
    SlsStressVerdict v;
    v.sigma_c = std::max(0.0, -st.concrete_stress_min);
    for (const BarStress& b : st.bars) v.sigma_s = std::max(v.sigma_s, b.stress);
    v.sigma_s_limit = section.bars.empty() ? 0.0 : steel_limit(section.bars.front().steel, params, combination);

    const material::ConcreteMaterial& c = section.material;
    if (section.kind.kind == SectionType::Kind::Pile) {
        const double k3 = section.kind.k3, fck_star = section.kind.fck_star;
        v.sigma_c_limit = std::min(0.6 * k3 * fck_star, 0.6 * c.f_ck);
        const SectionProperties gross = section.properties(false);
        const double eps = st.plane.eps0 + st.plane.chi_x * gross.cx + st.plane.chi_y * gross.cy;
        material::ConcreteMaterial linear = c;
        linear.law = material::ConcreteLaw::LinearNoTension;
        linear.refresh_breaks();
        v.sigma_c_mean = std::max(0.0, -linear.stress(eps));
        v.sigma_c_mean_limit = 0.3 * k3 * fck_star;
    } else {
        v.sigma_c_limit = concrete_coefficient(c, params, combination) * c.f_ck;
        v.sigma_c_mean_limit = std::numeric_limits<double>::infinity();
    }
    v.ok = v.sigma_c_mean <= v.sigma_c_mean_limit && v.sigma_c <= v.sigma_c_limit && v.sigma_s_limit >= v.sigma_s;
    return v;
}

Result<std::optional<CrackGeometry>> crack_geometry(const ConcreteSection& section, const EffortTriple& effort) {
    auto solved = elastic_cracked_stress(section, effort);
    if (!solved.ok()) return solved.error();
    const StressState& st = solved.value();

    const std::size_t n = std::min(section.bars.size(), st.bars.size());
    double a_s = 0.0, sigma = -std::numeric_limits<double>::infinity();
    double sum_phi = 0.0, sum_phi2 = 0.0;
    const Bar* first = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(st.bars[i].strain > 0.0)) continue;
        const Bar& b = section.bars[i];
        if (!first) first = &b;
        a_s += b.area;
        sigma = std::max(sigma, st.bars[i].stress);
        const double phi = std::sqrt(4.0 * b.area / std::numbers::pi);
        sum_phi += phi;
        sum_phi2 += phi * phi;
    }
    if (!first || !(a_s > 0.0)) return std::optional<CrackGeometry>{};

    auto built = geometry::Geometry::from_contours({section.outer}, section.holes);
    if (!built.ok()) return built.error();
    const geometry::Geometry& g = built.value();
    const geometry::Bounds box = g.bounds();
    const double h = box.ymax - box.ymin;
    const double cy = section.properties(false).cy;

    CrackGeometry out;
    // 7.3.4(3): the greater and lesser strains at the section's boundaries.
    out.eps_1 = -std::numeric_limits<double>::infinity();
    out.eps_2 = std::numeric_limits<double>::infinity();
    const auto boundary = [&](const Ring& ring) {
        for (const Point& p : ring) {
            const double e = st.plane.eps0 + st.plane.chi_x * p.x + st.plane.chi_y * p.y;
            out.eps_1 = std::max(out.eps_1, e);
            out.eps_2 = std::min(out.eps_2, e);
        }
    };
    boundary(section.outer);
    for (const Ring& hole : section.holes) boundary(hole);
    const bool whole = out.eps_2 > 0.0;

    // The tension bars below and above the gross centroid.
    double a_lo = 0.0, y_lo = 0.0, a_hi = 0.0, y_hi = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(st.bars[i].strain > 0.0)) continue;
        const Bar& b = section.bars[i];
        (b.y <= cy ? a_lo : a_hi) += b.area;
        (b.y <= cy ? y_lo : y_hi) += b.area * b.y;
    }
    // Bent, one face is in tension: the face nearer the bars' centroid. All in
    // tension, each face with bars in its half has its own strip (Figure 7.1(c)).
    const double y_s = (y_lo + y_hi) / a_s;
    const bool bottom = cy > y_s;
    const bool use_lo = whole ? a_lo > 0.0 : bottom;
    const bool use_hi = whole ? a_hi > 0.0 : !bottom;
    out.sigma_s = std::max(0.0, sigma);
    out.a_s = a_s;
    out.d = bottom ? box.ymax - y_s : y_s - box.ymin;
    // 7.3.2(3) without the (h - x) / 3 term, h - d from each face to its own bars.
    const auto strip = [&](double h_minus_d) { return std::max(0.0, std::min(2.5 * h_minus_d, h / 2.0)); };
    double h_c_ef = 0.0, a_c_eff = 0.0;
    if (use_lo) {
        const double depth = strip((whole ? y_lo / a_lo : y_s) - box.ymin);
        h_c_ef = std::max(h_c_ef, depth);
        a_c_eff += g.region_below_y(box.ymin + depth).area;
    }
    if (use_hi) {
        const double depth = strip(box.ymax - (whole ? y_hi / a_hi : y_s));
        h_c_ef = std::max(h_c_ef, depth);
        a_c_eff += g.region_above_y(box.ymax - depth).area;
    }
    out.h_c_ef = h_c_ef;
    out.a_c_eff = a_c_eff;
    // Bars in tension with no concrete around them: a width of 0 would pass what cannot
    // be checked.
    if (!(out.a_c_eff > 0.0))
        return error::unsupported(fmt::format(
            "crack width: the tension bars' centroid lies on or outside the {} face, leaving no effective "
            "tension area",
            whole ? "section's" : bottom ? "bottom" : "top"));
    out.phi_eq = sum_phi > 0.0 ? sum_phi2 / sum_phi : 0.0;  // Eq 7.12
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        if (!(st.bars[i].strain > 0.0)) continue;
        const double y = section.bars[i].y;
        const double below = y - box.ymin, above = box.ymax - y;
        nearest = std::min(nearest, whole ? std::min(below, above) : bottom ? below : above);
    }
    out.cover = std::max(0.0, nearest - out.phi_eq / 2.0);
    out.rho_p_eff = a_s / out.a_c_eff;
    out.e_s = first->steel.e_s;
    out.alpha_e = out.e_s / section.material.e_cm;
    out.f_ct_eff = section.material.f_ctm;
    return std::optional<CrackGeometry>{out};
}

CrackWidth crack_width_of(const std::optional<CrackGeometry>& g, const CrackCoefficients& k, double kt,
                          double w_max) {
    if (!g) return {0.0, 0.0, 0.0, crack_width_ok(0.0, w_max)};
    // 7.3.4(3): `k.k2` in bending, Eq 7.13 where the whole section is in tension.
    CrackCoefficients coefficients = k;
    if (g->eps_2 > 0.0) coefficients.k2 = (g->eps_1 + g->eps_2) / (2.0 * g->eps_1);
    return crack_width(g->sigma_s, g->cover, g->phi_eq, g->rho_p_eff, g->f_ct_eff, g->alpha_e, g->e_s, kt, w_max,
                       coefficients);
}

}  // namespace varnok::rc::ec2
