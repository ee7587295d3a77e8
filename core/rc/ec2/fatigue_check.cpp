#include "core/rc/ec2/fatigue_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/format.hpp"
#include "core/rc/ec2/service_check.hpp"
#include "core/rc/frame.hpp"
#include "core/rc/stress.hpp"
#include "core/rc/ultimate.hpp"

namespace varnok::rc::ec2 {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

std::optional<FatigueDirection> parse_fatigue_direction(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w == "compression" || w == "compr" || w == "c") return FatigueDirection::Compression;
    if (w == "traction" || w == "tension" || w == "t") return FatigueDirection::Traction;
    if (w == "tous" || w == "both" || w == "all") return FatigueDirection::Both;
    return std::nullopt;
}

std::string unknown_fatigue_direction_message(std::string_view word) {
    return fmt::format("unknown fatigue direction {:?}", ascii_lower(word));
}

Result<FatigueVerdict> fatigue(const ConcreteSection& section, const EffortTriple& effort,
                               const PrestressState* prestress, const Reconciliation& reconciliation,
                               FatigueDirection direction, double phi, std::optional<double> f_ct_limit) {
    const bool compression_leg = direction != FatigueDirection::Traction;
    const bool tension_leg = direction != FatigueDirection::Compression;
    if (compression_leg) VARNOK_CHECK(require_f_ck_at_vertices(section, "fatigue", "compression limit 0.6 f_ck"));
    if (tension_leg && !f_ct_limit)
        VARNOK_CHECK(require_f_ctm_at_vertices(section, "fatigue", "tensile limit 0.7 f_ctm (give f_ct_limit)"));
    auto uncracked = prestress ? elastic_uncracked_stress_prestressed(section, effort, *prestress, reconciliation, phi)
                               : elastic_uncracked_stress(section, effort);
    if (!uncracked.ok()) return uncracked.error();
    // Each concrete is read at its own modulus and held to its own grade.
    const ConcreteAt card_at(section);
    const auto modulus = [&](const material::ConcreteMaterial& card) {
        return prestress ? reconciliation.modulus(card.e_cm, phi) : card.e_cm;
    };
    std::vector<std::pair<Point, const material::ConcreteMaterial*>> vertices;
    std::vector<const material::ConcreteMaterial*> cards;
    const auto add_ring = [&](const Ring& ring) {
        for (const Point& p : ring) {
            card_at.around(p, cards);
            for (const material::ConcreteMaterial* card : cards) vertices.emplace_back(p, card);
        }
    };
    add_ring(section.outer);
    for (const ConcreteRegion& r : section.regions) add_ring(r.ring);
    const auto each_vertex = [&](const auto& visit) {
        for (const auto& [p, card] : vertices) visit(p, *card);
    };
    FatigueVerdict v;
    // EN 1992-1-1 6.8: where the uncracked section's tension passes f_ctm it cracks,
    // and the bars, tendons and compressed concrete carry the cracked section's stresses.
    const StrainPlane& plain = uncracked.value().plane;
    bool cracks = false;
    double worst = -1.0;
    // A leg left out of the verdict whose card has no grade reports its limit as NaN.
    const auto tensile_limit = [&](const material::ConcreteMaterial& card) {
        return f_ct_limit ? *f_ct_limit : card.f_ctm > 0.0 ? 0.7 * card.f_ctm : kNaN;
    };
    const auto compressive_limit = [](const material::ConcreteMaterial& card) {
        return card.f_ck > 0.0 ? 0.6 * card.f_ck : kNaN;
    };
    v.sigma_ct_limit = tensile_limit(section.material);
    each_vertex([&](const Point& p, const material::ConcreteMaterial& card) {
        const double tension = modulus(card) * plain.at(p.x, p.y);
        // Without a grade any tension cracks: the cracked section carries more.
        cracks = cracks || tension > card.f_ctm;
        keep_nearest_limit(std::max(tension, 0.0), tensile_limit(card), worst, v.sigma_ct, v.sigma_ct_limit);
    });
    StressState st = uncracked.value();
    if (cracks) {
        auto cracked = prestress
                           ? elastic_cracked_stress_prestressed(section, effort, *prestress, reconciliation, phi)
                           : elastic_cracked_stress(section, effort);
        if (!cracked.ok()) return cracked.error();
        st = std::move(cracked.value());
    }

    for (const TendonStress& t : st.tendons) v.sigma_p = std::max(v.sigma_p, std::abs(t.stress));
    double p_limit = kInf;
    for (const Tendon& t : section.tendons)
        p_limit = std::min(p_limit, t.strand.sls_stress_limit.value_or(0.8 * t.strand.f_pk));
    v.sigma_p_limit = std::isinf(p_limit) ? 0.0 : p_limit;
    // The compression of the section as it stands; a tensile limit reads the uncracked one.
    worst = -1.0;
    v.sigma_c_limit = compressive_limit(section.material);
    each_vertex([&](const Point& p, const material::ConcreteMaterial& card) {
        const double compression = -modulus(card) * st.plane.at(p.x, p.y);
        keep_nearest_limit(std::max(compression, 0.0), compressive_limit(card), worst, v.sigma_c, v.sigma_c_limit);
    });
    // Each bar against its own card's cap: the bar nearest its cap speaks for all (the
    // most stressed where none has a cap).
    v.sigma_s_limit = kInf;
    worst = -1.0;
    const std::size_t nb = std::min(st.bars.size(), section.bars.size());
    for (std::size_t i = 0; i < nb; ++i) {
        const double stress = std::abs(st.bars[i].stress);
        const double cap = section.bars[i].steel.fatigue_simplifie.value_or(kInf);
        keep_nearest_limit(stress, cap, worst, v.sigma_s, v.sigma_s_limit);
    }

    const bool compression = v.sigma_c <= v.sigma_c_limit;
    const bool traction = v.sigma_ct <= v.sigma_ct_limit;
    const bool concrete = direction == FatigueDirection::Compression ? compression
                          : direction == FatigueDirection::Traction  ? traction
                                                                     : compression && traction;
    v.ok = v.sigma_s <= v.sigma_s_limit && v.sigma_p <= v.sigma_p_limit && concrete;
    return v;
}

