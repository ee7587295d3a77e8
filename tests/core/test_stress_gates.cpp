// The load-case checks that no valid solved section can reach from Python: a
// vanishing torsion constant or shear denominator.
#include <gtest/gtest.h>

#include <cmath>

#include "core/stress/stress.hpp"

namespace {

using varnok::stress::check_load;
using varnok::stress::LoadCase;
using varnok::stress::make_constants;

std::string message(const varnok::Status& s) { return s.ok() ? "ok" : s.error().display(); }

TEST(StressGates, TorsionNeedsATorsionConstant) {
    const auto zero_j = make_constants({100, 0, 0, 833, 833, 0}, 0.0, 0.3);
    const auto nan_j = make_constants({100, 0, 0, 833, 833, 0}, std::nan(""), 0.3);
    const auto tiny_j = make_constants({100, 0, 0, 833, 833, 0}, 1e-10, 0.3);
    EXPECT_EQ(message(check_load(zero_j, {.mzz = 1.0})), "singular warping system: torsion stress: J ~ 0");
    EXPECT_EQ(message(check_load(nan_j, {.mzz = -2.0})), "singular warping system: torsion stress: J ~ 0");
    EXPECT_EQ(message(check_load(tiny_j, {.mzz = 1.0})), "singular warping system: torsion stress: J ~ 0");
    EXPECT_EQ(message(check_load(zero_j, {.mzz = std::nan("")})),
              "singular warping system: torsion stress: J ~ 0");
    // A zero torque never asks for J; other actions still work.
    EXPECT_EQ(message(check_load(nan_j, {.n = 1.0, .vx = 2.0, .mxx = 3.0})), "ok");
    // Checked before the shear denominator.
    const auto both = make_constants({100, 0, 0, 0, 0, 0}, 0.0, 0.3);
    EXPECT_EQ(message(check_load(both, {.vx = 1.0, .mzz = 1.0})),
              "singular warping system: torsion stress: J ~ 0");
}

TEST(StressGates, ShearNeedsAShearDenominatorExactly) {
    // nu = -1 makes delta_s exactly 0; a denormal-sized one is still accepted.
    const auto zero = make_constants({100, 0, 0, 833, 833, 0}, 1400, -1.0);
    const auto nan = make_constants({100, 0, 0, 833, 833, 0}, 1400, std::nan(""));
    const auto tiny = make_constants({100, 0, 0, 1e-160, 1e-160, 0}, 1400, 0.0);
    EXPECT_EQ(message(check_load(zero, {.vx = 1.0})), "singular warping system: shear stress: delta_s ~ 0");
    EXPECT_EQ(message(check_load(nan, {.vy = 1.0})), "singular warping system: shear stress: delta_s ~ 0");
    EXPECT_EQ(message(check_load(zero, {.vy = std::nan("")})),
              "singular warping system: shear stress: delta_s ~ 0");
    EXPECT_EQ(message(check_load(zero, {.n = 1.0, .mzz = 1.0})), "ok");
    EXPECT_EQ(message(check_load(tiny, {.vx = 1.0})), "ok");
}

TEST(StressConstants, PrincipalAxesOfAnUnsymmetricSection) {
    // Ixx = 3, Iyy = 1, Ixy = 1: moments 2 ± sqrt(2), axis 1 at -22.5 degrees.
    const auto c = make_constants({1, 0, 0, 3, 1, 1}, 1, 0.25);
    EXPECT_DOUBLE_EQ(c.i11, 2 + std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(c.i22, 2 - std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(c.phi, -M_PI / 8);
    EXPECT_DOUBLE_EQ(c.delta_s, 2 * 1.25 * (3 * 1 - 1));
    // Doubly symmetric: axis 1 is x exactly, whatever the rounding of i11.
    EXPECT_EQ(make_constants({1, 0, 0, 0.1 + 0.2, 0.3, 0}, 1, 0).phi, 0.0);
    EXPECT_EQ(make_constants({1, 0, 0, 5, 5, 0}, 1, 0).phi, 0.0);
}

}  // namespace
