// Shear flows of a wall graph under shear forces and torque, with closed cells made
// compatible; shear areas and shear centre.
#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <vector>

#include "core/cancel.hpp"
#include "core/error.hpp"
#include "core/material/elastic.hpp"
#include "core/rc/frame.hpp"
#include "core/thinwall/graph.hpp"
#include "core/thinwall/torsion.hpp"

namespace varnok::thinwall {

// Mid-fibre shear stress sampled along one wall, in its positive direction.
struct WallStress {
    std::vector<double> s;
    std::vector<double> tau;
    std::size_t wall = 0;
};

// A station count past what a list can hold; Python sees it as a MemoryError.
class TooManyStations : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "too many stations to allocate"; }
};

// Stations per sampled line: at least both ends. A count no list can hold is an
// allocation failure, not a length error.
inline std::size_t station_count(std::size_t n) {
    if (n > std::vector<double>().max_size()) throw TooManyStations();
    return n < 2 ? 2 : n;
}

// One wall's stress sampled at `count` evenly spaced stations over its length l.
template <class Stress>
WallStress sample_wall(std::size_t wall, double l, std::size_t count, Stress&& stress) {
    WallStress ws;
    ws.wall = wall;
    ws.s.resize(count);
    ws.tau.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        cancel::poll();
        const double s = static_cast<double>(i) * l / static_cast<double>(count - 1);
        ws.s[i] = s;
        ws.tau[i] = stress(s);
    }
    return ws;
}

struct Torsor {
    rc::EffortFrame frame;
    double vx = 0.0;
    double vy = 0.0;
    double mzz = 0.0;
};

namespace shear {

// 5-point Gauss-Legendre rule on [0, 1].
inline constexpr std::array<double, 5> kGaussU = {0.046910077030668004, 0.23076534494715845, 0.5,
                                                  0.7692346550528415, 0.953089922969332};
inline constexpr std::array<double, 5> kGaussW = {0.11846344252809454, 0.23931433524968324,
                                                  0.28444444444444444, 0.23931433524968324,
                                                  0.11846344252809454};

// A wall relative to the centroid of the transformed section.
struct WallGeometry {
    double xi, yi;  // start node minus centroid
    double dx, dy;  // end minus start
    double ti, dt;  // start thickness, thickness change
    double l;
    double e = 1.0;  // elastic modulus over the reference one: the share of the normal stress
    double g = 1.0;  // shear modulus over the reference one: the cells' compatibility
    double thickness(double s) const { return ti + dt * s / l; }
};

struct ShearResults {
    double a_sx, a_sy, a_sxy;
    double xs, ys;  // shear centre, offset from the centroid
};

struct ShearField {
    std::vector<WallGeometry> walls;
    std::vector<double> q0_y, q0_x;
    std::vector<double> phi;
    std::vector<double> r;
    AreaMoments moments;
    double d = 0.0;

    // (F_y(s), F_x(s)) of wall k: its open statical moments, weighted by its elastic
    // modulus, made continuous.
    std::pair<double, double> statical(std::size_t k, double s) const;
    ShearResults results() const;
    std::vector<WallStress> stress(const Torsor& torsor, std::size_t n) const;
};

// Integral from 0 to s of (c0 + dc s'/l) t(s') ds' along a wall of thickness ti + dt s'/l:
// the open statical moment of a field linear along the wall.
double open_moment(double c0, double dc, double ti, double dt, double l, double s);

// The constant flows q0 that make the open statical moments of a field linear along
// each wall (c0[k] at the start of wall k, changing by dc[k] along it, times the wall's
// e) continuous at the nodes, closed cells made compatible (shear strain q / (g t)).
Result<std::vector<double>> statical_constants(const WallGraph& graph, const std::vector<WallGeometry>& walls,
                                               const std::vector<double>& c0, const std::vector<double>& dc);

// The constant flows of one unit field: least complementary energy under node balance.
Result<std::vector<double>> solve_constants(const std::vector<std::vector<Incident>>& incidence,
                                            const std::vector<double>& s, const std::vector<double>& g,
                                            const std::vector<double>& r);

// With the graph's uniform torsion already solved. Wall k's normal stresses scaled by
// e[k] and its shear strains by 1 / g[k] (empty: 1), the transformed section's flows.
Result<ShearField> solve_shear(const WallGraph& graph, const torsion::UniformTorsion& torsion,
                               const std::vector<double>& e = {}, const std::vector<double>& g = {});
Result<ShearField> solve_shear(const WallGraph& graph);

}  // namespace shear

// The shear forces' flows weight each wall by its own elastic modulus (statical
// moments, centroid, shear centre) and the cells' compatibility, like the torque's
// cell flows, by its own shear modulus: walls without a material are of `reference`,
// which only a mix of both needs.
Result<std::vector<WallStress>> shear_stress(const WallGraph& graph, const Torsor& torsor, std::size_t n,
                                             const material::Material* reference = nullptr);
Result<double> tau_t_max(const WallGraph& graph, const Torsor& torsor, std::size_t n,
                         const material::Material* reference = nullptr);

}  // namespace varnok::thinwall
