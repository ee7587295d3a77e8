/*
 * Computes the stress state of a concrete section under a target action. Each public entry first
 * prepares a copy of the section: it switches the concrete law, makes the bars elastic, or applies
 * service moduli and characteristic strands. It then solves, from the zero plane, for the strain
 * plane that carries the target. evaluate reads the bar, tendon and vertex concrete stresses at
 * that plane and integrates the resultants. Prestressed entries resolve their tendons against the
 * prepared copy, and the nonlinear entries also list the ultimate strain limits the plane passes.
 */
#include "core/rc/stress.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/rc/equilibrium.hpp"
#include "core/rc/ultimate.hpp"

namespace varnok::rc {

namespace {

// The least and greatest concrete stress met at ring vertices, each read with the card
// of the concrete there.
struct Extremes {
    // Starting at +inf and -inf lets the first stress read set both bounds; if no vertex yields a
    // card, they stay infinite and evaluate stores them as they are.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    // Scratch list that card_at.around fills for each vertex, kept in the struct so one buffer
    // serves every vertex of every ring passed to add.
    std::vector<const material::ConcreteMaterial*> cards;
    void add(const ConcreteAt& card_at, const Ring& ring, const StrainPlane& p) {
        for (const auto& v : ring) {
            card_at.around(v, cards);
            // Every card listed for the vertex is read, so a vertex shared by two concretes
            // contributes the stress of each at the same strain.
            for (const material::ConcreteMaterial* card : cards) {
                const double s = card->stress(p.at(v.x, v.y));
                lo = std::min(lo, s);
                hi = std::max(hi, s);
            }
        }
    }
};

// Elastic stresses read the bars on their elastic line: no yield plateau, so an
// overloaded service action gives its stress (to compare with the limit) instead of a
// plane the plateau cannot fix.
ConcreteSection with_elastic_bars(ConcreteSection section) {
    for (Bar& bar : section.bars) {
        // Infinite yield strain and strength keep every strain below yield, so the steel law stays
        // on its initial elastic line; the section comes by value, leaving the caller's bars
        // untouched.
        bar.steel.eps_yd = std::numeric_limits<double>::infinity();
        bar.steel.f_yd = std::numeric_limits<double>::infinity();
    }
    return section;
}

Result<StressState> solve_and_evaluate(const ConcreteSection& section, const EffortTriple& target,
                                       std::span<const ResolvedTendon> prestress) {
    // The solve starts from the zero plane; a solver failure is passed straight back and nothing
    // is evaluated.
    VARNOK_TRY(const PlaneSolution sol, solve_plane_inner(section, target, StrainPlane{}, prestress));
    return evaluate(section, sol.plane, prestress);
}

Result<StressState> elastic_prestressed(const ConcreteSection& section, const EffortTriple& target,
                                        const PrestressState& state,
                                        const Reconciliation& reconciliation, double phi,
                                        material::ConcreteLaw law) {
    // The tendons are resolved against the prepared copy, not the given section, so their
    // prestrains come from the same service cards and characteristic strands the plane is solved
    // with.
    const ConcreteSection service = with_elastic_bars(service_section(section, law, reconciliation, phi));
    const auto resolved = resolve(service, state);
    return solve_and_evaluate(service, target, resolved);
}

}  // namespace

StressState evaluate(const ConcreteSection& section, const StrainPlane& plane,
                     std::span<const ResolvedTendon> prestress) {
    StressState out;
    out.plane = plane;
    out.bars.reserve(section.bars.size());
    for (const Bar& bar : section.bars) {
        const double e = plane.at(bar.x, bar.y);
        out.bars.push_back({bar.x, bar.y, e, bar.steel.stress(e, bar.confined)});
    }
    // Tendons pair by index with the resolved prestress only as far as both lists go: the empty
    // span of the non-prestressed entries yields no tendon entries.
    const std::size_t count = std::min(section.tendons.size(), prestress.size());
    out.tendons.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Tendon& t = section.tendons[i];
        const ResolvedTendon& r = prestress[i];
        const double e = plane.at(t.x, t.y) + r.prestrain;
        const double s0 = t.strand.stress(r.prestrain);
        const double s1 = t.strand.stress(e);
        // Only the change of strand stress since prestressing is scaled by rho and xi_1: with s0 =
        // 1000, s1 = 1100, rho = 1 and xi_1 = 0.5, over = 50 and the stress is 1050.
        const double over = (s1 - s0) * r.rho * r.xi_1;
        const double stress = s0 + over;
        out.tendons.push_back({t.x, t.y, e, stress, t.area * stress * t.normal_cosine(), over});
    }
    Extremes ex;
    const ConcreteAt card_at(section);
    ex.add(card_at, section.outer, plane);
    for (const ConcreteRegion& region : section.regions) ex.add(card_at, region.ring, plane);
    out.concrete_stress_min = ex.lo;
    out.concrete_stress_max = ex.hi;
    // The resultants are integrated again at the plane with the same prestress, rather than copied
    // from the target.
    const SectionIntegral s = integrate_prestressed(section, plane, prestress);
    out.actions = EffortTriple{s.n, s.sx, s.sy};
    return out;
}

