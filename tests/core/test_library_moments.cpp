// Area, centroid and second moments of the library shapes against hand calculations:
// composite rectangles and right triangles by the parallel-axis theorem, and the
// closed forms of the regular and affine-stretched n-gon.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "core/library/bridge.hpp"
#include "core/library/primitive.hpp"
#include "core/library/steel.hpp"

using namespace varnok;
using geometry::AreaMoments;

namespace {

constexpr double kPi = 3.141592653589793;

// A part with its own centroidal moments, added (+1) or cut out (-1).
struct Part {
    double a, cx, cy, ixx, iyy, ixy;
    double sign = 1.0;
};

Part rect(double x0, double y0, double w, double h, double sign = 1.0) {
    return {w * h, x0 + w / 2, y0 + h / 2, w * h * h * h / 12, h * w * w * w / 12, 0.0, sign};
}

// Right triangle, right angle at (x0, y0), legs bx along x and hy along y (either sign).
Part right_triangle(double x0, double y0, double bx, double hy) {
    const double b = std::abs(bx), h = std::abs(hy);
    const double s = (bx > 0) == (hy > 0) ? -1.0 : 1.0;
    return {b * h / 2, x0 + bx / 3, y0 + hy / 3, b * h * h * h / 36, h * b * b * b / 36,
            s * b * b * h * h / 72};
}

AreaMoments composite(std::initializer_list<Part> parts) {
    AreaMoments m;
    double sx = 0, sy = 0;
    for (const auto& p : parts) {
        m.area += p.sign * p.a;
        sx += p.sign * p.a * p.cx;
        sy += p.sign * p.a * p.cy;
    }
    m.cx = sx / m.area;
    m.cy = sy / m.area;
    for (const auto& p : parts) {
        const double dx = p.cx - m.cx, dy = p.cy - m.cy;
        m.ixx_c += p.sign * (p.ixx + p.a * dy * dy);
        m.iyy_c += p.sign * (p.iyy + p.a * dx * dx);
        m.ixy_c += p.sign * (p.ixy + p.a * dx * dy);
    }
    return m;
}

// n-gon on the ellipse of semi-axes (a, b) less the one of (ai, bi): the unit n-gon has
// area n sin(alpha) / 2 and second moment n sin(alpha) (2 + cos(alpha)) / 24 about
// either axis (alpha = 2 pi / n); the stretch scales them by a b, a b^3 and a^3 b.
AreaMoments ngon(double n, double a, double b, double ai = 0, double bi = 0) {
    const double alpha = 2 * kPi / n;
    const double area = n * std::sin(alpha) / 2;
    const double inertia = n * std::sin(alpha) * (2 + std::cos(alpha)) / 24;
    return {area * (a * b - ai * bi), 0, 0, inertia * (a * b * b * b - ai * bi * bi * bi),
            inertia * (a * a * a * b - ai * ai * ai * bi), 0};
}

void expect_moments(const Result<geometry::Geometry>& g, const AreaMoments& want) {
    ASSERT_TRUE(g.ok()) << g.error().display();
    const AreaMoments got = g->area_moments();
    const double scale_l = std::sqrt(want.area);
    const double scale_i = want.area * want.area;
    EXPECT_NEAR(got.area, want.area, 1e-11 * want.area);
    EXPECT_NEAR(got.cx, want.cx, 1e-11 * scale_l);
    EXPECT_NEAR(got.cy, want.cy, 1e-11 * scale_l);
    EXPECT_NEAR(got.ixx_c, want.ixx_c, 1e-11 * scale_i);
    EXPECT_NEAR(got.iyy_c, want.iyy_c, 1e-11 * scale_i);
    EXPECT_NEAR(got.ixy_c, want.ixy_c, 1e-11 * scale_i);
}

// Material left in a corner by a root fillet drawn with n points: the r x r square less
// the inscribed polygonal quarter circle; r^2 (1 - pi/4) as n grows.
double fillet_area(double r, double n) {
    return r * r - (n - 1) / 2 * r * r * std::sin(kPi / (2 * (n - 1)));
}

}  // namespace

