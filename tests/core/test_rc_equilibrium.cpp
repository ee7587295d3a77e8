// The equilibrium solvers where Python cannot steer them: the axial root-find on its
// own, a converged start plane, non-finite targets; an empty moment-curvature curve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

#include "core/rc/curvature.hpp"
#include "core/rc/equilibrium.hpp"
#include "core/rc/monomial.hpp"

namespace rc = varnok::rc;
using varnok::material::ConcreteLaw;
using varnok::material::ConcreteMaterial;

namespace {

// 300 x 500 C30/37 with the given law, no bars.
rc::ConcreteSection plain(ConcreteLaw law) {
    rc::ConcreteSection s;
    s.material = ConcreteMaterial::eurocode(30.0, 1.5, 1.0);
    s.material.law = law;
    s.material.refresh_breaks();
    s.outer = {{0, 0}, {300, 0}, {300, 500}, {0, 500}};
    return s;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(SolveAxial, UniformStrainOfALinearSection) {
    // Linear law: N = E_cm A eps0 (centroidal plane terms vanish with chi = 0).
    const auto s = plain(ConcreteLaw::Linear);
    const double n = -1.5e6;
    const auto eps0 = rc::solve_axial_inner(s, {}, 0.0, 0.0, n);
    ASSERT_TRUE(eps0.ok()) << eps0.error().display();
    EXPECT_NEAR(*eps0, n / (s.material.e_cm * 150000.0), 1e-13);
}

TEST(SolveAxial, TensionOnConcreteWithoutTensionCannotBeBracketed) {
    const auto s = plain(ConcreteLaw::Parabola);
    const auto r = rc::solve_axial_inner(s, {}, 0.0, 0.0, 1000.0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "singular warping system: axial root-find: could not bracket the target force");
}

TEST(SolvePlane, AConvergedStartReturnsAtOnce) {
    const auto s = plain(ConcreteLaw::Linear);
    const rc::StrainPlane start{-1e-4, 2e-7, -3e-7};
    const auto at_start = rc::integrate(s, start);
    const auto r = rc::solve_plane_inner(s, rc::efforts_of(at_start), start, {});
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->iterations, 0u);
    EXPECT_EQ(r->plane.eps0, start.eps0);
    EXPECT_EQ(r->reached, rc::efforts_of(at_start));
}

TEST(SolvePlane, LinearSectionConvergesInOneUpdate) {
    // The tangent of a linear law is exact: one Newton step, then the test passes.
    const auto s = plain(ConcreteLaw::Linear);
    const rc::EffortTriple target{-2e5, 3e7, -4e7};
    const auto r = rc::solve_plane_inner(s, target, {}, {});
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->iterations, 1u);
    EXPECT_NEAR(r->reached.n, target.n, 1e-9 * 300 * 500 * 20);
}

TEST(Equilibrium, NonFiniteTargetsAreRejectedBeforeAnyIteration) {
    const auto s = plain(ConcreteLaw::Linear);
    for (double bad : {kNaN, kInf, -kInf}) {
        const auto plane = rc::solve_plane_inner(s, {0.0, bad, 0.0}, {}, {});
        ASSERT_FALSE(plane.ok());
        EXPECT_EQ(plane.error().kind(), varnok::error::Kind::Unsupported);
        EXPECT_NE(plane.error().detail().find("equilibrium target must be finite"), std::string::npos);
        const auto axial = rc::solve_axial_inner(s, {}, 0.0, 0.0, bad);
        ASSERT_FALSE(axial.ok());
        EXPECT_EQ(axial.error().kind(), varnok::error::Kind::Unsupported);
    }
}

TEST(MomentCurvature, MomentAtOfAnEmptyCurveIsZero) {
    EXPECT_EQ(rc::MomentCurvature{}.moment_at(1e-5), 0.0);
}