Result<CoverZoneVerdict> cover_zone(const ConcreteSection& section, const EffortTriple& effort,
                                    const PrestressState& prestress, const Reconciliation& reconciliation,
                                    double phi, double f_tlim_ze, double f_tlim_hze) {
    auto solved = elastic_uncracked_stress_prestressed(section, effort, prestress, reconciliation, phi);
    if (!solved.ok()) return solved.error();
    const StrainPlane& plane = solved.value().plane;
    // Each point at the service modulus of its own concrete.
    const ConcreteAt card_at(section);

    CoverZoneVerdict v;
    v.f_tlim_ze = f_tlim_ze;
    v.f_tlim_hze = f_tlim_hze;
    v.sigma_t_zone = -kInf;
    v.sigma_t_outside = -kInf;
    std::vector<const material::ConcreteMaterial*> cards;
    const auto take = [&](double x, double y, bool zone) {
        card_at.around(Point{x, y}, cards);
        for (const material::ConcreteMaterial* card : cards) {
            const double s = reconciliation.modulus(card->e_cm, phi) * (plane.eps0 + plane.chi_x * x + plane.chi_y * y);
            if (std::isnan(s)) continue;
            double& worst = zone ? v.sigma_t_zone : v.sigma_t_outside;
            worst = std::max(worst, s);
        }
    };
    const auto near_tendon = [&](double x, double y) {
        for (const Tendon& t : section.tendons)
            if (std::hypot(x - t.x, y - t.y) <= 100.0) return true;
        return false;
    };
    // The stress is affine along an edge within one concrete, so within a run of samples
    // on the same side of the zone and in the same concrete only the run's two ends can
    // hold its largest value. A long edge is read at its ends, around each tendon's 100 mm
    // disc and where it crosses a region's edge (with a margin of samples), which gives
    // the maximum of every run without walking samples whose number grows with the size.
    const auto sample_edge = [&](const Point& a, const Point& b, double steps) {
        const auto at = [&](double j) {
            const double f = j / steps;
            const double x = a.x + f * (b.x - a.x), y = a.y + f * (b.y - a.y);
            take(x, y, near_tendon(x, y));
        };
        const double tendons = static_cast<double>(section.tendons.size());
        if (steps <= 64.0 + 32.0 * tendons) {
            for (double j = 0.0; j < steps; j += 1.0) at(j);
            return;
        }
        at(0.0);
        at(steps - 1.0);
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len2 = dx * dx + dy * dy;
        const double reach = 100.0 + 2.0 * std::sqrt(len2) / steps;  // the disc and two samples
        for (const Tendon& t : section.tendons) {
            // |a + f (b - a) - t| <= reach, solved for the edge fraction f.
            const double px = a.x - t.x, py = a.y - t.y;
            const double mid = -(px * dx + py * dy) / len2;
            const double off2 = (px + mid * dx) * (px + mid * dx) + (py + mid * dy) * (py + mid * dy);
            if (!(off2 <= reach * reach)) continue;
            const double half = std::sqrt((reach * reach - off2) / len2);
            const double lo = std::max(0.0, std::floor((mid - half) * steps) - 2.0);
            const double hi = std::min(steps - 1.0, std::ceil((mid + half) * steps) + 2.0);
            for (double j = lo; j <= hi; j += 1.0) at(j);
        }
        for (const ConcreteRegion& r : section.regions) {
            for (std::size_t k = 0, m = r.ring.size(); k < m; ++k) {
                const Point& c = r.ring[k];
                const Point& d = r.ring[(k + 1) % m];
                // a + f (b - a) = c + g (d - c); parallel edges cross nowhere new.
                const double ex = d.x - c.x, ey = d.y - c.y;
                const double den = dx * ey - dy * ex;
                if (den == 0.0) continue;
                const double f = ((c.x - a.x) * ey - (c.y - a.y) * ex) / den;
                const double g = ((c.x - a.x) * dy - (c.y - a.y) * dx) / den;
                if (!(f >= -1e-9 && f <= 1.0 + 1e-9 && g >= -1e-9 && g <= 1.0 + 1e-9)) continue;
                const double lo = std::max(0.0, std::floor(f * steps) - 2.0);
                const double hi = std::min(steps - 1.0, std::ceil(f * steps) + 2.0);
                for (double j = lo; j <= hi; j += 1.0) at(j);
            }
        }
    };
    // Samples of an edge, counted in doubles: an outline too long for exact sample numbers
    // is refused rather than cast into a size.
    constexpr double kMaxSteps = 4503599627370496.0;  // 2^52
    const auto sample_ring = [&](const Ring& ring) -> Result<void> {
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point& a = ring[i];
            const Point& b = ring[(i + 1) % n];
            const double steps = std::max(1.0, std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 25.0));
            if (!(steps <= kMaxSteps))
                return error::unsupported("cover_zone: an edge of the outline is too long to sample every 25 mm");
            sample_edge(a, b, steps);
        }
        return {};
    };
    VARNOK_CHECK(sample_ring(section.outer));
    for (const Ring& hole : section.holes) VARNOK_CHECK(sample_ring(hole));
    // A tendon and the point 100 mm up the strain gradient from it belong to its zone
    // by construction, whatever the rounding of their distance.
    const double chi = std::hypot(plane.chi_x, plane.chi_y);
    for (const Tendon& t : section.tendons) {
        take(t.x, t.y, true);
        if (chi > 0.0) take(t.x + 100.0 * plane.chi_x / chi, t.y + 100.0 * plane.chi_y / chi, true);
    }
    v.ok = v.sigma_t_outside <= f_tlim_hze + 1e-9 && v.sigma_t_zone <= f_tlim_ze + 1e-9;
    return v;
}

