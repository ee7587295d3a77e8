#include "core/rc/ec2/service_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/format.hpp"
#include "core/geometry/geometry.hpp"
#include "core/properties/principal.hpp"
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

namespace {

// The direction across which the crack strips are measured, pointing to the most
// tensioned side. Bent, the lever arm of the internal couple: from the compression
// resultant to that of the tension bars, (S - N p_T) / C by equilibrium, which is
// (m_y, m_x) in pure bending; a strain plane tilted by bars off the axis of bending
// would put its most tensioned fibre at an unreinforced corner. All in tension, the
// plane's gradient; a uniform plane has none, and the section's thinnest direction
// (its least principal second moment) stands in, y where both are equal.
Point crack_direction(const ConcreteSection& section, const StressState& st, const EffortTriple& effort,
                      bool whole, double extent, const std::vector<std::size_t>& tension) {
    if (!whole) {
        double t = 0.0, tx = 0.0, ty = 0.0;
        for (std::size_t i : tension) {
            const double f = st.bars[i].stress * section.bars[i].area;
            t += f;
            tx += f * section.bars[i].x;
            ty += f * section.bars[i].y;
        }
        const double c = t - effort.n;  // the compression resultant's magnitude
        if (t > 0.0 && c > 1e-9 * t) {
            const double ax = effort.sx - effort.n * tx / t, ay = effort.sy - effort.n * ty / t;
            const double len = std::hypot(ax, ay);
            if (len > 1e-9 * (std::abs(effort.sx) + std::abs(effort.sy) + std::abs(effort.n) * extent))
                return {ax / len, ay / len};
        }
    }
    const StrainPlane& p = st.plane;
    const double g = std::hypot(p.chi_x, p.chi_y);
    const double eps = std::max(std::abs(p.eps0), g * extent);
    if (g * extent > 1e-9 * eps) return {p.chi_x / g, p.chi_y / g};
    const SectionProperties gross = section.properties(false);
    // Along the major principal axis: across it the section is thinnest.
    const properties::PrincipalAxes axes = properties::principal_axes(gross.i_xx, gross.i_yy, gross.i_xy);
    if (axes.isotropic) return {0.0, 1.0};
    // The larger component positive, y at a tie (-pi/4).
    const double sign = axes.angle <= -std::numbers::pi / 4.0 ? -1.0 : 1.0;
    return {sign * std::cos(axes.angle), sign * std::sin(axes.angle)};
}

// A face named by its outward direction where it is one of the drawing's own.
std::string_view face_word(Point u) {
    if (u.y == -1.0) return "bottom";
    if (u.y == 1.0) return "top";
    if (u.x == -1.0) return "left";
    if (u.x == 1.0) return "right";
    return "tension";
}

}  // namespace

