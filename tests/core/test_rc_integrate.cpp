// The ring integrator and the section resultants against closed forms, where the
// engine is reached without Python: signs, orientation, concave rings, nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/material/ec2_concrete.hpp"
#include "core/rc/monomial.hpp"

using namespace varnok;
using namespace varnok::rc;
using material::ConcreteLaw;
using material::ConcreteMaterial;

namespace {

ConcreteMaterial card(double f_ck, ConcreteLaw law = ConcreteLaw::Parabola) {
    return *ConcreteMaterial::eurocode_checked(f_ck, 1.5, 1.0, law);
}

Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

SectionIntegral ring_integral(const Ring& ring, const StrainPlane& p, const ConcreteMaterial& c, double sign = 1.0) {
    SectionIntegral acc;
    integrate_ring(ring, p, c, acc, sign);
    return acc;
}

void expect_close(const SectionIntegral& a, const SectionIntegral& b, double rel = 1e-12) {
    const double an[9] = {a.k00, a.k01, a.k02, a.k11, a.k12, a.k22, a.n, a.sx, a.sy};
    const double bn[9] = {b.k00, b.k01, b.k02, b.k11, b.k12, b.k22, b.n, b.sx, b.sy};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(an[i], bn[i], rel * (std::abs(bn[i]) + 1.0)) << "component " << i;
}

}  // namespace

// Linear law sigma = E eps over the 300 x 500 rectangle: n = E (eps0 A + chi_x Sx + chi_y Sy)
// and sx, sy with the rectangle's moments about the origin (b^3 h / 3, b^2 h^2 / 4, ...).
TEST(RingIntegral, LinearLawMatchesRectangleMoments) {
    const auto c = card(30.0, ConcreteLaw::Linear);
    const StrainPlane p{-1e-4, 2e-6, -3e-6};
    const double a = 150000.0, sx = 2.25e7, sy = 3.75e7, ixx = 1.25e10, iyy = 4.5e9, ixy = 5.625e9;
    const auto r = ring_integral(rect(0, 0, 300, 500), p, c);
    const double e = c.e_cm;
    EXPECT_NEAR(r.n, e * (p.eps0 * a + p.chi_x * sx + p.chi_y * sy), 1e-9 * e * a * 1e-4);
    EXPECT_NEAR(r.sx, e * (p.eps0 * sx + p.chi_x * iyy + p.chi_y * ixy), 1e-6 * e);
    EXPECT_NEAR(r.sy, e * (p.eps0 * sy + p.chi_x * ixy + p.chi_y * ixx), 1e-6 * e);
    EXPECT_NEAR(r.k00, e * a, 1e-12 * e * a);
    EXPECT_NEAR(r.k12, e * ixy, 1e-12 * e * ixy);
}

// Parabola (EN 1992-1-1 Eq. 3.17, n = 2) with the strain running from 0 at y = 0 to
// -eps_c2 at y = 500: sigma = -f_cd (2u - u^2), u = y / 500, so
// n = -f_cd b h (1 - 1/3) = -2e6 N and sy = -f_cd b h^2 (2/3 - 1/4) = -6.25e8 N mm.
TEST(RingIntegral, ParabolaOverTheCompressedDepth) {
    const auto c = card(30.0);
    const auto r = ring_integral(rect(0, 0, 300, 500), {0.0, 0.0, -0.002 / 500.0}, c);
    EXPECT_NEAR(r.n, -2e6, 1e-6);
    EXPECT_NEAR(r.sy, -6.25e8, 1e-3);
    EXPECT_NEAR(r.sx, -2e6 * 150.0, 1e-3);
}

