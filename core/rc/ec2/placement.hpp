// Bar placement: turns a required steel area into real bars for one zone of a
// concrete section (EN 1992-1-1 8.2 spacing, 8.9.1 bundles, 9.2.1.1 / 9.3.1.1 /
// 9.5.2 area limits). Greedy and deterministic: the smallest admissible diameter
// that fits wins; one layer is tried before two, two before three; bars are added
// until no gap exceeds e_max; in one layer the lines of faces that run on into each other
// carry the bars as one line; a peripheral ring has a bar in every corner.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/point.hpp"
#include "core/material/ec2_steel.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc::ec2::placement {

using geometry::Point;

// Which faces carry the zone's bars: of the faces looking down (up, sideways), those
// within a bar's axis distance of the section's lowest (highest, outermost) level;
// Peripheral rings the section.
enum class Disposition : std::uint8_t { Top = 0, Bottom = 1, Side = 2, Peripheral = 3 };
// Outer contour only, or also the faces of the voids (both faces of a wall): a void's
// floor, ceiling and side walls, or a second ring round it.
enum class WallMode : std::uint8_t { Stricte = 0, Parois = 1 };
// What limited a placement. LayersExhausted is never reported: running out of
// layers is an error.
enum class Governing : std::uint8_t {
    SpacingMax = 0,
    DiameterMax = 1,
    SpacingMin = 2,
    LayersExhausted = 3,
    AreaMin = 4,
    Corners = 5,
};

struct PlacementRules {
    double cover = 35.0;     // to the links
    double e_min = 50.0;     // smallest centre-to-centre pitch in a layer
    double e_max = 200.0;    // largest pitch when bars are spread along a face
    double d_g = 20.0;       // largest aggregate size
    double k1 = 1.0;         // 8.2(2) factor on the bar diameter
    double k2 = 5.0;         // 8.2(2) allowance added to d_g
    double link_dia = 0.0;
    double devap_deg = 22.5;  // angular tolerance of the face tests

    // The bar diameter plus the 8.2(2) minimum clear distance, at least e_min.
    double min_pitch(double phi) const noexcept;
};

// The layer budget.
struct LitsSpec {
    std::uint64_t max_layers = 1;
    double layer_pitch = 30.0;  // requested axis-to-axis distance between layers
};

struct MemberKind {
    enum class Tag : std::uint8_t { Beam = 0, Slab = 1, Column = 2 };
    Tag tag = Tag::Beam;
    // beam: bt, d; slab: b, h; column: n_ed (N) and an unused second value.
    double first = 0.0;
    double second = 0.0;
};

struct ZoneSpec {
    material::SteelMaterial material;
    MemberKind member;
    std::vector<double> catalogue;  // as given; placement sorts a copy
    PlacementRules rules;
    LitsSpec lits;
    std::uint64_t bundle = 1;  // bars per bundle; 0 acts as 1
    WallMode mode = WallMode::Stricte;
    Disposition disposition = Disposition::Top;
};

// The bars of one face in one layer, or the whole peripheral ring.
struct BarLayout {
    std::vector<Point> positions;  // bar (bundle) centres in placement order
    double diameter = 0.0;
    std::uint64_t n_bars = 0;
    std::uint64_t bundle = 1;
    double pitch = 0.0;             // of a ring, its largest step
    std::uint64_t layer_index = 0;  // 0 nearest the face
};

struct PlacementResult {
    std::vector<BarLayout> layers;
    double area_placed = 0.0;
    double area_required = 0.0;  // as asked, not raised to As,min
    double diameter = 0.0;
    Governing governing = Governing::SpacingMax;
};

struct AreaLimits {
    double as_min = 0.0;
    double as_max = 0.0;
};

// As,min by member kind (9.2.1.1(1), 9.3.1.1(1) with d = 0.9 h, 9.5.2(2)) and
// As,max = 0.04 A_c. A beam or slab whose concrete has no f_ctm (a user law) is refused.
Result<AreaLimits> detailing_area_limits(const MemberKind& member, const material::SteelMaterial& steel,
                                         double f_ctm, double a_c);

// The catalogue sorted ascending, without diameters under 8 mm for a column
// (9.5.2(1)), filtered by the 8.9.1 equivalent-diameter limit for bundles.
Result<std::vector<double>> admissible_catalogue(const ZoneSpec& zone);

// Places the zone without touching the section.
Result<PlacementResult> place_zone(const ConcreteSection& section, const ZoneSpec& zone, double area_required);

// Places the zone and appends its bars (unconfined, own steel card) to the section;
// the section is changed only on success.
Result<PlacementResult> place_into(ConcreteSection& section, const ZoneSpec& zone, double area_required);

}  // namespace varnok::rc::ec2::placement
