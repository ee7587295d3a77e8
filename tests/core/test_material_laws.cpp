// The engine laws against EN 1992-1-1 hand values, where the section integrator
// reaches them without Python.
#include <gtest/gtest.h>

#include <cmath>

#include "core/material/ec2_concrete.hpp"
#include "core/material/ec2_steel.hpp"
#include "core/material/ec2_strand.hpp"
#include "core/material/piecewise.hpp"

using namespace varnok::material;

// C30/37, Table 3.1 and Eq. 3.17 with n = 2, eps_c2 = 0.002, f_cd = 20.
TEST(ConcreteCard, ParabolaRectangleC30) {
    const auto c = ConcreteMaterial::eurocode(30.0, 1.5, 1.0);
    EXPECT_DOUBLE_EQ(c.f_cd, 20.0);
    EXPECT_NEAR(c.e_cm, 22000.0 * std::pow(3.8, 0.3), 1e-9);
    ASSERT_EQ(c.breaks.size(), 3u);
    EXPECT_DOUBLE_EQ(c.breaks[0], -0.0035);
    EXPECT_DOUBLE_EQ(c.breaks[1], -0.002);
    EXPECT_DOUBLE_EQ(c.stress(-0.001), -15.0);  // 20 (1 - 0.5^2)
    EXPECT_DOUBLE_EQ(c.tangent(-0.001), 10000.0);  // 2 * 20 / 0.002 * 0.5
    EXPECT_DOUBLE_EQ(c.stress(-0.003), -20.0);
    EXPECT_EQ(c.stress(0.001), 0.0);
}

// EN 1992-1-1 3.2.7, B500B: f_yd = 434.78, eps_yd = 2.17e-3; Fig. 3.8 branch A slope.
TEST(SteelCard, BarLawB500B) {
    const auto s = SteelMaterial::eurocode(500.0, 1.15, Ductility::B, true);
    EXPECT_NEAR(s.f_yd, 434.7826086956522, 1e-12);
    EXPECT_NEAR(s.slope, (1.08 - 1.0) * s.f_yd / (0.05 - s.eps_yd), 1e-9);
    EXPECT_DOUBLE_EQ(s.stress(0.001), 200.0);
    EXPECT_EQ(s.stress(-0.001, false), 0.0);
    EXPECT_NEAR(s.stress(-0.01), -(s.f_yd + s.slope * (0.01 - s.eps_yd)), 1e-9);
}

// The strand inverse undoes the law on every branch of every law.
TEST(StrandCard, InverseRoundTrip) {
    for (auto law : {StrandLaw::HorizontalTop, StrandLaw::InclinedTop, StrandLaw::Nonlinear}) {
        const auto p = StrandMaterial::eurocode(1640.0, 1860.0, 1.15, StrandType::Strand, law);
        for (double sigma : {-1200.0, 500.0, 1400.0, 1470.0}) {
            if (law == StrandLaw::HorizontalTop && std::fabs(sigma) > p.sigma_cap) continue;
            EXPECT_NEAR(p.stress(p.strain_at(sigma)), sigma, 1e-6) << int(law) << " " << sigma;
        }
    }
}

TEST(PiecewiseLaw, IntervalChoice) {
    auto law = PiecewiseCubic::make({-0.0035, -0.002, 0.0}, {{1, 0, 0, 0}, {2, 0, 0, 0}}, -0.0035, 0.0);
    ASSERT_TRUE(law.ok());
    EXPECT_EQ(law->value(-0.002), 2.0);  // a strain on a break-point takes the set that starts there
    EXPECT_EQ(law->value(-0.004), 1.0);
    EXPECT_EQ(law->value(0.5), 2.0);
    ASSERT_EQ(law->interior.size(), 1u);
}