namespace lp = library::primitives;
namespace ls = library::steel;

TEST(PrimitiveMoments, RectangleAndTriangle) {
    expect_moments(lp::rectangular_section(30, 20), composite({rect(0, 0, 20, 30)}));
    // b h^3 / 36, h b^3 / 36 and -b^2 h^2 / 72 about the centroid (b/3, h/3).
    expect_moments(lp::triangular_section(12, 9), {54, 4, 3, 243, 432, -162});
}

TEST(PrimitiveMoments, RegularAndEllipticalPolygons) {
    expect_moments(lp::circular_section(20, 6), ngon(6, 10, 10));
    expect_moments(lp::circular_section(20, 64), ngon(64, 10, 10));
    expect_moments(lp::elliptical_section(30, 10, 48), ngon(48, 15, 5));
}

TEST(PrimitiveMoments, SharpCross) {
    expect_moments(lp::cruciform_section(100, 80, 10, 0, 4),
                   composite({rect(-5, -50, 10, 100), rect(-40, -5, 80, 10),
                              rect(-5, -5, 10, 10, -1)}));
}

TEST(PrimitiveMoments, FilletedCrossAddsFourFillets) {
    auto g = lp::cruciform_section(100, 80, 10, 6, 24);
    ASSERT_TRUE(g.ok());
    auto m = g->area_moments();
    EXPECT_NEAR(m.area, 10 * (100 + 80 - 10) + 4 * fillet_area(6, 24), 1e-9);
    // Within 1 % of the true fillets r^2 (1 - pi/4) at 24 points per arc.
    const double true_fillets = 4 * 36 * (1 - kPi / 4);
    EXPECT_NEAR(m.area, 10 * (100 + 80 - 10) + true_fillets, 0.01 * true_fillets);
    EXPECT_NEAR(m.cx, 0, 1e-9);
    EXPECT_NEAR(m.cy, 0, 1e-9);
}

TEST(SteelMoments, RolledShapesWithSharpRoots) {
    expect_moments(ls::i_section(200, 100, 10, 6, 0, 8),
                   composite({rect(0, 0, 100, 10), rect(0, 190, 100, 10), rect(47, 10, 6, 180)}));
    expect_moments(ls::channel_section(200, 80, 12, 8, 0, 8),
                   composite({rect(0, 0, 80, 12), rect(0, 188, 80, 12), rect(0, 12, 8, 176)}));
    expect_moments(ls::tee_section(150, 120, 14, 10, 0, 8),
                   composite({rect(0, 136, 120, 14), rect(55, 0, 10, 136)}));
    // Unequal angle: the product moment is negative with both legs along +x and +y.
    expect_moments(ls::angle_section(100, 80, 10, 0, 0, 8),
                   composite({rect(0, 0, 80, 10), rect(0, 10, 10, 90)}));
}

TEST(SteelMoments, IShapeRootFilletsAddTheirArea) {
    auto g = ls::i_section(200, 100, 10, 6, 12, 16);
    ASSERT_TRUE(g.ok());
    auto m = g->area_moments();
    EXPECT_NEAR(m.area, 2 * 100 * 10 + 180 * 6 + 4 * fillet_area(12, 16), 1e-9);
    EXPECT_NEAR(m.cx, 50, 1e-9);
    EXPECT_NEAR(m.cy, 100, 1e-9);
}

TEST(SteelMoments, HollowShapes) {
    expect_moments(ls::rectangular_hollow_section(100, 60, 5, 0, 4),
                   composite({rect(0, 0, 60, 100), rect(5, 5, 50, 90, -1)}));
    expect_moments(ls::circular_hollow_section(100, 8, 72), ngon(72, 50, 50, 42, 42));
    expect_moments(ls::elliptical_hollow_section(120, 60, 6, 64), ngon(64, 60, 30, 54, 24));
}

