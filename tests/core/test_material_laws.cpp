// The engine laws against EN 1992-1-1 hand values, where the section integrator
// reaches them without Python.
#include <gtest/gtest.h>

#include <cmath>

#include "core/material/ec2_concrete.hpp"
#include "core/material/ec2_steel.hpp"
#include "core/material/ec2_strand.hpp"
#include "core/material/piecewise.hpp"
#include "core/rc/frame.hpp"
#include "core/rc/words.hpp"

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

// EN 1992-1-1 3.2.7 Fig. 3.8, branch A: from (eps_yd, f_yd) to (eps_uk, k f_yd), for
// f_yk 500 and gamma_s 1.15 in the three Annex C classes.
TEST(SteelCard, HardeningSlopeAnnexC) {
    // EN 1992-1-1 Table C.1: k = (f_t/f_y)_k and eps_uk per class; the top branch rises
    // from f_yd at eps_yd to k f_yd at eps_uk.
    const struct {
        Ductility d;
        double k, eps_uk;
    } cases[] = {{Ductility::A, 1.05, 0.025}, {Ductility::B, 1.08, 0.05}, {Ductility::C, 1.15, 0.075}};
    const double f_yd = 500.0 / 1.15, eps_yd = f_yd / 200000.0;
    for (const auto& c : cases) {
        const auto s = SteelMaterial::eurocode(500.0, 1.15, c.d, true);
        EXPECT_NEAR(s.slope, (c.k - 1.0) * f_yd / (c.eps_uk - eps_yd), 1e-9);
        EXPECT_NEAR(s.stress(c.eps_uk), c.k * f_yd, 1e-9);
    }
    EXPECT_EQ(SteelMaterial::eurocode(500.0, 1.15, Ductility::B, false).slope, 0.0);
}

