// An EN 1993-1-1 structural steel: elastic-perfectly-plastic, or with a straight
// hardening branch up to (eps_u, f_ud); odd in the strain, no cut-off at eps_u.
#pragma once

#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/material/constitutive.hpp"

namespace varnok::material {

struct StructuralSteel {
    std::vector<double> breaks;  // [-eps_u, -eps_yd, eps_yd, eps_u]
    double f_y = 0.0;
    double gamma_m0 = 1.0;
    double e = 210000.0;
    double f_yd = 0.0;
    double eps_yd = 0.0;
    double f_ud = 0.0;
    double eps_u = 0.05;
    double slope = 0.0;
    bool hardening = false;

    // f_ud = f_yd, eps_u = 0.05, no hardening.
    static Result<StructuralSteel> eurocode(double f_y, double gamma_m0);
    // f_ud = f_u / gamma_m0 reached at eps_u = 15 f_y / E (EN 1993-1-1 3.2.2(1)).
    static Result<StructuralSteel> charpente(double f_y, double f_u, double gamma_m0);
    Result<StructuralSteel> with_hardening(double f_ud, double eps_u) const;

    double stress(double eps) const;
    double tangent(double eps) const;
    std::span<const double> breakpoints() const { return breaks; }
};

static_assert(StressStrainProfile<StructuralSteel>);

}  // namespace varnok::material
