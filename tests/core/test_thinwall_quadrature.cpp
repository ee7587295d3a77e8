// The along-wall rule integrates the logarithmic and rational integrands of a tapered
// wall to rounding, whatever the taper, over a whole wall or a piece of it.
#include <gtest/gtest.h>

#include <cmath>

#include "core/thinwall/quadrature.hpp"

using varnok::thinwall::along_wall;

namespace {

struct Taper {
    double t0, t1;
};

class AlongWall : public ::testing::TestWithParam<Taper> {};

TEST_P(AlongWall, IntegratesLogarithmsAndInversesOfTheThickness) {
    const double l = 250.0, t0 = GetParam().t0, t1 = GetParam().t1, a = (t1 - t0) / l;
    auto t = [&](double s) { return t0 + a * s; };
    // Closed forms in the thickness tau = t(s), ds = dtau / a, over [s0, s1].
    auto check = [&](double s0, double s1) {
        const double u0 = t(s0), u1 = t(s1);
        const double inverse = std::log(u1 / u0) / a;
        // integral of tau ln(tau) dtau = tau^2 ln(tau) / 2 - tau^2 / 4
        auto f = [](double u) { return u * u * std::log(u) / 2.0 - u * u / 4.0; };
        const double log_moment = (f(u1) - f(u0)) / a;
        // integral of ln(tau)^2 tau dtau = tau^2 (ln^2 / 2 - ln / 2 + 1 / 4)
        auto h = [](double u) {
            const double g = std::log(u);
            return u * u * (g * g / 2.0 - g / 2.0 + 0.25);
        };
        const double log_square = (h(u1) - h(u0)) / a;
        EXPECT_NEAR(along_wall(s0, s1, u0, u1, [&](double s) { return 1.0 / t(s); }), inverse,
                    4e-15 * std::fabs(inverse));
        EXPECT_NEAR(along_wall(s0, s1, u0, u1, [&](double s) { return t(s) * std::log(t(s)); }), log_moment,
                    4e-15 * std::fabs(f(u1) / a) + 4e-15 * std::fabs(f(u0) / a));
        EXPECT_NEAR(along_wall(s0, s1, u0, u1, [&](double s) { return std::pow(std::log(t(s)), 2) * t(s); }),
                    log_square, 4e-15 * (std::fabs(h(u1)) + std::fabs(h(u0))) / std::fabs(a));
    };
    check(0.0, l);
    check(37.5, 190.0);
    EXPECT_EQ(along_wall(5.0, 5.0, t(5.0), t(5.0), [](double) { return 1.0; }), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Tapers, AlongWall,
                         ::testing::Values(Taper{2.0, 3.0}, Taper{12.0, 1.0}, Taper{0.5, 500.0}));

TEST(AlongWall, IsGaussLegendreOnAUniformWall) {
    // exact for degree 15: the integral of s^15 over [0, 2] is 2^16 / 16
    EXPECT_DOUBLE_EQ(along_wall(0.0, 2.0, 3.0, 3.0, [](double s) { return std::pow(s, 15); }), 4096.0);
}

}  // namespace
