// Ultimate bending of a concrete section by the EN 1992 pivot method: the strain
// plane turns about pivot B (concrete at eps_cu), A (steel at eps_ud) or C (eps_c at
// a fixed depth), whichever governs, for one neutral-axis direction and axial force.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "core/error.hpp"
#include "core/rc/monomial.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc {

enum class Pivot : std::uint8_t { A = 0, B = 1, C = 2 };

struct UltimateResult {
    // Neutral-axis depth below the most compressed fibre (mm); +inf for a plane
    // without curvature.
    double d_n = 0.0;
    // d_n / d, d the effective depth; NaN when d <= 0.
    double k_u = 0.0;
    double n = 0.0;
    // Sy and Sx of the final plane about the section origin (the Python order).
    double m_x = 0.0;
    double m_y = 0.0;
    StrainPlane plane;
    Pivot pivot = Pivot::B;
};

// The concrete strain pair (eps_c, eps_cu) of the pivot diagram, positive magnitudes:
// from the base card's law, or (eps_c2, eps_c2) for a caisson when `caisson_kind`.
std::pair<double, double> pivot_strains(const ConcreteSection& section, bool caisson_kind);

// theta turns the section so that the compressed side lies towards the largest
// y' = y cos(theta) - x sin(theta); `prestress` empty leaves the tendons out (they
// still count for the depths). Fails for a section without depth in that direction
// ("zero-depth section"), an axial force no pivot plane reaches, or a non-finite
// theta or n.
Result<UltimateResult> ultimate_bending_inner(const ConcreteSection& section,
                                              std::span<const ResolvedTendon> prestress, double theta,
                                              double n);

// The strain of the ultimate plane at the gross centroid against eps_c2.
struct Pivot3Verdict {
    double eps_centroid = 0.0;
    double eps_limit = 0.0;
    bool ok = false;
};

Pivot3Verdict pivot3_verdict(const ConcreteSection& section, const UltimateResult& ultimate);

}  // namespace varnok::rc
