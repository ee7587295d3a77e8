// Point generators (corner arcs, arcs, segments) and the primitive shapes.
#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "core/geometry/point.hpp"
#include "core/library/outline.hpp"

namespace varnok::library {

// Quarter-turn start angles of the corner arcs.
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kThreeHalfPi = 4.71238898038469;

// A corner arc: the single point (cx, cy) when r is exactly 0, otherwise n points
// from theta0 through `sweep`, counter-clockwise or clockwise, both ends included
// for n >= 2.
geometry::Ring draw_radius(std::uint64_t n, bool counter_clockwise, double cx, double cy,
                           double r, double theta0, double sweep);

// n points on the arc from theta0 to theta1 (radians), both ends included.
geometry::Ring points_arc(double cx, double cy, double r, double theta0, double theta1,
                          std::uint64_t n);

// n evenly spaced points from p0 to p1, both ends included (n = 1: the midpoint).
geometry::Ring points_droite(geometry::Point p0, geometry::Point p1, std::uint64_t n);

// The n-gon on the ellipse of semi-axes (a, b) centred at the origin, first vertex
// on +x, counter-clockwise; a circle when a == b.
geometry::Ring ellipse_ring(double a, double b, std::uint64_t n);

// n points around the circle of diameter d, the first on the +x side, no closing
// duplicate.
geometry::Ring points_cercle(double cx, double cy, double d, std::uint64_t n);

}  // namespace varnok::library

namespace varnok::library::primitives {

// Regular n-gon inscribed in the circle of diameter d, centred at the origin.
Result<Outline> circular_section_outline(double d, std::uint64_t n);
// n vertices on the ellipse of diameters d_x, d_y, centred at the origin.
Result<Outline> elliptical_section_outline(double d_x, double d_y, std::uint64_t n);
// Two plates of thickness t crossing at the origin, root fillets of radius r.
Result<Outline> cruciform_section_outline(double d, double b, double t, double r, std::uint64_t n_r);
// Width b along x, depth d along y, lower-left corner at the origin.
Result<Outline> rectangular_section_outline(double d, double b);
// Right triangle with its right angle at the origin.
Result<Outline> triangular_section_outline(double b, double h);
// The diameter of the regular n-gon of the given area.
double diameter_for_area(double area, std::uint64_t n);


// The shapes themselves: the outline above handed to Geometry::from_contours.
Result<geometry::Geometry> circular_section(double d, std::uint64_t n);
Result<geometry::Geometry> elliptical_section(double d_x, double d_y, std::uint64_t n);
Result<geometry::Geometry> cruciform_section(double d, double b, double t, double r,
                                             std::uint64_t n_r);
Result<geometry::Geometry> rectangular_section(double d, double b);
Result<geometry::Geometry> triangular_section(double b, double h);

}  // namespace varnok::library::primitives