TEST(SteelMoments, RoundedHollowRectangleLosesItsCorners) {
    // Outer corners of radius 8 and inner corners of radius 8 - 5 = 3, 12 points each.
    auto g = ls::rectangular_hollow_section(100, 60, 5, 8, 12);
    ASSERT_TRUE(g.ok());
    const double outer = 60 * 100 - 4 * fillet_area(8, 12);
    const double inner = 50 * 90 - 4 * fillet_area(3, 12);
    auto m = g->area_moments();
    EXPECT_NEAR(m.area, outer - inner, 1e-9);
    EXPECT_NEAR(m.cx, 30, 1e-9);
    EXPECT_NEAR(m.cy, 50, 1e-9);
}

TEST(SteelMoments, ColdFormedAndBulb) {
    expect_moments(ls::cee_section(100, 50, 15, 2, 0, 4),
                   composite({rect(0, 0, 50, 2), rect(0, 98, 50, 2), rect(0, 2, 2, 96),
                              rect(48, 2, 2, 13), rect(48, 85, 2, 13)}));
    expect_moments(ls::zed_section(100, 40, 45, 12, 2, 0, 4),
                   composite({rect(0, 0, 45, 2), rect(43, 2, 2, 10), rect(0, 2, 2, 96),
                              rect(-38, 98, 40, 2), rect(-38, 88, 2, 10)}));
    // Flat plus the triangular bulb whose lower flank rises at 30 degrees.
    const double h = 0.5773502691896257 * 20;
    expect_moments(ls::bulb_section(120, 20, 8, 0, 4),
                   composite({rect(-4, 0, 8, 120), right_triangle(4, 120, 20, -h)}));
}

TEST(SteelMoments, AsymmetricIWithHaunches) {
    // Top haunches 2 x 2 (45 degrees), none at the bottom.
    expect_moments(ls::i_section_asymmetric(100, 10, 60, 80, 10, 12, 2, 0, 0, 0),
                   composite({rect(-40, 0, 80, 12), rect(-30, 90, 60, 10), rect(-5, 12, 10, 78),
                              right_triangle(5, 90, 2, -2), right_triangle(-5, 90, -2, -2)}));
}

TEST(BridgeMoments, RectangularAndTrapezoidalBoxGirders) {
    expect_moments(ls::box_girder_section(100, 200, 200, 10, 8, 6),
                   composite({rect(0, 0, 200, 100), rect(6, 8, 188, 82, -1)}));
    // Webs leaning out by k = 0.5 per unit height; horizontal web width 6 sqrt(1 + k^2).
    auto g = ls::box_girder_section(100, 300, 200, 10, 8, 6);
    ASSERT_TRUE(g.ok());
    const double u = 6 * std::sqrt(1.25);
    const double cell_h = 100 - 10 - 8, mid = 8 + cell_h / 2;
    const double cell = cell_h * 2 * (100 + 0.5 * mid - u);
    auto m = g->area_moments();
    EXPECT_NEAR(m.area, (300 + 200) / 2.0 * 100 - cell, 1e-9);
    EXPECT_NEAR(m.cx, 150, 1e-9);
}

TEST(BridgeMoments, CantileveredTeeAndCaisson) {
    // Web, top strip, the table over the web and the two tapering cantilevers.
    expect_moments(ls::tee_encorbellement(100, 200, 10, 20, 80, 0, 0),
                   composite({rect(-20, 0, 40, 80), rect(-100, 90, 200, 10), rect(-20, 80, 40, 10),
                              right_triangle(20, 90, 80, -10), right_triangle(-20, 90, -80, -10)}));
    // A 45-degree haunch of 10 adds two 10 x 10 / 2 triangles.
    auto tee = ls::tee_encorbellement(100, 200, 10, 20, 80, 10, 0);
    ASSERT_TRUE(tee.ok());
    EXPECT_NEAR(tee->area_moments().area, 6400 + 100, 1e-9);
    // Vertical webs, flat top: web block, slab over it, two cantilevers, less the cell.
    expect_moments(ls::caisson_section(200, 1000, 20, 30, 200, 25, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                   composite({rect(-300, 0, 600, 200), rect(-500, 180, 200, 20),
                              right_triangle(-300, 180, -200, -10), rect(300, 180, 200, 20),
                              right_triangle(300, 180, 200, -10), rect(-270, 20, 540, 155, -1)}));
}
