// What Python cannot reach: the load-case checks against a vanishing torsion
// constant or shear denominator, and results at different thread counts.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <random>

#include "core/fea/solve.hpp"
#include "core/mesh/mesh.hpp"
#include "core/properties/warping.hpp"
#include "core/stress/locate.hpp"
#include "core/stress/stress.hpp"

namespace {

using varnok::stress::check_load;
using varnok::stress::LoadCase;
using varnok::stress::make_constants;

// Turns a Status into "ok" or its error's display text, so each check compares one string.
std::string message(const varnok::Status& s) { return s.ok() ? "ok" : s.error().display(); }

TEST(StressGates, TorsionNeedsATorsionConstant) {
    // The six moments are indexed so that positions 3, 4 and 5 are Ixx, Iyy and Ixy (see the
    // unsymmetric case below); the second argument is J and the third is nu.
    const auto zero_j = make_constants({100, 0, 0, 833, 833, 0}, 0.0, 0.3);
    const auto nan_j = make_constants({100, 0, 0, 833, 833, 0}, std::nan(""), 0.3);
    // J = 1e-10 is refused as well, so the torsion check works to a tolerance, while the shear
    // check below refuses only an exact zero.
    const auto tiny_j = make_constants({100, 0, 0, 833, 833, 0}, 1e-10, 0.3);
    EXPECT_EQ(message(check_load(zero_j, {.mzz = 1.0})), "singular warping system: torsion stress: J ~ 0");
    EXPECT_EQ(message(check_load(nan_j, {.mzz = -2.0})), "singular warping system: torsion stress: J ~ 0");
    EXPECT_EQ(message(check_load(tiny_j, {.mzz = 1.0})), "singular warping system: torsion stress: J ~ 0");
    // A NaN torque counts as asking for J, so it is refused with a zero J.
    EXPECT_EQ(message(check_load(zero_j, {.mzz = std::nan("")})),
              "singular warping system: torsion stress: J ~ 0");
    // A zero torque never asks for J; other actions still work.
    EXPECT_EQ(message(check_load(nan_j, {.n = 1.0, .vx = 2.0, .mxx = 3.0})), "ok");
    // Checked before the shear denominator.
    const auto both = make_constants({100, 0, 0, 0, 0, 0}, 0.0, 0.3);
    // Ixx = Iyy = 0 also makes delta_s zero, so both checks would fail here, and the torsion
    // message wins.
    EXPECT_EQ(message(check_load(both, {.vx = 1.0, .mzz = 1.0})),
              "singular warping system: torsion stress: J ~ 0");
}

TEST(StressGates, ShearNeedsAShearDenominatorExactly) {
    // nu = -1 makes delta_s exactly 0; a denormal-sized one is still accepted.
    const auto zero = make_constants({100, 0, 0, 833, 833, 0}, 1400, -1.0);
    const auto nan = make_constants({100, 0, 0, 833, 833, 0}, 1400, std::nan(""));
    // Ixx Iyy = 1e-320, a denormal, so delta_s = 2e-320, which is small but not zero.
    const auto tiny = make_constants({100, 0, 0, 1e-160, 1e-160, 0}, 1400, 0.0);
    EXPECT_EQ(message(check_load(zero, {.vx = 1.0})), "singular warping system: shear stress: delta_s ~ 0");
    EXPECT_EQ(message(check_load(nan, {.vy = 1.0})), "singular warping system: shear stress: delta_s ~ 0");
    EXPECT_EQ(message(check_load(zero, {.vy = std::nan("")})),
              "singular warping system: shear stress: delta_s ~ 0");
    // With no shear force a zero delta_s is never read, and J = 1400 serves the torque.
    EXPECT_EQ(message(check_load(zero, {.n = 1.0, .mzz = 1.0})), "ok");
    EXPECT_EQ(message(check_load(tiny, {.vx = 1.0})), "ok");
}

TEST(StressConstants, PrincipalAxesOfAnUnsymmetricSection) {
    // Ixx = 3, Iyy = 1, Ixy = 1: moments 2 ± sqrt(2), axis 1 at -22.5 degrees.
    const auto c = make_constants({1, 0, 0, 3, 1, 1}, 1, 0.25);
    // Mean (3 + 1) / 2 = 2, radius sqrt(((3 - 1) / 2)^2 + 1^2) = sqrt(2).
    EXPECT_DOUBLE_EQ(c.i11, 2 + std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(c.i22, 2 - std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(c.phi, -M_PI / 8);
    // 2 * (1 + 0.25) * (3 * 1 - 1^2) = 5.
    EXPECT_DOUBLE_EQ(c.delta_s, 2 * 1.25 * (3 * 1 - 1));
    // Doubly symmetric: axis 1 is x exactly, whatever the rounding of i11.
    EXPECT_EQ(make_constants({1, 0, 0, 0.1 + 0.2, 0.3, 0}, 1, 0).phi, 0.0);
    // With equal moments every axis is principal; phi is still exactly 0.
    EXPECT_EQ(make_constants({1, 0, 0, 5, 5, 0}, 1, 0).phi, 0.0);
}

}  // namespace

namespace {

// The per-node fields and point stresses carry the same bits whether one worker or
// all of them run: each node sums its elements in element order.
TEST(StressRecovery, SameBitsAtAnyThreadCount) {
    using namespace varnok;
    // An I-section 150 wide and 300 deep, with flanges 10 thick and a web from x = 72 to x = 78.
    const mesh::Ring ring{{0, 0}, {150, 0}, {150, 10}, {78, 10}, {78, 290}, {150, 290},
                          {150, 300}, {0, 300}, {0, 290}, {72, 290}, {72, 10}, {0, 10}};
    const std::vector<mesh::PolygonRings> outline{{ring}};
    auto m = mesh::generate_with_seeds(outline, {0.5, 30.0, 200000}, {});
    ASSERT_TRUE(m.ok());
    const auto moments = mesh::area_moments(*m);
    auto solve = fea::assemble_and_solve(*m, moments, 0.3);
    ASSERT_TRUE(solve.ok());
    const auto nodes = properties::centroidal(m->nodes, moments);
    const auto c = stress::make_constants(moments, 1.0e5, 0.3);
    const stress::FieldView f{nodes, m->elements, solve->omega, solve->psi, solve->phi};
    const stress::LoadCase load{.n = 1e4, .vx = 2e3, .vy = 3e4, .mxx = 2e7, .myy = 1e6, .m11 = 3e5,
                                .m22 = -4e5, .mzz = 5e5};
    // A fixed seed gives the same points on every run.
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> ux(0, 150), uy(0, 300);
    std::vector<geometry::Point> points;
    while (points.size() < 2000) {
        const geometry::Point p{ux(rng), uy(rng)};
        // Keeps only points inside the flanges or the web, so every point lies in the material.
        if (p.y < 10 || p.y > 290 || (p.x > 72 && p.x < 78)) points.push_back(p);
    }

    auto run = [&](int threads) {
        // The cap holds only while this lambda runs, so each call measures the thread count it was
        // given.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        return std::make_pair(*stress::nodal_stress(f, c, load),
                              *stress::point_stress(f, stress::ElementLocator(f.nodes, f.elements), c,
                                                    {moments[1], moments[2]}, points, load));
    };
    const auto [one, one_at] = run(1);
    const auto [all, all_at] = run(8);
    // More than 10000 elements, so the comparison runs on a large mesh.
    ASSERT_GT(m->elements.size(), 10000u);
    for (std::size_t i = 0; i < stress::kFieldCount; ++i) {
        ASSERT_EQ(one.fields[i].size(), m->nodes.size());
        // memcmp compares bits, so even NaNs or a signed zero must match exactly, which EXPECT_EQ
        // on doubles would not require.
        EXPECT_EQ(0, std::memcmp(one.fields[i].data(), all.fields[i].data(),
                                 one.fields[i].size() * sizeof(double)))
            << i;
    }
    ASSERT_EQ(one_at.size(), all_at.size());
    EXPECT_EQ(0, std::memcmp(one_at.data(), all_at.data(), one_at.size() * sizeof(stress::PointStress)));
}

}  // namespace