// The bar law: linear to eps_yd, then the top branch, odd, no cut-off at eps_ud; an
// unconfined bar carries nothing in compression.
TEST(SteelCard, BarLawB500B) {
    const auto s = SteelMaterial::eurocode(500.0, 1.15, Ductility::B, true);
    const auto flat = SteelMaterial::eurocode(500.0, 1.15, Ductility::B, false);
    const double fyd = 500.0 / 1.15;
    const struct {
        double eps;
        bool confined;
        double stress, tangent;
    } cases[] = {
        {0.001, false, 200.0, 200000.0},
        {-0.001, true, -200.0, 200000.0},
        {-0.001, false, 0.0, 0.0},
        {-0.03, false, 0.0, 0.0},
        {0.01, false, fyd + 727.2727272727275 * (0.01 - fyd / 200000.0), 727.2727272727275},
        {-0.01, true, -(fyd + 727.2727272727275 * (0.01 - fyd / 200000.0)), 727.2727272727275},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(s.stress(c.eps, c.confined), c.stress, 1e-9) << c.eps;
        EXPECT_NEAR(s.tangent(c.eps, c.confined), c.tangent, 1e-9) << c.eps;
    }
    for (double eps : {0.003, 0.045, 0.5}) EXPECT_DOUBLE_EQ(flat.stress(eps), fyd);
    EXPECT_DOUBLE_EQ(flat.stress(-0.5), -fyd);
    EXPECT_EQ(flat.tangent(0.5), 0.0);
    const auto stiff = s.with_e_s(210000.0);
    ASSERT_TRUE(stiff.ok());
    EXPECT_DOUBLE_EQ(stiff->eps_yd, fyd / 210000.0);
    EXPECT_NEAR(stiff->slope, 0.08 * fyd / (0.05 - fyd / 210000.0), 1e-9);  // a longer run to eps_uk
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

// A NaN strain or tension stays NaN on every law: none reads it as its plateau.
TEST(StrandCard, NanIsNotAPlateau) {
    for (auto law : {StrandLaw::HorizontalTop, StrandLaw::InclinedTop, StrandLaw::Nonlinear}) {
        const auto p = StrandMaterial::eurocode(1640.0, 1860.0, 1.15, StrandType::Strand, law);
        EXPECT_TRUE(std::isnan(p.stress(std::nan("")))) << int(law);
        EXPECT_TRUE(std::isnan(p.strain_at(std::nan("")))) << int(law);
    }
}

// EN 1992-1-1 3.3.6 Fig. 3.10 for Y1860 (f_p0,1k 1640): tangents E_p below the elastic
// limit, 0 on the horizontal top, (k - 1) f_pd / (eps_ud - eps_pd) on the inclined one;
// the nonlinear law's tangent is the inverse of d eps / d sigma.
TEST(StrandCard, Tangents) {
    using L = StrandLaw;
    const auto flat = StrandMaterial::eurocode(1640.0, 1860.0, 1.15, StrandType::Strand, L::HorizontalTop);
    const auto incl = StrandMaterial::eurocode(1640.0, 1860.0, 1.15, StrandType::Strand, L::InclinedTop);
    const auto real = StrandMaterial::eurocode(1640.0, 1860.0, 1.15, StrandType::Strand, L::Nonlinear);
    const double fpd = 1640.0 / 1.15, epd = fpd / 195000.0;
    EXPECT_EQ(flat.tangent(0.005), 195000.0);
    EXPECT_EQ(flat.tangent(-0.03), 0.0);
    EXPECT_NEAR(incl.tangent(0.01), (1860.0 / 1640.0 - 1.0) * fpd / (0.02 - epd), 1e-9);
    EXPECT_NEAR(incl.stress(0.02), 1860.0 / 1.15, 1e-9);
    const double edge = 0.9 * 1640.0 / 195000.0;
    EXPECT_EQ(real.stress(edge), 195000.0 * edge);  // still on the linear branch
    for (double eps : {0.008, 0.012, 0.02}) {
        const double s = real.stress(eps);
        const double deps = 1.0 / 195000.0 + 500.0 * std::pow(s / 1640.0 - 0.9, 4.0) / 1640.0;
        EXPECT_NEAR(real.tangent(eps), 1.0 / deps, 1e-6);
        const double h = 1e-7;
        EXPECT_NEAR(real.tangent(eps), (real.stress(eps + h) - real.stress(eps - h)) / (2 * h),
                    1e-3 * real.tangent(eps));
    }
    // An admissible ULS stress below f_pd lowers the plateau and moves the breakpoints.
    const auto capped = flat.with_uls_perfect_stress(1300.0);
    ASSERT_TRUE(capped.ok());
    EXPECT_EQ(capped->stress(0.03), 1300.0);
    EXPECT_DOUBLE_EQ(capped->breaks[2], 1300.0 / 195000.0);
    EXPECT_DOUBLE_EQ(capped->strain_at(1300.0), 1300.0 / 195000.0);
}

TEST(PiecewiseLaw, IntervalChoice) {
    auto law = PiecewiseCubic::make({-0.0035, -0.002, 0.0}, {{1, 0, 0, 0}, {2, 0, 0, 0}}, -0.0035, 0.0);
    ASSERT_TRUE(law.ok());
    EXPECT_EQ(law->value(-0.002), 2.0);  // a strain on a break-point takes the set that starts there
    EXPECT_EQ(law->value(-0.004), 1.0);
    EXPECT_EQ(law->value(0.5), 2.0);
    ASSERT_EQ(law->interior.size(), 1u);
}

TEST(OptionWords, FrameFixerBond) {
    using namespace varnok::rc;
    const struct {
        const char* word;
        int kind;
    } frames[] = {{"BRUT", 0}, {"Geometric", 1}, {"NET", 1}, {"geometrique", 1}, {"Drawing", 2},
                  {"section", 2}, {" brut", -1}, {"G\xc3\x89OM\xc3\x89TRIQUE", -1}};
    for (const auto& f : frames) {
        const auto got = parse_frame(f.word);
        EXPECT_EQ(got ? static_cast<int>(got->kind) : -1, f.kind) << f.word;
    }
    EXPECT_EQ(unknown_frame_message("G\xc3\x89OM"),
              "unknown effort frame 'g\xc3\x89om' (expected 'brut', 'geometrique', or 'section')");

    const struct {
        const char* word;
        int component;
    } fixers[] = {{"n", 0}, {"N", 0}, {"MX", 1}, {"m_x", 1}, {"My", 2}, {"M_Y", 2}, {"", -1}, {"m x", -1}};
    for (const auto& f : fixers) {
        const auto got = parse_fixer(f.word);
        EXPECT_EQ(got ? static_cast<int>(*got) : -1, f.component) << f.word;
    }
    EXPECT_EQ(unknown_fixer_message(""), "unknown fixed component '' (expected 'n', 'mx', or 'my')");
    EXPECT_EQ(unknown_fixer_message("M X"), "unknown fixed component 'm x' (expected 'n', 'mx', or 'my')");

    EXPECT_EQ(parse_bond("injected"), TendonBond::Bonded);
    EXPECT_EQ(parse_bond("non_injected"), TendonBond::Unbonded);
    EXPECT_EQ(parse_bond("external"), TendonBond::Unbonded);
    EXPECT_FALSE(parse_bond("non-injected"));
    EXPECT_FALSE(parse_bond("Bonded"));  // folding is the caller's
}
