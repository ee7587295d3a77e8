// The one-material plane region: a list of polygons whose net area is above 1e-9,
// exteriors counter-clockwise and holes clockwise, every ring stored closed.
// Immutable: every operation builds a new geometry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/point.hpp"
#include "core/geometry/polygon.hpp"

namespace varnok::geometry {

// (area, cx, cy, ixx_c, iyy_c, ixy_c): second moments about the centroid.
struct AreaMoments {
    double area = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double ixx_c = 0.0;
    double iyy_c = 0.0;
    double ixy_c = 0.0;
};

struct Bounds {
    double xmin = 0.0;
    double ymin = 0.0;
    double xmax = 0.0;
    double ymax = 0.0;
};

// The bounding box of a ring; an empty ring gives an inverted, infinite box.
Bounds ring_bounds(std::span<const Point> ring);

// The polygons without the hairs their outlines run out along and back no wider than
// the rounding of their coordinates (nor than the touching tolerance): where an outline
// turns back with the shorter leg's far end that near the longer leg's line, the corner
// goes, until none is left. A ring left with fewer than three corners goes, an
// exterior with its holes. Edges of two operands that were to be one, a rounding apart,
// leave such hairs in the result of a boolean operation.
Polygons without_rounding_hairs(Polygons polygons);

// `start` grown by the exterior ring vertices of `polygons`; none while there is
// neither a start nor a vertex.
std::optional<Bounds> exterior_bounds(const Polygons& polygons, std::optional<Bounds> start = std::nullopt);

// Area and centroid of a part of a geometry; all zero when the part is empty.
struct AreaCentroid {
    double area = 0.0;
    double cx = 0.0;
    double cy = 0.0;
};

// Row-major [[a, b, xoff], [d, e, yoff], [0, 0, 1]]: (x, y) -> (a x + b y + xoff, d x + e y + yoff).
using Affine = std::array<double, 9>;

enum class AlignSide { Left = 0, Right = 1, Top = 2, Bottom = 3 };

class Geometry {
public:
    // Unites the outer rings one by one, then subtracts the holes.
    static Result<Geometry> from_contours(const std::vector<Ring>& outers, const std::vector<Ring>& holes);
    // Outers and holes mixed: the even-odd fill of the rings, material where an odd
    // number of them go round, however they nest; then parts and gaps thinner than the
    // touching tolerance go (a copy of a ring so cancels it).
    static Result<Geometry> from_polygons(const std::vector<Ring>& rings);
    // Checks the area and orients the rings.
    static Result<Geometry> from_region(Polygons polygons);

    const Polygons& polygons() const noexcept { return polygons_; }

    // ---- measures
    double area() const;
    // Area-weighted centroid; none only for a region without area.
    std::optional<Point> centroid() const;
    AreaMoments area_moments() const;
    // (outer rings, hole rings), each ring open.
    std::pair<std::vector<Ring>, std::vector<Ring>> contours() const;
    // Length of the exterior rings only.
    double perimeter() const;
    std::vector<Geometry> components() const;
    Bounds bounds() const;
    AreaCentroid clip(double xmin, double ymin, double xmax, double ymax) const;
    AreaCentroid region_above_y(double y) const;
    AreaCentroid region_below_y(double y) const;
    AreaCentroid region_left_of_x(double x) const;
    AreaCentroid region_right_of_x(double x) const;

    // ---- operations (core/ops)
    Result<Geometry> transformed(const Affine& matrix) const;
    Result<Geometry> offset_perimeter(double amount, std::uint64_t n_segments) const;
    // (left, right) of the line from p1 to p2; an empty side is none.
    std::pair<std::optional<Geometry>, std::optional<Geometry>> split(Point p1, Point p2) const;
    Result<Geometry> align_to(const Geometry& other, AlignSide side) const;
    // The boolean operation with `other` (even-odd rule); an empty result fails.
    Result<Geometry> combined(const Geometry& other, BoolOp op) const;

private:
    explicit Geometry(Polygons polygons) : polygons_(std::move(polygons)) {}
    // The geometry, once its area moments and perimeter are known to be finite.
    static Result<Geometry> measured(Polygons polygons);

    Polygons polygons_;
};

}  // namespace varnok::geometry
