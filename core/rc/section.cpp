#include "core/rc/section.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "core/format.hpp"
#include "core/geometry/ring_position.hpp"
#include "core/geometry/vector.hpp"
#include "core/polygon/clipping.hpp"

namespace varnok::rc {

double Tendon::normal_cosine() const noexcept {
    return std::sqrt(std::max(0.0, 1.0 - alpha_y * alpha_y - alpha_z * alpha_z));
}

RingIntegrals ring_raw(std::span<const Point> ring, Point origin) {
    RingIntegrals r;
    const std::size_t m = ring.size();
    if (m < 2) return r;
    double twice = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const Point& p = ring[i];
        const Point& q = ring[(i + 1) % m];
        twice += (p.x - origin.x) * (q.y - origin.y) - (q.x - origin.x) * (p.y - origin.y);
    }
    // Walking a clockwise ring backwards gives the counter-clockwise sums.
    const bool reversed = twice < 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = reversed ? m - 1 - k : k;
        const std::size_t j = reversed ? (i + m - 1) % m : (i + 1) % m;
        const double x0 = ring[i].x - origin.x, y0 = ring[i].y - origin.y;
        const double x1 = ring[j].x - origin.x, y1 = ring[j].y - origin.y;
        const double d = x0 * y1 - x1 * y0;
        r.a += d / 2.0;
        r.sx += (x0 + x1) * d / 6.0;
        r.sy += (y0 + y1) * d / 6.0;
        r.iyy += (x0 * x0 + x0 * x1 + x1 * x1) * d / 12.0;
        r.ixx += (y0 * y0 + y0 * y1 + y1 * y1) * d / 12.0;
        r.ixy += (2.0 * x0 * y0 + x0 * y1 + x1 * y0 + 2.0 * x1 * y1) * d / 24.0;
    }
    return r;
}

namespace {

void add_point_area(RingIntegrals& r, double a, double x, double y) {
    r.a += a;
    r.sx += a * x;
    r.sy += a * y;
    r.iyy += a * x * x;
    r.ixx += a * y * y;
    r.ixy += a * x * y;
}

void subtract(RingIntegrals& r, const RingIntegrals& h) {
    r.a -= h.a;
    r.sx -= h.sx;
    r.sy -= h.sy;
    r.ixx -= h.ixx;
    r.iyy -= h.iyy;
    r.ixy -= h.ixy;
}

// Sums are taken about this point and moved back at the end: about the drawing's
// origin, a section far from it loses its second moments to cancellation (a 400 mm
// square 1e5 mm away had its principal moments differ by 1e-7).
Point sum_origin(const ConcreteSection& s) { return s.outer.empty() ? Point{} : s.outer.front(); }

RingIntegrals net_sums(const ConcreteSection& s, bool net) {
    const Point o = sum_origin(s);
    RingIntegrals r = ring_raw(s.outer, o);
    for (const Ring& h : s.holes) subtract(r, ring_raw(h, o));
    if (net)
        for (const Tendon& t : s.tendons) {
            const double a = t.duct_dia > 0.0 ? M_PI * t.duct_dia * t.duct_dia / 4.0 : t.area;
            add_point_area(r, -a, t.x - o.x, t.y - o.y);
        }
    return r;
}

SectionProperties about_centroid(const RingIntegrals& r, Point origin) {
    SectionProperties p;
    p.area = r.a;
    const double cx = r.sx / r.a, cy = r.sy / r.a;
    p.cx = origin.x + cx;
    p.cy = origin.y + cy;
    p.i_xx = r.ixx - r.a * cy * cy;
    p.i_yy = r.iyy - r.a * cx * cx;
    p.i_xy = r.ixy - r.a * cx * cy;
    return p;
}

}  // namespace