ConcreteSection with_concrete_law(const ConcreteSection& section, material::ConcreteLaw law) {
    ConcreteSection copy = section;
    const auto set_law = [law](material::ConcreteMaterial& card) {
        card.law = law;
        // The card is refreshed right after its law changes, for the base card and each region
        // card alike.
        card.refresh_breaks();
    };
    set_law(copy.material);
    for (ConcreteRegion& region : copy.regions) set_law(region.material);
    return copy;
}

ConcreteSection service_section(const ConcreteSection& section, material::ConcreteLaw law,
                                const Reconciliation& reconciliation, double phi) {
    ConcreteSection copy = with_concrete_law(section, law);
    // Each card's E_cm passes through reconciliation.modulus with phi after the law is set; each
    // strand is then swapped for characteristic_strand.
    copy.material.e_cm = reconciliation.modulus(copy.material.e_cm, phi);
    for (ConcreteRegion& region : copy.regions)
        region.material.e_cm = reconciliation.modulus(region.material.e_cm, phi);
    for (Tendon& t : copy.tendons) t.strand = characteristic_strand(t.strand);
    return copy;
}

namespace {

Result<StressState> nonlinear_with_limits(const ConcreteSection& section, const EffortTriple& target,
                                          std::span<const ResolvedTendon> prestress) {
    VARNOK_TRY(StressState out, solve_and_evaluate(section, target, prestress));
    // Only the nonlinear entries fill exceeded; the elastic ones leave it empty.
    out.exceeded = ultimate_limits_passed(section, out.plane, prestress);
    return out;
}

}  // namespace

Result<StressState> nonlinear_stress(const ConcreteSection& section, const EffortTriple& target) {
    return nonlinear_with_limits(section, target, {});
}

Result<StressState> nonlinear_stress_prestressed(const ConcreteSection& section,
                                                 const EffortTriple& target,
                                                 const PrestressState& state) {
    const auto resolved = resolve(section, state);
    return nonlinear_with_limits(section, target, resolved);
}

Result<StressState> elastic_cracked_stress(const ConcreteSection& section, const EffortTriple& target) {
    // LinearNoTension drops concrete tension and Linear keeps it; neither of these two entries
    // reduces moduli or carries prestress.
    return solve_and_evaluate(with_elastic_bars(with_concrete_law(section, material::ConcreteLaw::LinearNoTension)),
                              target, {});
}

Result<StressState> elastic_uncracked_stress(const ConcreteSection& section,
                                             const EffortTriple& target) {
    return solve_and_evaluate(with_elastic_bars(with_concrete_law(section, material::ConcreteLaw::Linear)), target,
                              {});
}

Result<StressState> elastic_cracked_stress_prestressed(const ConcreteSection& section,
                                                       const EffortTriple& target,
                                                       const PrestressState& state,
                                                       const Reconciliation& reconciliation,
                                                       double phi) {
    return elastic_prestressed(section, target, state, reconciliation, phi,
                               material::ConcreteLaw::LinearNoTension);
}

Result<StressState> elastic_uncracked_stress_prestressed(const ConcreteSection& section,
                                                         const EffortTriple& target,
                                                         const PrestressState& state,
                                                         const Reconciliation& reconciliation,
                                                         double phi) {
    return elastic_prestressed(section, target, state, reconciliation, phi,
                               material::ConcreteLaw::Linear);
}

}  // namespace varnok::rc
