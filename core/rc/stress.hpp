// Stresses of a concrete section under an action: the strain plane, every bar and
// tendon, the extreme concrete stresses and the resultants.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/rc/monomial.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc {

struct BarStress {
    double x = 0.0, y = 0.0, strain = 0.0, stress = 0.0;
};

struct TendonStress {
    double x = 0.0, y = 0.0;
    double strain = 0.0;      // section strain at the tendon plus its prestrain
    double stress = 0.0;
    double force = 0.0;       // area * stress * direction cosine
    double overstress = 0.0;  // the share of the stress due to the section strain
};

struct StressState {
    std::vector<BarStress> bars;        // bar order
    std::vector<TendonStress> tendons;  // only with a prestress
    StrainPlane plane;
    EffortTriple actions;               // (N, Sx, Sy) integrated at `plane`
    double concrete_stress_min = 0.0;   // over the outer and region vertices
    double concrete_stress_max = 0.0;
    // The ultimate strain limits the plane passes (ultimate_limits_passed); filled by
    // the nonlinear stresses only.
    std::vector<std::string> exceeded;
};

// The strain plane of `section` evaluated: bars, tendons (with a prestress),
// vertex concrete stresses and resultants.
StressState evaluate(const ConcreteSection& section, const StrainPlane& plane,
                     std::span<const ResolvedTendon> prestress);

// A copy whose base and region concrete cards use `law`; moduli unchanged.
ConcreteSection with_concrete_law(const ConcreteSection& section, material::ConcreteLaw law);

// A copy whose concrete cards use `law` at their service moduli.
ConcreteSection service_section(const ConcreteSection& section, material::ConcreteLaw law,
                                const Reconciliation& reconciliation, double phi);

// The section's own laws, no prestress: the plane from the zero plane, evaluated. A
// target beyond the ultimate diagram that a plane still carries is returned with the
// limits its plane passes in `exceeded`.
Result<StressState> nonlinear_stress(const ConcreteSection& section, const EffortTriple& target);
// The same with the tendons of `state`.
Result<StressState> nonlinear_stress_prestressed(const ConcreteSection& section,
                                                 const EffortTriple& target,
                                                 const PrestressState& state);

// Linear concrete at E_cm without tension (cracked) or with it (uncracked); the bars on
// their elastic line, without a yield plateau.
Result<StressState> elastic_cracked_stress(const ConcreteSection& section, const EffortTriple& target);
Result<StressState> elastic_uncracked_stress(const ConcreteSection& section,
                                             const EffortTriple& target);

// The same at the service modulus, with the tendons of `state` (on their own law).
Result<StressState> elastic_cracked_stress_prestressed(const ConcreteSection& section,
                                                       const EffortTriple& target,
                                                       const PrestressState& state,
                                                       const Reconciliation& reconciliation,
                                                       double phi);
Result<StressState> elastic_uncracked_stress_prestressed(const ConcreteSection& section,
                                                         const EffortTriple& target,
                                                         const PrestressState& state,
                                                         const Reconciliation& reconciliation,
                                                         double phi);

}  // namespace varnok::rc
