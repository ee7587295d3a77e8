/*
 * Computes a one-material section's elastic record from the geometry's area moments and exterior
 * extremes, and its plastic properties by bisecting for the lines that halve the area. plastic()
 * reads the area and elastic moduli from a record that geometric() fills, so that record must
 * exist first. Each bisection step calls one half-plane clip of the geometry, and the clips at the
 * found axis give the two centroids whose lever arms make the plastic modulus.
 */
#include "core/properties/properties.hpp"

#include <cmath>

#include "core/fault.hpp"

namespace varnok::properties {
namespace {

// Each step halves the bracket: a span of 400 shrinks to 400 / 2^80, about 3e-22, which is below
// the spacing of doubles near 400.
constexpr int kBisections = 80;

// The smaller modulus; a NaN one gives way to the other.
double smaller(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? a : b;
}

// Bisects [lo, hi] for the coordinate whose lower side holds `half` of the area.
template <class LowerArea>
double bisect(double lo, double hi, double half, LowerArea lower_area) {
    for (int i = 0; i < kBisections; ++i) {
        const double m = (lo + hi) / 2;
        // Relies on lower_area growing with m: while the lower side holds less than half the area,
        // the axis lies higher.
        if (half > lower_area(m)) {
            lo = m;
        } else {
            hi = m;
        }
    }
    return (lo + hi) / 2;
}

}  // namespace

Extremes exterior_extremes(const geometry::Polygons& polygons) {
    bool found = false;
    Extremes e;
    for (const auto& poly : polygons) {
        for (const auto& p : poly.exterior) {
            if (!found) {
                e = {p.x, p.x, p.y, p.y};
                found = true;
                continue;
            }
            if (p.x > e.x_max) {
                e.x_max = p.x;
            } else if (p.x < e.x_min) {
                e.x_min = p.x;
            }
            if (p.y > e.y_max) {
                e.y_max = p.y;
            } else if (p.y < e.y_min) {
                e.y_min = p.y;
            }
        }
    }
    // Every vertex of every exterior ring counts; with no vertex at all the extremes stay unset
    // and the assertion stops here.
    VARNOK_ASSERT(found, "non-empty region");
    return e;
}

GeometricProperties geometric(const geometry::Geometry& geometry) {
    const geometry::AreaMoments m = geometry.area_moments();
    return from_moments(m.area, m.cx, m.cy, m.ixx_c, m.iyy_c, m.ixy_c,
                        exterior_extremes(geometry.polygons()), geometry.perimeter());
}

PlasticProperties plastic(const geometry::Geometry& geometry, const GeometricProperties& elastic) {
    const Extremes e = exterior_extremes(geometry.polygons());
    const double half = elastic.area / 2;
    PlasticProperties p;

    p.y_pna = bisect(e.y_min, e.y_max, half,
                     [&](double y) { return geometry.region_below_y(y).area; });
    const auto above = geometry.region_above_y(p.y_pna);
    const auto below = geometry.region_below_y(p.y_pna);
    // Each side's area times the distance from the axis to that side's centroid.
    p.sxx = below.area * std::fabs(p.y_pna - below.cy) + above.area * std::fabs(above.cy - p.y_pna);

    p.x_pna = bisect(e.x_min, e.x_max, half,
                     [&](double x) { return geometry.region_left_of_x(x).area; });
    const auto right = geometry.region_right_of_x(p.x_pna);
    const auto left = geometry.region_left_of_x(p.x_pna);
    p.syy = left.area * std::fabs(p.x_pna - left.cx) + right.area * std::fabs(right.cx - p.x_pna);

    // Divides by the smaller of the two fibre moduli, so the extreme fibre that yields first sets
    // each shape factor.
    p.sf_xx = p.sxx / smaller(elastic.zxx_plus, elastic.zxx_minus);
    p.sf_yy = p.syy / smaller(elastic.zyy_plus, elastic.zyy_minus);
    return p;
}

}  // namespace varnok::properties
