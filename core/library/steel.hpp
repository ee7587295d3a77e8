// Rolled, welded, hollow and cold-formed steel shapes.
#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "core/library/outline.hpp"

namespace varnok::library::steel {

// Each builder returns a Result, so it yields either an outline or an error, and callers must
// check which before use. Every geometry builder below takes the same parameters, in the same
// order, as the outline builder of the same name.
Result<Outline> i_section_outline(double d, double b, double t_f, double t_w, double r,
                                  std::uint64_t n_r);
Result<Outline> channel_section_outline(double d, double b, double t_f, double t_w, double r,
                                        std::uint64_t n_r);
Result<Outline> tee_section_outline(double d, double b, double t_f, double t_w, double r,
                                    std::uint64_t n_r);
Result<Outline> angle_section_outline(double d, double b, double t, double r_r, double r_t,
                                      std::uint64_t n_r);
Result<Outline> rectangular_hollow_section_outline(double d, double b, double t, double r_out,
                                                   std::uint64_t n_r);
// Takes n rather than n_r, as does the elliptical builder below; both take a single t and no
// radius.
Result<Outline> circular_hollow_section_outline(double d, double t, std::uint64_t n);
Result<Outline> elliptical_hollow_section_outline(double d_x, double d_y, double t,
                                                  std::uint64_t n);
Result<Outline> cee_section_outline(double d, double b, double l, double t, double r_out,
                                    std::uint64_t n_r);
// The only builder with two b parameters, b_l and b_r, taken separately.
Result<Outline> zed_section_outline(double d, double b_l, double b_r, double l, double t,
                                    double r_out, std::uint64_t n_r);
Result<Outline> bulb_section_outline(double d, double b, double t, double r, std::uint64_t n_r);
// Unlike every other outline builder here, takes no count argument, only ten doubles.
Result<Outline> i_section_asymmetric_outline(double ht, double la, double lt_sup, double lt_inf,
                                             double ht_sup, double ht_inf, double hj_sup,
                                             double lj_sup, double hj_inf, double lj_inf);


// The shapes themselves: the outline above handed to Geometry::from_contours.
Result<geometry::Geometry> i_section(double d, double b, double t_f, double t_w, double r,
                                     std::uint64_t n_r);
Result<geometry::Geometry> channel_section(double d, double b, double t_f, double t_w, double r,
                                           std::uint64_t n_r);
Result<geometry::Geometry> tee_section(double d, double b, double t_f, double t_w, double r,
                                       std::uint64_t n_r);
Result<geometry::Geometry> angle_section(double d, double b, double t, double r_r, double r_t,
                                         std::uint64_t n_r);
Result<geometry::Geometry> rectangular_hollow_section(double d, double b, double t, double r_out,
                                                      std::uint64_t n_r);
Result<geometry::Geometry> circular_hollow_section(double d, double t, std::uint64_t n);
Result<geometry::Geometry> elliptical_hollow_section(double d_x, double d_y, double t,
                                                     std::uint64_t n);
Result<geometry::Geometry> cee_section(double d, double b, double l, double t, double r_out,
                                       std::uint64_t n_r);
Result<geometry::Geometry> zed_section(double d, double b_l, double b_r, double l, double t,
                                       double r_out, std::uint64_t n_r);
Result<geometry::Geometry> bulb_section(double d, double b, double t, double r, std::uint64_t n_r);
// Like its outline builder, takes no count argument.
Result<geometry::Geometry> i_section_asymmetric(double ht, double la, double lt_sup, double lt_inf,
                                                double ht_sup, double ht_inf, double hj_sup,
                                                double lj_sup, double hj_inf, double lj_inf);

}  // namespace varnok::library::steel
