// The reinforced or prestressed concrete section: one outer contour of a base
// concrete, holes, nested regions of other grades, bars, tendons and declared
// reinforcement zones. A plain value: copying it copies every card and list.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/geometry.hpp"
#include "core/geometry/point.hpp"
#include "core/material/ec2_concrete.hpp"
#include "core/material/ec2_steel.hpp"
#include "core/material/ec2_strand.hpp"
#include "core/rc/words.hpp"

namespace varnok::rc {

using geometry::Point;
using geometry::Ring;

struct SectionType {
    enum class Kind : std::uint32_t { Normal = 0, Pile = 1, Caisson = 2 };
    Kind kind = Kind::Normal;
    // The pile's casting-condition factor and reduced strength fck* (MPa).
    double k3 = 0.0;
    double fck_star = 0.0;
};

// A nested region of another concrete; where regions nest the innermost governs.
struct ConcreteRegion {
    material::ConcreteMaterial material;
    Ring ring;
};

struct Bar {
    material::SteelMaterial steel;
    double x = 0.0;
    double y = 0.0;
    double area = 0.0;
    // An unconfined bar carries no compression.
    bool confined = false;
};

struct Tendon {
    material::StrandMaterial strand;
    double x = 0.0;
    double y = 0.0;
    // The steel area.
    double area = 0.0;
    // Components of the tendon's unit direction along the section axes.
    double alpha_y = 0.0;
    double alpha_z = 0.0;
    // Bore of the post-tensioning duct; 0 means none (the net section then deducts
    // the steel area).
    double duct_dia = 0.0;
    TendonBond bond = TendonBond::Bonded;

    // The share of the tendon force normal to the section.
    double normal_cosine() const noexcept;
};

struct ReinfZone {
    std::string name;
    std::vector<std::uint64_t> bars;
    // Explicit strain-control points of the sizing; empty when the sizer chooses.
    std::vector<Point> control_points;
    // The zone's total area is a free variable of the zone sizing.
    bool dimensionable = true;
};

// Area, centroid and second moments about the centroid (i_xx of (y - cy)^2).
struct SectionProperties {
    double area = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double i_xx = 0.0;
    double i_yy = 0.0;
    double i_xy = 0.0;
};

// Raw integrals of a ring about `origin`, after orienting it counter-clockwise.
struct RingIntegrals {
    double a = 0.0;
    double sx = 0.0;   // integral of x
    double sy = 0.0;   // integral of y
    double ixx = 0.0;  // integral of y^2
    double iyy = 0.0;  // integral of x^2
    double ixy = 0.0;  // integral of x y
};

RingIntegrals ring_raw(std::span<const Point> ring, Point origin = {});

struct ConcreteSection {
    material::ConcreteMaterial material;
    SectionType kind;
    Ring outer;
    std::vector<Ring> holes;
    std::vector<ConcreteRegion> regions;
    std::vector<Bar> bars;
    std::vector<Tendon> tendons;
    std::vector<ReinfZone> zones;

    // Gross (outer minus holes) or net (tendons also deducted as point areas:
    // the duct bore when there is one, else the steel area).
    SectionProperties properties(bool net) const;
    // The net section plus n times the steel area of every bar and tendon.
    SectionProperties homog_properties(double n) const;
    // The gross properties of an analysis that takes its moments about the gross
    // centroid; refused for a section without gross area, which has none.
    Result<SectionProperties> moment_reference() const;

    void add_bar_array(std::span<const Point> positions, const material::SteelMaterial& steel, bool confined,
                       double area);
    void add_tendon_array(std::span<const Point> positions, const material::StrandMaterial& strand,
                          TendonBond bond, double area);
    void add_zone(std::string name, std::vector<std::uint64_t> bars, bool dimensionable);
    // axis 0: the bar x coordinate, 1: y; the bars with lo <= c <= hi, in bar order.
    void add_zone_band(std::string name, std::uint8_t axis, double lo, double hi);
};

// The section drawn (dx, dy) further: outline, holes, regions, bars, tendons and the
// zones' control points alike.
ConcreteSection moved(const ConcreteSection& section, double dx, double dy);

// The bounding box of a ring, and whether two boxes share a point.
using RingBox = geometry::Bounds;
inline RingBox box_of(std::span<const Point> ring) { return geometry::ring_bounds(ring); }
bool boxes_meet(const RingBox& a, const RingBox& b);

// The checks of the parts of a section as they are given; each refusal names the
// argument `name`. An outline has at least three distinct corners, an area, and does
// not cross itself.
Status check_outline(std::span<const Point> ring, const char* name);
// A hole: a ring as an outline, inside the section's outline, sharing no area with
// another hole (a ring given twice would be deducted twice).
Status check_hole(const ConcreteSection& section, std::span<const Point> ring, const char* name);
// A region: a ring as an outline, inside the section's outline, and either nested in
// or holding each other region it shares area with (never the same ring twice).
Status check_region(const ConcreteSection& section, std::span<const Point> ring, const char* name);

// Where a bar or tendon centre lies: in the concrete (its faces included), in a void,
// or outside the outline.
enum class Place { Concrete, Void, Outside };
std::vector<Place> place_points(const ConcreteSection& section, std::span<const Point> points);
// Whether every vertex of `inner` lies inside `outer` or on it; a vertex within 1e-12
// of `outer`'s largest coordinate off one of its edges is on it, as a drawing turned or
// moved leaves a vertex that lay on the edge.
bool ring_within(std::span<const Point> inner, std::span<const Point> outer);
// Of `points`, which lie strictly inside `ring`.
std::vector<bool> points_inside(std::span<const Point> ring, std::span<const Point> points);

// The concrete card at a point: that of the innermost region holding it (its edge
// included), the section's own where none does.
class ConcreteAt {
public:
    explicit ConcreteAt(const ConcreteSection& section);
    const material::ConcreteMaterial& operator()(const Point& p) const;
    // The cards of every concrete that meets at `v` (a vertex where a region's edge runs
    // along another concrete is in both), into `out`.
    void around(const Point& v, std::vector<const material::ConcreteMaterial*>& out) const;

private:
    const ConcreteSection& section_;
    std::vector<double> areas_;
    std::vector<RingBox> boxes_;   // each region's, a hair wider
    std::array<Point, 8> hair_{};  // offsets all round a point, a hair long
    double reach_ = 0.0;           // twice the hair
};

}  // namespace varnok::rc