namespace {

// Room for `more` items; an exact reserve on every call would copy the whole list
// each time a section is built array by array.
template <class T>
void grow_for(std::vector<T>& v, std::size_t more) {
    if (v.capacity() < v.size() + more) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

}  // namespace

SectionProperties ConcreteSection::properties(bool net) const {
    return about_centroid(net_sums(*this, net), sum_origin(*this));
}

Result<SectionProperties> ConcreteSection::moment_reference() const {
    const SectionProperties g = properties(false);
    if (!(g.area > 0.0) || !std::isfinite(g.cx) || !std::isfinite(g.cy))
        return error::degenerate_polygon("zero-area section: no gross centroid to take the moments about");
    return g;
}

ConcreteSection moved(const ConcreteSection& section, double dx, double dy) {
    ConcreteSection out = section;
    const auto shift = [&](Point& p) {
        p.x += dx;
        p.y += dy;
    };
    for (Point& p : out.outer) shift(p);
    for (Ring& h : out.holes)
        for (Point& p : h) shift(p);
    for (ConcreteRegion& r : out.regions)
        for (Point& p : r.ring) shift(p);
    for (Bar& b : out.bars) {
        b.x += dx;
        b.y += dy;
    }
    for (Tendon& t : out.tendons) {
        t.x += dx;
        t.y += dy;
    }
    for (ReinfZone& z : out.zones)
        for (Point& p : z.control_points) shift(p);
    return out;
}

SectionProperties ConcreteSection::homog_properties(double n) const {
    const Point o = sum_origin(*this);
    RingIntegrals r = net_sums(*this, true);
    for (const Bar& b : bars) add_point_area(r, n * b.area, b.x - o.x, b.y - o.y);
    for (const Tendon& t : tendons) add_point_area(r, n * t.area, t.x - o.x, t.y - o.y);
    return about_centroid(r, o);
}

void ConcreteSection::add_bar_array(std::span<const Point> positions, const material::SteelMaterial& steel,
                                    bool confined, double area) {
    grow_for(bars, positions.size());
    for (const Point& p : positions) bars.push_back(Bar{steel, p.x, p.y, area, confined});
}

void ConcreteSection::add_tendon_array(std::span<const Point> positions, const material::StrandMaterial& strand,
                                       TendonBond bond, double area) {
    grow_for(tendons, positions.size());
    for (const Point& p : positions) tendons.push_back(Tendon{strand, p.x, p.y, area, 0.0, 0.0, 0.0, bond});
}

void ConcreteSection::add_zone(std::string name, std::vector<std::uint64_t> indices, bool dimensionable) {
    zones.push_back(ReinfZone{std::move(name), std::move(indices), {}, dimensionable});
}

void ConcreteSection::add_zone_band(std::string name, std::uint8_t axis, double lo, double hi) {
    std::vector<std::uint64_t> caught;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double c = axis == 0 ? bars[i].x : bars[i].y;
        if (lo <= c && c <= hi) caught.push_back(i);
    }
    add_zone(std::move(name), std::move(caught), true);
}

