// The equilibrium solvers where Python cannot steer them: the axial root-find on its
// own, a converged start plane, non-finite targets; an empty moment-curvature curve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "core/rc/curvature.hpp"
#include "core/rc/equilibrium.hpp"
#include "core/rc/monomial.hpp"
#include "core/rc/prestress.hpp"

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
              "singular warping system: no uniform strain carries the axial force 1000 at this curvature: it "
              "lies beyond the section's capacity");
}

namespace {

// The axial root-find as a plain bisection: bracket from +-0.05 outwards, then halve
// [lo, hi] keeping f(lo), 200 steps at most, stopping at a width of 1e-14.
double plain_bisection(const rc::ConcreteSection& s, std::span<const rc::ResolvedTendon> ps,
                       double chi_x, double chi_y, double n_t) {
    auto f = [&](double e) { return rc::integrate_prestressed(s, {e, chi_x, chi_y}, ps).n - n_t; };
    double lo = -0.05, hi = 0.05, f_lo = f(lo), f_hi = f(hi);
    while (!(f_lo * f_hi <= 0.0)) {
        lo *= 2.0;
        hi *= 2.0;
        f_lo = f(lo);
        f_hi = f(hi);
    }
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (std::fabs(hi - lo) <= 1e-14) return mid;
        const double f_mid = f(mid);
        if (f_mid == 0.0) return mid;
        if (f_lo * f_mid <= 0.0) {
            hi = mid;
        } else {
            lo = mid;
            f_lo = f_mid;
        }
    }
    return 0.5 * (lo + hi);
}

// The 300 x 500 beam with 3 bars of 20 mm at the bottom, 2 of 12 mm at the top and a
// bonded tendon, under `law`.
rc::ConcreteSection reinforced(ConcreteLaw law, bool hardening) {
    auto s = plain(law);
    const auto steel = varnok::material::SteelMaterial::eurocode(500.0, 1.15, varnok::material::Ductility::B,
                                                                 hardening);
    for (double x : {50.0, 150.0, 250.0}) s.bars.push_back({steel, x, 50.0, 314.159, false});
    for (double x : {50.0, 250.0}) s.bars.push_back({steel, x, 450.0, 113.097, false});
    rc::Tendon t;
    t.strand = varnok::material::StrandMaterial::eurocode(1600.0, 1860.0, 1.15,
                                                          varnok::material::StrandType::Strand,
                                                          varnok::material::StrandLaw::Nonlinear);
    t.x = 150.0;
    t.y = 100.0;
    t.area = 600.0;
    s.tendons.push_back(t);
    return s;
}

}  // namespace

TEST(SolveAxial, SameBitsAsThePlainBisection) {
    // The located root only lets the bisection skip steps whose sign it knows; the
    // strain found must balance the force and be the plain bisection's, bit for bit, on
    // every law.
    for (ConcreteLaw law : {ConcreteLaw::Parabola, ConcreteLaw::Block, ConcreteLaw::Sargin, ConcreteLaw::Bilinear,
                            ConcreteLaw::Linear, ConcreteLaw::LinearNoTension}) {
        for (bool hardening : {false, true}) {
            const auto s = reinforced(law, hardening);
            const auto resolved = rc::resolve(s, rc::PrestressState::uniform(1, 1100.0, 1.0));
            for (std::span<const rc::ResolvedTendon> ps : {std::span<const rc::ResolvedTendon>{},
                                                           std::span<const rc::ResolvedTendon>(resolved)}) {
                for (double kappa : {0.0, 2e-6, 1.5e-5, 4e-5}) {
                    for (double theta : {0.0, 0.7, 3.0}) {
                        for (double n : {-1.5e6, -3e5, 0.0, 2e5}) {
                            const double chi_x = kappa * std::sin(theta), chi_y = -kappa * std::cos(theta);
                            const auto got = rc::solve_axial_inner(s, ps, chi_x, chi_y, n);
                            ASSERT_TRUE(got.ok()) << got.error().display();
                            // The strain found carries the target force (to the
                            // bisection's 1e-14 width times the axial stiffness), but
                            // for the block, whose stress steps from 0 to eta f_cd.
                            if (law != ConcreteLaw::Block)
                                EXPECT_NEAR(rc::integrate_prestressed(s, {*got, chi_x, chi_y}, ps).n, n, 1e-3)
                                    << "law " << int(law) << " kappa " << kappa << " n " << n;
                            EXPECT_EQ(*got, plain_bisection(s, ps, chi_x, chi_y, n))
                                << "law " << int(law) << " hardening " << hardening << " kappa " << kappa
                                << " theta " << theta << " n " << n;
                        }
                    }
                }
            }
        }
    }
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

// The concrete's share integrated apart and the bars added to it give the very bits of
// the whole integral, and a solve handed that share at its start ends where one that
// integrates it does, with the integrals of its own plane.
TEST(SolvePlane, ConcreteShareGivenAtTheStartChangesNoBit) {
    auto s = plain(ConcreteLaw::Parabola);
    const auto steel = varnok::material::SteelMaterial::eurocode(500.0, 1.15, varnok::material::Ductility::B, false);
    const std::vector<varnok::geometry::Point> at = {{50, 50}, {150, 50}, {250, 50}, {50, 450}, {250, 450}};
    s.add_bar_array(at, steel, true, 314.159);
    const rc::StrainPlane start{-0.0005, 1e-6, -4e-6};
    const rc::SectionIntegral whole = rc::integrate_prestressed(s, start, {});
    const rc::SectionIntegral over = rc::integrate_prestressed_over(rc::integrate_concrete(s, start), s, start, {});
    for (auto [a, b] : {std::pair{whole.n, over.n}, {whole.sx, over.sx}, {whole.sy, over.sy}, {whole.k00, over.k00},
                        {whole.k12, over.k12}, {whole.k22, over.k22}})
        EXPECT_EQ(a, b);
    // Moments about the drawing origin: 20 and -80 kN m about the centroid (150, 250).
    const varnok::rc::EffortTriple target{-900e3, -900e3 * 150.0 + 20e6, -900e3 * 250.0 - 80e6};
    const auto cold = rc::solve_plane_inner(s, target, start, {});
    const rc::SectionIntegral concrete = rc::integrate_concrete(s, start);
    const auto warm = rc::solve_plane_inner(s, target, start, {}, 100, &concrete);
    ASSERT_TRUE(cold.ok() && warm.ok());
    EXPECT_GT(cold->iterations, 0u);
    EXPECT_EQ(warm->plane.eps0, cold->plane.eps0);
    EXPECT_EQ(warm->plane.chi_x, cold->plane.chi_x);
    EXPECT_EQ(warm->plane.chi_y, cold->plane.chi_y);
    EXPECT_EQ(warm->concrete.n, rc::integrate_concrete(s, warm->plane).n);
    EXPECT_EQ(warm->concrete.k11, rc::integrate_concrete(s, warm->plane).k11);
    EXPECT_EQ(warm->integral.sy, rc::integrate_prestressed(s, warm->plane, {}).sy);
    EXPECT_EQ(warm->integral.k02, rc::integrate_prestressed(s, warm->plane, {}).k02);
}