Result<BrittleFailureVerdict> brittle_failure(const ConcreteSection& section, const PrestressState& prestress) {
    const SectionProperties gross = section.properties(false);
    double y_min = kInf, y_max = -kInf;
    for (const Point& p : section.outer) {
        y_min = std::min(y_min, p.y);
        y_max = std::max(y_max, p.y);
    }

    // Forces from the state's tensions, not from the resolved prestrains.
    double p = 0.0, p_e = 0.0, y_p = kInf;
    for (std::size_t k = 0; k < section.tendons.size(); ++k) {
        const Tendon& t = section.tendons[k];
        const double tension = k < prestress.entries.size() ? prestress.entries[k].tension : 0.0;
        const double force = tension * t.area * t.normal_cosine();
        p += force;
        p_e += force * (gross.cy - t.y);
        y_p = std::min(y_p, t.y);
    }
    if (std::isinf(y_p)) y_p = y_min;

    BrittleFailureVerdict v;
    const double below = gross.cy - y_min;
    v.sigma_cp = std::max(0.0, p / gross.area + below * p_e / gross.i_xx);
    // The section cracks where the bottom fibre's own concrete reaches its f_ctm.
    const ConcreteAt card_at(section);
    double f_ctm = kInf;
    std::vector<const material::ConcreteMaterial*> cards;
    for (const Point& q : section.outer) {
        if (q.y != y_min) continue;
        card_at.around(q, cards);
        for (const material::ConcreteMaterial* card : cards) {
            VARNOK_CHECK(require_f_ctm(*card, "brittle_failure", "cracking moment (f_ctm + sigma_cp) I / v"));
            f_ctm = std::min(f_ctm, card->f_ctm);
        }
    }
    v.m_cr = gross.i_xx / below * (f_ctm + v.sigma_cp);

    const auto resolved = resolve(section, prestress);
    auto ultimate = ultimate_bending_inner(section, resolved, 0.0, 0.0);
    if (!ultimate.ok()) return ultimate.error();
    v.m_rd = std::hypot(ultimate.value().m_x, ultimate.value().m_y);

    const double z = 0.9 * (y_max - y_p);
    // Of the weakest steel the section holds: any of its grades laid at that area carries m_cr.
    double f_yk = section.bars.empty() ? 500.0 : kInf;
    for (const Bar& b : section.bars) f_yk = std::min(f_yk, b.steel.f_yk);
    v.a_s_min = z > 0.0 ? v.m_cr / (f_yk * z) : 0.0;
    v.ok = v.m_rd >= v.m_cr;
    return v;
}

}  // namespace varnok::rc::ec2