// Orientation does not matter and the sign -1 gives exactly the negatives.
TEST(RingIntegral, ClockwiseAndNegativeSign) {
    const auto c = card(30.0);
    const StrainPlane p{-0.001, 1e-5, -2e-5};
    Ring ccw = rect(-150, -250, 150, 250);
    Ring cw(ccw.rbegin(), ccw.rend());
    const auto a = ring_integral(ccw, p, c);
    expect_close(ring_integral(cw, p, c), a);
    const auto neg = ring_integral(ccw, p, c, -1.0);
    EXPECT_EQ(neg.n, -a.n);
    EXPECT_EQ(neg.sy, -a.sy);
    EXPECT_EQ(neg.k22, -a.k22);
}

// A U-shaped ring whose bands fall apart into two pieces integrates as the three
// rectangles it is made of.
TEST(RingIntegral, ConcaveRingEqualsItsRectangles) {
    const auto c = card(30.0);
    const StrainPlane p{0.0005, 0.0, -0.004 / 400.0};
    const Ring u = {{0, 0}, {300, 0}, {300, 400}, {200, 400}, {200, 100}, {100, 100}, {100, 400}, {0, 400}};
    SectionIntegral parts;
    for (const Ring& r : {rect(0, 0, 300, 100), rect(0, 100, 100, 400), rect(200, 100, 300, 400)})
        parts += ring_integral(r, p, c);
    expect_close(ring_integral(u, p, c), parts, 1e-11);
}

// Uniform -eps_c2: every material point at its own f_cd. A C50 region with a hole
// inside it: the hole removes the C50 it lies in, not the base C30 (f_cd 20 and 33.33).
TEST(SectionIntegral, HoleInsideRegionRemovesAllMaterial) {
    ConcreteSection s;
    s.material = card(30.0);
    s.outer = rect(0, 0, 300, 500);
    s.regions.push_back({card(50.0), rect(50, 50, 250, 450)});   // 80000 mm²
    s.regions.push_back({card(40.0), rect(100, 100, 200, 200)});  // 10000 mm², nested
    s.holes.push_back(rect(120, 120, 180, 180));                  // 3600 mm² in the C40
    s.holes.push_back(rect(100, 300, 200, 400));                  // 10000 mm² in the C50
    s.holes.push_back(rect(260, 10, 290, 40));                    // 900 mm² of C30 ...
    s.regions.push_back({card(40.0), rect(265, 15, 285, 35)});    // ... with a region inside it
    const double f30 = 20.0, f50 = 50.0 / 1.5, f40 = 40.0 / 1.5;
    const double expected =
        -(f30 * (70000.0 - 900.0) + f50 * (80000.0 - 10000.0 - 10000.0) + f40 * (10000.0 - 3600.0));
    EXPECT_NEAR(integrate(s, {-0.002, 0.0, 0.0}).n, expected, 1e-6);
}

// A hole straddling a region's edge: 40 x 100 of it lies in the C50 region.
TEST(SectionIntegral, HoleAcrossRegionEdge) {
    ConcreteSection s;
    s.material = card(30.0);
    s.outer = rect(0, 0, 300, 500);
    s.regions.push_back({card(50.0), rect(0, 0, 300, 200)});
    s.holes.push_back(rect(100, 160, 200, 260));
    const double expected = -(20.0 * (90000.0 - 6000.0) + 50.0 / 1.5 * (60000.0 - 4000.0));
    EXPECT_NEAR(integrate(s, {-0.002, 0.0, 0.0}).n, expected, 1e-3);
}

namespace {

material::StrandMaterial strand(material::StrandLaw law) {
    return material::StrandMaterial::eurocode(1600.0, 1860.0, 1.15, material::StrandType::Strand, law);
}

ConcreteSection tendon_section(const Tendon& t) {
    ConcreteSection s;
    s.material = card(30.0);
    s.outer = rect(-150, -250, 150, 250);
    s.tendons.push_back(t);
    return s;
}

}  // namespace

