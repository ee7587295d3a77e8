// Girders drawn with straight lines only: the trapezoidal box girder, the tee with a
// cantilevered table and the concrete box girder with cantilevers.
#pragma once

#include "core/error.hpp"
#include "core/library/outline.hpp"

namespace varnok::library::steel {

Result<Outline> box_girder_section_outline(double d, double b_t, double b_b, double t_ft,
                                           double t_fb, double t_w);
Result<Outline> tee_encorbellement_outline(double ht, double lt, double he, double ho, double le,
                                           double hj, double lj);
Result<Outline> caisson_section_outline(double ht, double lt, double he, double ho, double le,
                                        double e_ext, double e_int, double e_ame, double l_int,
                                        double crete, double devers, double l_gi, double h_gi,
                                        double l_ge, double h_ge, double hj, double lj);


// The shapes themselves: the outline above handed to Geometry::from_contours.
Result<geometry::Geometry> box_girder_section(double d, double b_t, double b_b, double t_ft,
                                              double t_fb, double t_w);
Result<geometry::Geometry> tee_encorbellement(double ht, double lt, double he, double ho, double le,
                                              double hj, double lj);
Result<geometry::Geometry> caisson_section(double ht, double lt, double he, double ho, double le,
                                           double e_ext, double e_int, double e_ame, double l_int,
                                           double crete, double devers, double l_gi, double h_gi,
                                           double l_ge, double h_ge, double hj, double lj);

}  // namespace varnok::library::steel
