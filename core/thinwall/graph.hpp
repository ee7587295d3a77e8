// A thin-walled section as a graph of straight walls of linearly varying thickness.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/point.hpp"
#include "core/material/elastic.hpp"

namespace varnok::thinwall {

using geometry::Point;

struct Wall {
    std::size_t i = 0;  // start node
    std::size_t j = 0;  // end node
    double t_i = 0.0;   // thickness at the start
    double t_j = 0.0;   // thickness at the end
};

struct AreaMoments {
    double a = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double ixx = 0.0;
    double iyy = 0.0;
    double ixy = 0.0;
};

// One incidence list per node: (wall, +1 where the wall starts, -1 where it ends).
struct Incident {
    std::size_t wall;
    double sign;
};

// The walls' relative thickness change at which they count as uniform.
inline bool is_uniform(const Wall& w) {
    double hi = w.t_i > w.t_j ? w.t_i : w.t_j;
    double dt = w.t_j - w.t_i;
    return hi * 0x1p-52 >= (dt < 0 ? -dt : dt);
}

// Integral of ds/t from the start of a wall of start thickness t_i, thickness
// change dt over its length l, up to arc length s; stable as dt -> 0.
double inverse_thickness_integral(double t_i, double dt, double l, double s, bool uniform);

class WallGraph {
public:
    static Result<WallGraph> create(std::vector<Point> nodes, std::vector<Wall> walls);
    static Result<WallGraph> with_wall_materials(WallGraph graph,
                                                 std::vector<std::optional<material::Material>> materials);

    const std::vector<Point>& nodes() const { return nodes_; }
    const std::vector<Wall>& walls() const { return walls_; }
    const std::vector<std::optional<material::Material>>& wall_materials() const { return materials_; }

    double wall_length(std::size_t k) const;
    double wall_area(std::size_t k) const;
    double wall_s(std::size_t k) const;
    double wall_k0(std::size_t k) const;
    Point centroid() const;
    // With wall k's thickness scaled by weight[k] (none: 1), the transformed section.
    AreaMoments area_moments(const std::vector<double>& weight = {}) const;
    bool is_connected() const;
    // Node-by-wall incidence, as lists per node (the matrix is sparse: two entries per wall).
    std::vector<std::vector<Incident>> incidence() const;

    // A validated copy with every node moved to (p - c) * scale and every thickness
    // multiplied by scale; no materials.
    WallGraph scaled(Point c, double scale) const;

private:
    WallGraph(std::vector<Point> nodes, std::vector<Wall> walls)
        : nodes_(std::move(nodes)), walls_(std::move(walls)) {}

    std::vector<Point> nodes_;
    std::vector<Wall> walls_;
    std::vector<std::optional<material::Material>> materials_;
};

inline double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
inline Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace varnok::thinwall