// One tendon of 100 mm² at (0, 200) at 1000 MPa (inclined law, below f_pd = 1391.3):
// F = 1e5 N, so (n, m_x, m_y) = (1e5, 2e7, 0).
TEST(Prestress, IsostaticActionOfOneTendon) {
    const auto s = tendon_section({strand(material::StrandLaw::InclinedTop), 0.0, 200.0, 100.0});
    const auto resolved = resolve(s, PrestressState::uniform(1, 1000.0, 1.0));
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_DOUBLE_EQ(resolved[0].prestrain, 1000.0 / 195000.0);
    const auto [n, mx, my] = isostatic_action(s, resolved);
    EXPECT_NEAR(n, 1e5, 1e-6);
    EXPECT_NEAR(mx, 2e7, 1e-4);
    EXPECT_EQ(my, 0.0);
}

// A tension above the design plateau f_pd = 1600 / 1.15 is a given state, not a
// resistance: it resolves on the elastic branch and acts in full, F = sigma a.
TEST(Prestress, TensionAboveTheDesignPlateauActsInFull) {
    const auto s = tendon_section({strand(material::StrandLaw::HorizontalTop), 0.0, 0.0, 100.0});
    const auto resolved = resolve(s, PrestressState::uniform(1, 1500.0, 1.0));
    EXPECT_DOUBLE_EQ(resolved[0].prestrain, 1500.0 / 195000.0);
    EXPECT_NEAR(std::get<0>(isostatic_action(s, resolved)), 100.0 * 1500.0, 1e-6);
}

// Missing entries: a bonded tendon follows the section (rho 1), an unbonded one not.
TEST(Prestress, ShortStateDefaultsByBond) {
    auto s = tendon_section({strand(material::StrandLaw::InclinedTop), 0.0, 0.0, 100.0});
    s.tendons.push_back(s.tendons[0]);
    s.tendons.push_back(s.tendons[0]);
    s.tendons[2].bond = TendonBond::Unbonded;
    PrestressState st;
    st.xi_1 = 0.7;
    st.entries = {{1000.0, 0.25}};
    const auto r = resolve(s, st);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].rho, 0.25);
    EXPECT_EQ(r[1].rho, 1.0);
    EXPECT_EQ(r[1].prestrain, 0.0);
    EXPECT_EQ(r[2].rho, 0.0);
    EXPECT_EQ(r[2].xi_1, 0.7);
    const auto [sup, inf] = st.dispersion_bounds(1.1, 0.9);
    EXPECT_EQ(sup.xi_1, 0.7);
    EXPECT_EQ(inf.xi_1, 0.7);
}

// The tendon force in the resultants: rho 0 keeps the prestress force and adds no
// stiffness; rho xi_1 = 0.5 adds half the stress change e_p * eps; a tendon along the
// section plane (alpha_y = 1) adds nothing; no list leaves the tendons out.
TEST(Prestress, TendonShareOfTheResultants) {
    const material::StrandMaterial card1 = strand(material::StrandLaw::InclinedTop);
    const StrainPlane plane{0.001, 0.0, 0.0};
    const double a = 100.0, p = 1000.0 / 195000.0;
    struct Case {
        double rho, xi, alpha_y, n, k00;
    } cases[] = {
        {0.0, 1.0, 0.0, 1000.0 * a, 0.0},
        {1.0, 0.5, 0.0, (1000.0 + 0.5 * 195.0) * a, 0.5 * 195000.0 * a},
        {1.0, 1.0, 1.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const auto s = tendon_section({card1, 0.0, 100.0, a, c.alpha_y});
        const ResolvedTendon r{p, c.rho, c.xi};
        const auto base = integrate(s, plane);
        const auto with = integrate_prestressed(s, plane, std::span(&r, 1));
        EXPECT_NEAR(with.n - base.n, c.n, 1e-6);
        EXPECT_NEAR(with.sy - base.sy, 100.0 * c.n, 1e-4);
        EXPECT_NEAR(with.k00 - base.k00, c.k00, 1e-6);
        EXPECT_EQ(integrate_prestressed(s, plane, {}).n, base.n);
    }
}