namespace {

// Areas below this share of the outline's are snapping noise of the polygon engine.
constexpr double kAreaTolerance = 1e-9;

// The ring's area by its signed edges, summed about its own first point: about the
// origin the terms of a ring far from it cancel to round-off of its position's size.
double ring_area(std::span<const Point> ring) {
    return ring.empty() ? 0.0 : std::abs(ring_raw(ring, ring.front()).a);
}

// The ring as a polygon of its own, moved by -origin: the polygon engine's grid is as
// fine as the operands' extent allows, so rings far out are compared near the origin.
geometry::Polygons lone(std::span<const Point> ring, Point origin) {
    Ring moved;
    moved.reserve(ring.size());
    for (const Point& p : ring) moved.push_back({p.x - origin.x, p.y - origin.y});
    return {geometry::Polygon{std::move(moved), {}}};
}

Point origin_of(std::span<const Point> ring) { return ring.empty() ? Point{} : ring.front(); }

Result<double> filled_area(const geometry::Polygons& a, const geometry::Polygons& b, geometry::BoolOp op) {
    VARNOK_TRY(const auto filled, polygon::boolean(a, b, op));
    return polygon::unsigned_area(filled);
}

// The ring's area. The integrals sum a ring by its signed edges, which counts a
// region the ring winds round twice twice and a loop turning the other way negative;
// the even-odd fill of the polygon engine counts each covered point once: for a ring
// that does not cross itself the two agree.
Result<double> simple_ring_area(std::span<const Point> ring, const char* name) {
    std::size_t distinct = ring.empty() ? 0 : 1;
    const Point* second = nullptr;
    for (const Point& p : ring) {
        if (p == ring.front() || (second != nullptr && p == *second)) continue;
        if (second != nullptr) {
            distinct = 3;
            break;
        }
        second = &p;
        distinct = 2;
    }
    if (distinct < 3)
        return error::degenerate_polygon(fmt::format("{} has {} distinct vertices (minimum 3)", name, distinct));
    const double signed_sum = ring_area(ring);
    VARNOK_TRY(const double filled, filled_area(lone(ring, origin_of(ring)), {}, geometry::BoolOp::Union));
    if (!(filled > 0.0) && !(signed_sum > 0.0))
        return error::non_positive_area(fmt::format("{} encloses no area", name));
    if (!(std::abs(filled - signed_sum) <= kAreaTolerance * std::max(filled, signed_sum)))
        return error::degenerate_polygon(fmt::format(
            "{} crosses itself (its edges enclose {} by their signed sum but cover {}); give a ring whose edges "
            "meet only at their shared corners",
            name, signed_sum, filled));
    return signed_sum;
}

// The area of a ring that does not cross itself and lies inside the section's outline.
Result<double> inner_ring_area(const ConcreteSection& s, std::span<const Point> ring, const char* name) {
    VARNOK_TRY(const double area, simple_ring_area(ring, name));
    const Point o = origin_of(s.outer);
    VARNOK_TRY(const double outside, filled_area(lone(ring, o), lone(s.outer, o), geometry::BoolOp::Difference));
    if (!(outside <= kAreaTolerance * std::max(area, ring_area(s.outer))))
        return error::degenerate_polygon(fmt::format(
            "{} is not inside the outline ({} of its {} lies outside)", name, outside, area));
    return area;
}

Result<double> common_area(std::span<const Point> a, std::span<const Point> b) {
    if (!boxes_meet(box_of(a), box_of(b))) return 0.0;
    return filled_area(lone(a, origin_of(a)), lone(b, origin_of(a)), geometry::BoolOp::Intersection);
}

}  // namespace

