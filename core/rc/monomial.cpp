/*
 * Sums a section's resultants and tangent stiffness under a strain plane into one SectionIntegral.
 * The concrete is the outer ring at the section's law less its holes, plus each region as its own
 * law minus the law of the region around it, so nested laws telescope to the innermost one. Bars
 * add a point stress and tangent, and tendons add a force blended between their prestress and
 * their total stress. The public entry points differ only in which of these steps run and whether
 * steel strains are clamped to eps_ud.
 */
#include "core/rc/monomial.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/polygon/clipping.hpp"

namespace varnok::rc {

void integrate_ring(std::span<const Point> ring, const StrainPlane& plane, const material::ConcreteMaterial& card,
                    SectionIntegral& acc, double sign) {
    integrate_ring_with(ring, plane, card, card.breakpoints(), acc, sign);
}

namespace {

// The absolute value of the `a` that ring_raw gives for the ring about its first vertex, so
// orientation does not matter; an empty ring gives 0.
double abs_area(std::span<const Point> ring) { return ring.empty() ? 0.0 : std::abs(ring_raw(ring, ring.front()).a); }

// Every vertex of `inner` inside `outer` or on it: a region nested against its
// container's face is held by it.
bool ring_inside(std::span<const Point> inner, std::span<const Point> outer) { return ring_within(inner, outer); }

// The innermost other region holding every vertex of `ring`; -1 for none.
long enclosing_region(const ConcreteSection& s, std::span<const Point> ring, long skip) {
    // An empty ring has no vertex to test, so it lies in no region.
    if (ring.empty()) return -1;
    long best = -1;
    double best_area = 0.0;
    for (std::size_t q = 0; q < s.regions.size(); ++q) {
        if (static_cast<long>(q) == skip) continue;
        const Ring& cand = s.regions[q].ring;
        if (!ring_inside(ring, cand)) continue;
        const double a = abs_area(cand);
        // The smallest enclosing area is the innermost container; because the comparison is
        // strict, equal areas keep the first region in order.
        if (best < 0 || a < best_area) {
            best = static_cast<long>(q);
            best_area = a;
        }
    }
    return best;
}

const material::ConcreteMaterial& card_of(const ConcreteSection& s, long region) {
    // A negative index means no enclosing region, so the section's own material governs.
    return region < 0 ? s.material : s.regions[static_cast<std::size_t>(region)].material;
}

// Region r adds (its law - the law around it) over its ring; where a hole covers
// part of r that difference must go too, or the hole would keep phantom material.
void remove_region_under_hole(const ConcreteSection& s, std::size_t r, long around, const Ring& hole,
                              const StrainPlane& plane, SectionIntegral& acc) {
    const Ring& ring = s.regions[r].ring;
    if (ring.size() < 3 || hole.size() < 3) return;
    const auto& inner = s.regions[r].material;
    const auto& outer = card_of(s, around);
    // Undoes the region's difference over a piece: minus sign times its own law, plus sign times
    // the surrounding law. Called with sign -1, it restores that difference instead.
    auto remove = [&](std::span<const Point> piece, double sign) {
        integrate_ring(piece, plane, inner, acc, -sign);
        integrate_ring(piece, plane, outer, acc, sign);
    };
    // Containment shortcuts avoid the polygon boolean: a hole wholly in the region removes the
    // hole, a region wholly in the hole removes the region, and disjoint boxes remove nothing.
    if (ring_inside(hole, ring)) return remove(hole, 1.0);
    if (ring_inside(ring, hole)) return remove(ring, 1.0);
    if (!boxes_meet(box_of(hole), box_of(ring))) return;
    auto common = polygon::boolean({geometry::Polygon{hole, {}}}, {geometry::Polygon{ring, {}}},
                                   geometry::BoolOp::Intersection);
    if (!common.ok()) return;
    for (const auto& piece : *common) {
        remove(piece.exterior, 1.0);
        // The holes of an intersection piece are not under the hole, so their share is put back
        // with the opposite sign.
        for (const Ring& h : piece.holes) remove(h, -1.0);
    }
}

}  // namespace

namespace {

// A steel strain as its law sees it: unchanged, or held within +-eps_ud.
struct SteelStrain {
    double strain;
    bool beyond;
};

SteelStrain steel_strain(double e, double eps_ud, bool limited) {
    // Example: e = -0.03 with eps_ud = 0.02 and limits on gives -0.02, flagged beyond.
    if (limited && std::abs(e) > eps_ud) return {std::copysign(eps_ud, e), true};
    return {e, false};
}

SectionIntegral concrete_only(const ConcreteSection& s, const StrainPlane& plane) {
    SectionIntegral acc;
    integrate_ring(s.outer, plane, s.material, acc, 1.0);
    for (const Ring& h : s.holes) integrate_ring(h, plane, s.material, acc, -1.0);
    const std::size_t n_regions = s.regions.size();
    for (std::size_t r = 0; r < n_regions; ++r) {
        const Ring& ring = s.regions[r].ring;
        const long around = enclosing_region(s, ring, static_cast<long>(r));
        integrate_ring(ring, plane, s.regions[r].material, acc, 1.0);
        integrate_ring(ring, plane, card_of(s, around), acc, -1.0);
        for (const Ring& h : s.holes) remove_region_under_hole(s, r, around, h, plane, acc);
    }
    return acc;
}

void add_bars(const ConcreteSection& s, const StrainPlane& plane, bool limited, SectionIntegral& acc) {
    for (const Bar& b : s.bars) {
        const auto e = steel_strain(plane.at(b.x, b.y), b.steel.eps_ud, limited);
        // Past the limit, the stress is the clamped strain's value, but no stiffness is added.
        const double t = e.beyond ? 0.0 : b.steel.tangent(e.strain, b.confined);
        acc.add_point(b.x, b.y, b.area, b.steel.stress(e.strain, b.confined), t);
    }
}

SectionIntegral concrete_and_bars(const ConcreteSection& s, const StrainPlane& plane, bool limited) {
    SectionIntegral acc = concrete_only(s, plane);
    add_bars(s, plane, limited, acc);
    return acc;
}

void add_tendons(const ConcreteSection& s, const StrainPlane& plane, std::span<const ResolvedTendon> prestress,
                 bool limited, SectionIntegral& acc) {
    const std::size_t n = std::min(s.tendons.size(), prestress.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Tendon& t = s.tendons[i];
        const ResolvedTendon& p = prestress[i];
        const double c = t.normal_cosine();
        const double s_pre = t.strand.stress(p.prestrain);
        const auto e = steel_strain(p.prestrain + plane.at(t.x, t.y), t.strand.eps_ud, limited);
        const double s_tot = t.strand.stress(e.strain);
        // rho times xi_1 sets how far the force follows the section's strain: share 0 keeps the
        // prestress stress, share 1 the full stress at prestrain plus section strain. Example:
        // s_pre 1000, s_tot 1010, share 0.5 gives 1005 MPa, times area and cosine.
        const double share = p.rho * p.xi_1;
        const double force = (s_pre + share * (s_tot - s_pre)) * t.area * c;
        const double weight = e.beyond ? 0.0 : share * t.strand.tangent(e.strain) * t.area * c;
        acc.n += force;
        acc.sx += force * t.x;
        acc.sy += force * t.y;
        // The force is already added above, so this point carries stiffness only: zero stress and
        // a unit tangent turn its weight into the tangent term.
        acc.add_point(t.x, t.y, weight, 0.0, 1.0);
    }
}

}  // namespace

SectionIntegral integrate(const ConcreteSection& s, const StrainPlane& plane) {
    return concrete_and_bars(s, plane, false);
}

SectionIntegral integrate_prestressed(const ConcreteSection& s, const StrainPlane& plane,
                                      std::span<const ResolvedTendon> prestress) {
    SectionIntegral acc = concrete_and_bars(s, plane, false);
    add_tendons(s, plane, prestress, false, acc);
    return acc;
}

SectionIntegral integrate_concrete(const ConcreteSection& s, const StrainPlane& plane) {
    return concrete_only(s, plane);
}

SectionIntegral integrate_prestressed_over(const SectionIntegral& concrete, const ConcreteSection& s,
                                           const StrainPlane& plane, std::span<const ResolvedTendon> prestress) {
    // Bars and tendons are added without limits, exactly as integrate_prestressed adds them, so
    // the result matches when `concrete` came from integrate_concrete at the same plane.
    SectionIntegral acc = concrete;
    add_bars(s, plane, false, acc);
    add_tendons(s, plane, prestress, false, acc);
    return acc;
}

SectionIntegral integrate_within_limits(const ConcreteSection& s, const StrainPlane& plane,
                                        std::span<const ResolvedTendon> prestress) {
    SectionIntegral acc = concrete_and_bars(s, plane, true);
    add_tendons(s, plane, prestress, true, acc);
    return acc;
}

}  // namespace varnok::rc
