// Stress resultants and tangent stiffness of a concrete section under a strain
// plane, integrated exactly over its rings (no mesh), with bars and tendons.
#pragma once

#include <span>

#include "core/geometry/point.hpp"
#include "core/material/ec2_concrete.hpp"
#include "core/rc/effort.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/ring_kernel.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc {

// Adds `sign` times the integral of the card's law over `ring` to `acc`.
void integrate_ring(std::span<const Point> ring, const StrainPlane& plane, const material::ConcreteMaterial& card,
                    SectionIntegral& acc, double sign);

// Concrete (outer contour, holes, nested regions, the innermost region's law
// governing where regions nest; a hole removes whatever lies in it) and bars.
SectionIntegral integrate(const ConcreteSection& section, const StrainPlane& plane);

// `integrate` plus the tendons: tendon i takes entry i of `prestress` (tendons
// beyond the list, and entries beyond the tendons, are ignored; an empty list
// leaves the tendons out altogether).
SectionIntegral integrate_prestressed(const ConcreteSection& section, const StrainPlane& plane,
                                      std::span<const ResolvedTendon> prestress);

// The concrete's share of `integrate`: every ring, no bar. It depends on the plane
// alone, not on the areas of the bars.
SectionIntegral integrate_concrete(const ConcreteSection& section, const StrainPlane& plane);

// `integrate_prestressed` from `concrete`, the concrete's share already integrated
// at `plane` (integrate_concrete): the same bits, the rings not integrated again.
SectionIntegral integrate_prestressed_over(const SectionIntegral& concrete, const ConcreteSection& section,
                                           const StrainPlane& plane, std::span<const ResolvedTendon> prestress);

// `integrate_prestressed` with every bar and tendon strain held within +-eps_ud of
// its card, the laws' own limits (beyond them the steel adds no stiffness): what
// the plastic interaction diagram may draw from steel whose laws have no cut-off.
SectionIntegral integrate_within_limits(const ConcreteSection& section, const StrainPlane& plane,
                                        std::span<const ResolvedTendon> prestress);

inline EffortTriple efforts_of(const SectionIntegral& s) { return {s.n, s.sx, s.sy}; }

}  // namespace varnok::rc