bool boxes_meet(const RingBox& a, const RingBox& b) {
    return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

Status check_outline(std::span<const Point> ring, const char* name) {
    VARNOK_CHECK(simple_ring_area(ring, name));
    return {};
}

Status check_hole(const ConcreteSection& s, std::span<const Point> ring, const char* name) {
    VARNOK_CHECK(inner_ring_area(s, ring, name));
    const double tol = kAreaTolerance * ring_area(s.outer);
    for (std::size_t k = 0; k < s.holes.size(); ++k) {
        VARNOK_TRY(const double common, common_area(ring, s.holes[k]));
        if (common > tol)
            return error::degenerate_polygon(fmt::format(
                "{} overlaps hole {} ({} in common); holes must not share area, or it would be deducted twice",
                name, k, common));
    }
    return {};
}

Status check_region(const ConcreteSection& s, std::span<const Point> ring, const char* name) {
    VARNOK_TRY(const double area, inner_ring_area(s, ring, name));
    const double tol = kAreaTolerance * ring_area(s.outer);
    for (std::size_t q = 0; q < s.regions.size(); ++q) {
        VARNOK_TRY(const double common, common_area(ring, s.regions[q].ring));
        if (!(common > tol)) continue;
        const double other = ring_area(s.regions[q].ring);
        const bool inside = std::abs(common - area) <= tol, holds = std::abs(common - other) <= tol;
        if (inside && holds)
            return error::degenerate_polygon(fmt::format("{} covers the same area as region {}", name, q));
        if (!inside && !holds)
            return error::degenerate_polygon(fmt::format(
                "{} overlaps region {} ({} in common) without either holding the other; regions must nest",
                name, q, common));
    }
    return {};
}

namespace {

// The largest coordinate magnitude of a ring: rounding moves its points by a few
// ulps of it.
double ring_extent(std::span<const Point> ring) {
    double extent = 0.0;
    for (const Point& q : ring) extent = std::max({extent, std::abs(q.x), std::abs(q.y)});
    return extent;
}

// One point against one ring by crossing parity, without snapping the ring to a grid
// first: for a single point that costs less than the polygon engine's locator, a
// point within `tol` of an edge counting as on it.
polygon::Position scan_position(std::span<const Point> ring, Point p, double tol) {
    const std::size_t m = ring.size();
    for (std::size_t i = 0; i < m; ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % m];
        if (p.x < std::min(a.x, b.x) - tol || p.x > std::max(a.x, b.x) + tol || p.y < std::min(a.y, b.y) - tol ||
            p.y > std::max(a.y, b.y) + tol)
            continue;
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        const double t = len2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
        const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
        if (ex * ex + ey * ey <= tol * tol) return polygon::Position::Boundary;
    }
    return geometry::ring_position(ring, p) > 0 ? polygon::Position::Inside : polygon::Position::Outside;
}

polygon::Position scan_position(std::span<const Point> ring, Point p) {
    return scan_position(ring, p, 1e-12 * ring_extent(ring));
}

}  // namespace

std::vector<Place> place_points(const ConcreteSection& s, std::span<const Point> points) {
    std::vector<const Ring*> rings{&s.outer};
    for (const Ring& h : s.holes) rings.push_back(&h);
    // Many points amortise the locator's snapped copy of the rings; one does not.
    std::optional<polygon::RingLocator> loc;
    if (points.size() > 1) {
        std::vector<Ring> copies;
        copies.reserve(rings.size());
        for (const Ring* r : rings) copies.push_back(*r);
        loc.emplace(copies);
    }
    auto locate = [&](Point p, std::size_t r) { return loc ? loc->locate(p, r) : scan_position(*rings[r], p); };
    std::vector<Place> out;
    out.reserve(points.size());
    for (const Point& p : points) {
        Place place = locate(p, 0) == polygon::Position::Outside ? Place::Outside : Place::Concrete;
        for (std::size_t h = 1; place == Place::Concrete && h < rings.size(); ++h)
            if (locate(p, h) == polygon::Position::Inside) place = Place::Void;
        out.push_back(place);
    }
    return out;
}

ConcreteAt::ConcreteAt(const ConcreteSection& section) : section_(section) {
    if (!section.regions.empty()) {
        const RingBox o = box_of(section.outer);
        // Far above the rounding of coordinates far from the origin, far below any part.
        const double hair = 1e-6 * std::hypot(o.xmax - o.xmin, o.ymax - o.ymin);
        reach_ = 2.0 * hair;
        for (std::size_t k = 0; k < hair_.size(); ++k) {
            const double a = (static_cast<double>(k) + 0.5) * (std::numbers::pi / 4.0);
            hair_[k] = Point{hair * std::cos(a), hair * std::sin(a)};
        }
    }
    areas_.reserve(section.regions.size());
    boxes_.reserve(section.regions.size());
    for (const ConcreteRegion& r : section.regions) {
        // About the ring's first vertex: a ring drawn far from the origin keeps its digits.
        double a = 0.0;
        const Ring& ring = r.ring;
        for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
            const Point& p = ring[i];
            const Point& q = ring[(i + 1) % n];
            a += (p.x - ring.front().x) * (q.y - ring.front().y) - (q.x - ring.front().x) * (p.y - ring.front().y);
        }
        areas_.push_back(std::abs(0.5 * a));
        const RingBox b = box_of(ring);
        // Wider than the reach ring_within gives a vertex off an edge.
        const double hair = 1e-9 * std::max({std::abs(b.xmin), std::abs(b.ymin), std::abs(b.xmax), std::abs(b.ymax)});
        boxes_.push_back({b.xmin - hair, b.ymin - hair, b.xmax + hair, b.ymax + hair});
    }
}