Result<std::optional<CrackGeometry>> crack_geometry(const ConcreteSection& section, const EffortTriple& effort) {
    auto solved = elastic_cracked_stress(section, effort);
    if (!solved.ok()) return solved.error();
    const StressState& st = solved.value();

    const std::size_t n = std::min(section.bars.size(), st.bars.size());
    std::vector<std::size_t> tension;
    double a_s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(st.bars[i].strain > 0.0)) continue;
        tension.push_back(i);
        a_s += section.bars[i].area;
    }
    if (tension.empty() || !(a_s > 0.0)) return std::optional<CrackGeometry>{};

    auto built = geometry::Geometry::from_contours({section.outer}, section.holes);
    if (!built.ok()) return built.error();
    const geometry::Geometry& g = built.value();
    const geometry::Bounds box = g.bounds();

    CrackGeometry out;
    // 7.3.4(3): the greater and lesser strains at the section's boundaries.
    out.eps_1 = -std::numeric_limits<double>::infinity();
    out.eps_2 = std::numeric_limits<double>::infinity();
    const auto boundary = [&](const Ring& ring) {
        for (const Point& p : ring) {
            const double e = st.plane.at(p.x, p.y);
            out.eps_1 = std::max(out.eps_1, e);
            out.eps_2 = std::min(out.eps_2, e);
        }
    };
    boundary(section.outer);
    for (const Ring& hole : section.holes) boundary(hole);
    const bool whole = out.eps_2 > 0.0;

    // Depths t = u . p across the tension face, whichever way the section is drawn.
    const Point u =
        crack_direction(section, st, effort, whole, std::hypot(box.xmax - box.xmin, box.ymax - box.ymin), tension);
    const auto depth = [&](double x, double y) { return u.x * x + u.y * y; };
    double t_max = -std::numeric_limits<double>::infinity(), t_min = -t_max;
    for (const Point& p : section.outer) {
        t_max = std::max(t_max, depth(p.x, p.y));
        t_min = std::min(t_min, depth(p.x, p.y));
    }
    const double h = t_max - t_min;
    const SectionProperties gross = section.properties(false);
    const double t_c = depth(gross.cx, gross.cy);

    // Bent, one face is in tension: the most tensioned. All in tension, each face with
    // tension bars in its half of the depth has its own strip (Figure 7.1(c)).
    double a_lo = 0.0, t_lo = 0.0, a_hi = 0.0, t_hi = 0.0;
    for (std::size_t i : tension) {
        const Bar& b = section.bars[i];
        const double t = depth(b.x, b.y);
        (whole && t <= t_c ? a_lo : a_hi) += b.area;
        (whole && t <= t_c ? t_lo : t_hi) += b.area * t;
    }
    const double t_s = (t_lo + t_hi) / a_s;
    out.d = t_s - t_min;
    // 7.3.2(3) without the (h - x) / 3 term, h - d from each face to its own bars.
    const auto strip = [&](double h_minus_d) { return h_minus_d > 1e-9 * h ? std::min(2.5 * h_minus_d, h / 2.0) : 0.0; };
    // Within the strips: t at least `hi_from`, or at most `lo_to`.
    double hi_from = std::numeric_limits<double>::infinity(), lo_to = -hi_from;
    double h_c_ef = 0.0, a_c_eff = 0.0;
    if (a_hi > 0.0) {
        const double ef = strip(t_max - t_hi / a_hi);
        h_c_ef = std::max(h_c_ef, ef);
        hi_from = t_max - ef;
        a_c_eff += g.region_beyond(u, hi_from).area;
    }
    if (a_lo > 0.0) {
        const double ef = strip(t_lo / a_lo - t_min);
        h_c_ef = std::max(h_c_ef, ef);
        lo_to = t_min + ef;
        a_c_eff += g.region_beyond(Point{-u.x, -u.y}, -lo_to).area;
    }
    out.h_c_ef = h_c_ef;
    out.a_c_eff = a_c_eff;
    // Bars in tension with no concrete around them: a width of 0 would pass what cannot
    // be checked.
    if (!(out.a_c_eff > 0.0))
        return error::unsupported(fmt::format(
            "crack width: the tension bars' centroid lies on or outside the {} face, leaving no effective "
            "tension area",
            whole ? "section's" : face_word(u)));

    // 7.3.2(3): the bars within the effective area; all the tension bars where none
    // lies there (a face with no steel of its own, which the far bars barely hold).
    const double slack = 1e-9 * h;
    std::vector<std::size_t> held;
    for (std::size_t i : tension) {
        const double t = depth(section.bars[i].x, section.bars[i].y);
        if (t >= hi_from - slack || t <= lo_to + slack) held.push_back(i);
    }
    if (held.empty()) held = tension;
    double sigma = 0.0, sum_phi = 0.0, sum_phi2 = 0.0, nearest = std::numeric_limits<double>::infinity();
    out.a_s = 0.0;
    for (std::size_t i : held) {
        const Bar& b = section.bars[i];
        out.a_s += b.area;
        sigma = std::max(sigma, st.bars[i].stress);
        const double phi = std::sqrt(4.0 * b.area / std::numbers::pi);
        sum_phi += phi;
        sum_phi2 += phi * phi;
        const double t = depth(b.x, b.y);
        nearest = std::min(nearest, whole ? std::min(t_max - t, t - t_min) : t_max - t);
    }
    out.sigma_s = sigma;
    out.phi_eq = sum_phi > 0.0 ? sum_phi2 / sum_phi : 0.0;  // Eq 7.12
    out.cover = std::max(0.0, nearest - out.phi_eq / 2.0);
    out.rho_p_eff = out.a_s / out.a_c_eff;
    out.e_s = section.bars[held.front()].steel.e_s;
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
