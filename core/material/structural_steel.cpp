/*
 * Builds an EN 1993-1-1 structural-steel law and evaluates it. elastic_plastic sets the yield
 * point and a flat branch to 0.05. harden replaces the flat branch with a rising one after
 * checking it. The factories validate their inputs before either step, and with_hardening reruns
 * harden on a copy.
 */
#include "core/material/structural_steel.hpp"

#include <cmath>

#include "core/format.hpp"

namespace varnok::material {

namespace {

StructuralSteel elastic_plastic(double f_y, double gamma_m0) {
    StructuralSteel s;
    s.f_y = f_y;
    s.gamma_m0 = gamma_m0;
    s.e = 210000.0;
    s.f_yd = f_y / gamma_m0;
    // For f_y 355 and gamma_m0 1.0: f_yd = 355, eps_yd = 355 / 210000 ≈ 0.00169.
    s.eps_yd = s.f_yd / s.e;
    s.f_ud = s.f_yd;
    s.eps_u = 0.05;
    s.slope = 0.0;
    s.hardening = false;
    s.breaks = {-s.eps_u, -s.eps_yd, s.eps_yd, s.eps_u};
    return s;
}

// A hardening branch from (eps_yd, f_yd) to (eps_u, f_ud); it must rise to the right
// of the yield point, or the slope would be infinite or the law fold back.
Result<StructuralSteel> harden(StructuralSteel s, double f_ud, double eps_u) {
    VARNOK_CHECK(require_positive("structural steel f_ud", f_ud));
    VARNOK_CHECK(require_positive("structural steel eps_u", eps_u));
    // The negated comparisons also refuse NaN.
    if (!(eps_u > s.eps_yd))
        return error::unsupported(fmt::format(
            "structural steel eps_u must exceed eps_yd = {}, got {}", s.eps_yd, eps_u));
    if (!(f_ud >= s.f_yd))
        return error::unsupported(fmt::format(
            "structural steel f_ud must be at least f_yd = {} (a lower one makes the branch fall), got {}", s.f_yd,
            f_ud));
    s.f_ud = f_ud;
    s.eps_u = eps_u;
    // For f_y 355 and f_u 510 through charpente: eps_u = 15 × 355 / 210000 ≈ 0.02536, and slope =
    // 155 / (0.02536 − 0.00169) ≈ 6548.
    s.slope = (f_ud - s.f_yd) / (eps_u - s.eps_yd);
    s.hardening = true;
    s.breaks = {-eps_u, -s.eps_yd, s.eps_yd, eps_u};
    return s;
}

}  // namespace

Result<StructuralSteel> StructuralSteel::eurocode(double f_y, double gamma_m0) {
    VARNOK_CHECK(require_positive("structural steel f_y", f_y));
    VARNOK_CHECK(require_positive("structural steel gamma_m0", gamma_m0));
    return elastic_plastic(f_y, gamma_m0);
}

Result<StructuralSteel> StructuralSteel::charpente(double f_y, double f_u, double gamma_m0) {
    VARNOK_CHECK(require_positive("structural steel f_y", f_y));
    VARNOK_CHECK(require_positive("structural steel f_u", f_u));
    VARNOK_CHECK(require_positive("structural steel gamma_m0", gamma_m0));
    // The rupture strain comes from f_y, not f_yd.
    return harden(elastic_plastic(f_y, gamma_m0), f_u / gamma_m0, 15.0 * f_y / 210000.0);
}

Result<StructuralSteel> StructuralSteel::with_hardening(double f_ud, double eps_u) const {
    // f_yd and eps_yd stay as they are; only the branch past yield changes.
    return harden(*this, f_ud, eps_u);
}

double StructuralSteel::stress(double eps) const { return bilinear_stress(eps, e, eps_yd, f_yd, slope); }

double StructuralSteel::tangent(double eps) const { return bilinear_tangent(eps, e, eps_yd, slope); }

}  // namespace varnok::material
