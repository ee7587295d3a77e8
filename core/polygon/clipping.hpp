// The planar polygon facility: booleans (even-odd fill), outline offset with round
// joins, areas, centroid, orientation and exact point position. Coordinates are
// snapped to an integer grid as fine as a double allows for the operands' extent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/polygon.hpp"

namespace varnok::polygon {

using geometry::Point;
using geometry::Polygon;
using geometry::Polygons;
using geometry::BoolOp;
using geometry::Ring;

// Results hold closed rings, exteriors counter-clockwise and holes clockwise, each
// starting at its lowest (then leftmost) point; an empty result is an empty list.
// Parts that meet only at points (exactly, on the grid) are separate polygons, and a
// hole that meets its outline at a point is a hole (a shared edge joins, a shared
// point does not).
Result<Polygons> boolean(const Polygons& a, const Polygons& b, BoolOp op);

// `acc` combined with `b`, both results of this facility: only polygons whose boxes
// are linked by a chain of meeting boxes go to the engine together (the same result,
// in time that grows with the polygons that interact rather than with all of them).
Result<Polygons> accumulate(Polygons acc, const Polygons& b, BoolOp op);

// The union of results of this facility. An edge run one way in one ring and the
// other way in another bounds material on both sides and drops out first: regions
// that share a long interface do not make the engine join it edge by edge.
Result<Polygons> unite(const std::vector<Polygons>& parts);

// The even-odd fill of the rings together: material where an odd number of them go
// round, however they nest, cross or retrace each other.
Result<Polygons> even_odd(const std::vector<Ring>& rings);

// The union of the rings, each read by the even-odd rule on its own.
Result<Polygons> unite_rings(const std::vector<Ring>& rings);

// Every boundary moved by `amount` away from the material; gaps at corners closed
// by arcs whose points are at most `angle_step` radians apart. Expects oriented input.
Result<Polygons> offset(const Polygons& polygons, double amount, double angle_step);

// The polygons with every ring cut across its necks narrower than `tol` where both
// pieces are wider than that on average: parts that meet through such a neck meet
// at the cut only (two bodies, two holes, or a body and a hole in it, as the pieces
// nest). No edge moves; a ring thinner than `tol` all along stays whole.
Polygons apart_at_necks(Polygons polygons, double tol);

// The polygons without repeated points and corners in line with their neighbours
// (on the grid of their extent), and without rings of area at most `min_area`; a
// dropped exterior takes its holes along. A ring that needs no change is kept as it is.
Polygons without_slivers(Polygons polygons, double min_area);

// Shoelace area of a ring, closed or open: positive when counter-clockwise.
double signed_area(const Ring& ring);
// Per polygon |exterior| - sum |holes|, taken absolute, summed over the polygons.
double unsigned_area(const Polygons& polygons);
// Area-weighted centroid of oriented polygons; none when their area vanishes.
std::optional<Point> centroid(const Polygons& polygons);
// Exteriors counter-clockwise, holes clockwise, by reversing the rings that run the
// other way.
void orient(Polygons& polygons);

bool all_finite(const Ring& ring);

enum class Position { Outside, Boundary, Inside };

// Rings snapped once to one common grid, for many exact point-position queries
// (even-odd rule, boundary reported as such).
class RingLocator {
public:
    explicit RingLocator(const std::vector<Ring>& rings);
    ~RingLocator();
    RingLocator(RingLocator&&) noexcept;
    RingLocator& operator=(RingLocator&&) noexcept;

    Position locate(Point p, std::size_t ring) const;
    // The position of the midpoint of a and b, exact on the grid.
    Position locate_midpoint(Point a, Point b, std::size_t ring) const;
    // Calls f(k) for the edges k (from point k to point k + 1) of the ring whose y-range
    // may meet [ylo, yhi], some more than once, until f returns true; whether one did.
    template <class F>
    bool any_edge(std::size_t ring, double ylo, double yhi, F&& f) const {
        return any_edge(ring, ylo, yhi, [](void* c, std::uint32_t k) { return (*static_cast<F*>(c))(k); }, &f);
    }

private:
    bool any_edge(std::size_t ring, double ylo, double yhi, bool (*f)(void*, std::uint32_t), void* context) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnok::polygon