void ConcreteAt::around(const Point& v, std::vector<const material::ConcreteMaterial*>& out) const {
    out.clear();
    if (section_.regions.empty()) {
        out.push_back(&section_.material);
        return;
    }
    // Off every region's edge one concrete holds the point all round.
    bool on_edge = false;
    for (std::size_t k = 0; k < section_.regions.size() && !on_edge; ++k) {
        const RingBox& b = boxes_[k];
        if (v.x < b.xmin - reach_ || v.y < b.ymin - reach_ || v.x > b.xmax + reach_ || v.y > b.ymax + reach_) continue;
        const Ring& ring = section_.regions[k].ring;
        for (std::size_t i = 0, m = ring.size(); i < m && !on_edge; ++i)
            on_edge = geometry::segment_distance(v, ring[i], ring[(i + 1) % m]) <= reach_;
    }
    if (!on_edge) {
        out.push_back(&(*this)(v));
        return;
    }
    // Off the outline's and the voids' edges every point around lies in the concrete.
    const auto near = [&](const Ring& ring) {
        for (std::size_t i = 0, m = ring.size(); i < m; ++i)
            if (geometry::segment_distance(v, ring[i], ring[(i + 1) % m]) <= reach_) return true;
        return false;
    };
    const bool bounded = near(section_.outer) || std::any_of(section_.holes.begin(), section_.holes.end(), near);
    for (const Point& d : hair_) {
        const Point q{v.x + d.x, v.y + d.y};
        if (bounded) {
            if (scan_position(section_.outer, q, 0.0) == polygon::Position::Outside) continue;
            const bool in_void = std::any_of(section_.holes.begin(), section_.holes.end(), [&](const Ring& h) {
                return scan_position(h, q, 0.0) == polygon::Position::Inside;
            });
            if (in_void) continue;
        }
        const material::ConcreteMaterial* card = &(*this)(q);
        if (std::find(out.begin(), out.end(), card) == out.end()) out.push_back(card);
    }
    if (out.empty()) out.push_back(&(*this)(v));
}

const material::ConcreteMaterial& ConcreteAt::operator()(const Point& p) const {
    const material::ConcreteMaterial* card = &section_.material;
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < section_.regions.size(); ++k) {
        const RingBox& b = boxes_[k];
        if (!(areas_[k] < least) || p.x < b.xmin || p.y < b.ymin || p.x > b.xmax || p.y > b.ymax ||
            !ring_within(std::span<const Point>(&p, 1), section_.regions[k].ring))
            continue;
        least = areas_[k];
        card = &section_.regions[k].material;
    }
    return *card;
}

bool ring_within(std::span<const Point> inner, std::span<const Point> outer) {
    if (outer.size() < 3) return false;
    double tol = -1.0;  // read only for a vertex the exact test puts outside
    for (const Point& p : inner) {
        if (geometry::ring_position(outer, p) >= 0) continue;
        if (tol < 0.0) tol = 1e-12 * ring_extent(outer);
        if (scan_position(outer, p, tol) == polygon::Position::Outside) return false;
    }
    return true;
}

std::vector<bool> points_inside(std::span<const Point> ring, std::span<const Point> points) {
    const polygon::RingLocator loc({Ring(ring.begin(), ring.end())});
    std::vector<bool> out;
    out.reserve(points.size());
    for (const Point& p : points) out.push_back(loc.locate(p, 0) == polygon::Position::Inside);
    return out;
}

}  // namespace varnok::rc
