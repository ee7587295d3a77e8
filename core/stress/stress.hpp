// Elastic section stresses from a solved warping field: the 11 base components at
// the nodes of 6-node elements, their nodal averages with the 14 derived fields,
// and the combined stress at sampled points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/point.hpp"

namespace varnok::stress {

using geometry::Point;
using Tri6 = std::array<std::uint64_t, 6>;

// Actions in N and N·mm, about centroidal (mxx, myy) and principal (m11, m22) axes.
struct LoadCase {
    double n = 0.0;
    double vx = 0.0;
    double vy = 0.0;
    double mxx = 0.0;
    double myy = 0.0;
    double m11 = 0.0;
    double m22 = 0.0;
    double mzz = 0.0;
};

struct StressConstants {
    double area = 0.0;
    double ixx = 0.0;
    double iyy = 0.0;
    double ixy = 0.0;
    double i11 = 0.0;
    double i22 = 0.0;
    double phi = 0.0;      // angle of principal axis 1 from x, radians
    double j = 0.0;        // torsion constant
    double delta_s = 0.0;  // shear denominator 2 (1 + nu) (ixx iyy - ixy^2)
    double nu = 0.0;
};

// From the area moments (A, cx, cy, Ixx, Iyy, Ixy), the torsion constant and nu.
StressConstants make_constants(const std::array<double, 6>& area_moments, double j, double nu);

// Refuses torsion with a vanishing torsion constant and shear with a vanishing
// shear denominator; a zero action never trips its check.
Status check_load(const StressConstants& c, const LoadCase& load);
// Every action finite (checked after the gates): a NaN or infinite one would fill
// the fields with NaN.
Status check_finite_load(const LoadCase& load);

// The 11 base components, in this order.
enum Base : std::size_t {
    zz_n, zz_mxx, zz_myy, zz_m11, zz_m22, zx_mzz, zy_mzz, zx_vx, zy_vx, zx_vy, zy_vy,
};
inline constexpr std::size_t kBaseCount = 11;
using NodeComponents = std::array<double, kBaseCount>;
using ElementNodeStress = std::array<NodeComponents, 6>;  // c0, c1, c2, m01, m12, m20

// One element's centroidal node coordinates and nodal field values.
struct ElementInput {
    std::array<Point, 6> xy;
    std::array<double, 6> omega;
    std::array<double, 6> psi;
    std::array<double, 6> phi;
};

// Components at local node k (0..5); e scales every stress but the torsion ones,
// which g scales (both 1 for one material; in a composite the torsion stress goes
// with each material's shear modulus).
NodeComponents node_stress(const ElementInput& el, std::size_t k, const StressConstants& c,
                           double e, double g, double nu, const LoadCase& load);
ElementNodeStress element_node_stress(const ElementInput& el, const StressConstants& c, double e,
                                      double g, double nu, const LoadCase& load);

// The 25 per-node fields: the 11 base components, then the derived ones.
enum Field : std::size_t {
    sig_zz_n, sig_zz_mxx, sig_zz_myy, sig_zz_m11, sig_zz_m22, sig_zx_mzz, sig_zy_mzz,
    sig_zx_vx, sig_zy_vx, sig_zx_vy, sig_zy_vy,
    sig_zz_m, sig_zxy_mzz, sig_zxy_vx, sig_zxy_vy, sig_zx_v, sig_zy_v, sig_zxy_v,
    sig_zz, sig_zx, sig_zy, sig_zxy, sig_11, sig_33, sig_vm,
};
inline constexpr std::size_t kFieldCount = 25;

struct FieldKey {
    std::string_view plot;
    std::string_view name;
    Field field;
};

// Plot key, field name and field, in the order results are built and listed.
inline constexpr std::array<FieldKey, kFieldCount> kFieldKeys = {{
    {"n_zz", "sig_zz_n", sig_zz_n},       {"mxx_zz", "sig_zz_mxx", sig_zz_mxx},
    {"myy_zz", "sig_zz_myy", sig_zz_myy}, {"m11_zz", "sig_zz_m11", sig_zz_m11},
    {"m22_zz", "sig_zz_m22", sig_zz_m22}, {"m_zz", "sig_zz_m", sig_zz_m},
    {"mzz_zx", "sig_zx_mzz", sig_zx_mzz}, {"mzz_zy", "sig_zy_mzz", sig_zy_mzz},
    {"mzz_zxy", "sig_zxy_mzz", sig_zxy_mzz}, {"vx_zx", "sig_zx_vx", sig_zx_vx},
    {"vx_zy", "sig_zy_vx", sig_zy_vx},    {"vx_zxy", "sig_zxy_vx", sig_zxy_vx},
    {"vy_zx", "sig_zx_vy", sig_zx_vy},    {"vy_zy", "sig_zy_vy", sig_zy_vy},
    {"vy_zxy", "sig_zxy_vy", sig_zxy_vy}, {"v_zx", "sig_zx_v", sig_zx_v},
    {"v_zy", "sig_zy_v", sig_zy_v},       {"v_zxy", "sig_zxy_v", sig_zxy_v},
    {"zz", "sig_zz", sig_zz},             {"zx", "sig_zx", sig_zx},
    {"zy", "sig_zy", sig_zy},             {"zxy", "sig_zxy", sig_zxy},
    {"11", "sig_11", sig_11},             {"33", "sig_33", sig_33},
    {"vm", "sig_vm", sig_vm},
}};

struct StressResult {
    std::array<std::vector<double>, kFieldCount> fields;  // indexed by Field
};

// Every field value finite: finite actions can still overflow (a moment near the
// largest double on a small section).
Status check_finite_result(const StressResult& result);

// Moves the 11 averaged lists in and derives the other 14 node by node.
StressResult assemble_stress_result(std::array<std::vector<double>, kBaseCount>&& base);

struct PointStress {
    double x = 0.0;
    double y = 0.0;
    double sig_zz = 0.0;
    double sig_zx = 0.0;
    double sig_zy = 0.0;
    double sig_zxy = 0.0;
    double sig_11 = 0.0;
    double sig_33 = 0.0;
    double sig_vm = 0.0;
};

// A solved field: centroidal node coordinates, elements and the nodal functions.
struct FieldView {
    std::span<const Point> nodes;
    std::span<const Tri6> elements;
    std::span<const double> omega;
    std::span<const double> psi;
    std::span<const double> phi;
};

ElementInput element_input(const FieldView& f, std::size_t e);

// Per-node fields: element components averaged over the elements at each node.
Result<StressResult> nodal_stress(const FieldView& f, const StressConstants& c,
                                  const LoadCase& load);

class ElementLocator;

// Combined stress at global points; `centroid` moves them into the field's frame,
// where `locator` (over f's nodes and elements) finds them.
Result<std::vector<PointStress>> point_stress(const FieldView& f, const ElementLocator& locator,
                                              const StressConstants& c, Point centroid,
                                              std::span<const Point> points, const LoadCase& load);

}  // namespace varnok::stress
