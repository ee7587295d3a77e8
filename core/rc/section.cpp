#include "core/rc/section.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace varnok::rc {

double Tendon::normal_cosine() const noexcept {
    return std::sqrt(std::max(0.0, 1.0 - alpha_y * alpha_y - alpha_z * alpha_z));
}

RingIntegrals ring_raw(std::span<const Point> ring) {
    RingIntegrals r;
    const std::size_t m = ring.size();
    if (m < 2) return r;
    double twice = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const Point& p = ring[i];
        const Point& q = ring[(i + 1) % m];
        twice += p.x * q.y - q.x * p.y;
    }
    // Walking a clockwise ring backwards gives the counter-clockwise sums.
    const bool reversed = twice < 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = reversed ? m - 1 - k : k;
        const std::size_t j = reversed ? (i + m - 1) % m : (i + 1) % m;
        const double x0 = ring[i].x, y0 = ring[i].y, x1 = ring[j].x, y1 = ring[j].y;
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

RingIntegrals net_sums(const ConcreteSection& s, bool net) {
    RingIntegrals r = ring_raw(s.outer);
    for (const Ring& h : s.holes) subtract(r, ring_raw(h));
    if (net)
        for (const Tendon& t : s.tendons) {
            const double a = t.duct_dia > 0.0 ? M_PI * t.duct_dia * t.duct_dia / 4.0 : t.area;
            add_point_area(r, -a, t.x, t.y);
        }
    return r;
}

SectionProperties about_centroid(const RingIntegrals& r) {
    SectionProperties p;
    p.area = r.a;
    p.cx = r.sx / r.a;
    p.cy = r.sy / r.a;
    p.i_xx = r.ixx - r.a * p.cy * p.cy;
    p.i_yy = r.iyy - r.a * p.cx * p.cx;
    p.i_xy = r.ixy - r.a * p.cx * p.cy;
    return p;
}

}  // namespace

SectionProperties ConcreteSection::properties(bool net) const { return about_centroid(net_sums(*this, net)); }

Result<SectionProperties> ConcreteSection::moment_reference() const {
    const SectionProperties g = properties(false);
    if (!(g.area > 0.0) || !std::isfinite(g.cx) || !std::isfinite(g.cy))
        return error::degenerate_polygon("zero-area section: no gross centroid to take the moments about");
    return g;
}

SectionProperties ConcreteSection::homog_properties(double n) const {
    RingIntegrals r = net_sums(*this, true);
    for (const Bar& b : bars) add_point_area(r, n * b.area, b.x, b.y);
    for (const Tendon& t : tendons) add_point_area(r, n * t.area, t.x, t.y);
    return about_centroid(r);
}

void ConcreteSection::add_bar_array(std::span<const Point> positions, const material::SteelMaterial& steel,
                                    bool confined, double area) {
    bars.reserve(bars.size() + positions.size());
    for (const Point& p : positions) bars.push_back(Bar{steel, p.x, p.y, area, confined});
}

void ConcreteSection::add_tendon_array(std::span<const Point> positions, const material::StrandMaterial& strand,
                                       TendonBond bond, double area) {
    tendons.reserve(tendons.size() + positions.size());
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

bool point_in_ring(std::span<const Point> ring, double px, double py) {
    bool inside = false;
    const std::size_t m = ring.size();
    for (std::size_t j = 0; j < m; ++j) {
        const Point& cur = ring[j];
        const Point& prev = ring[(j + m - 1) % m];
        if ((py < cur.y) != (py < prev.y) &&
            (py - cur.y) * (prev.x - cur.x) / (prev.y - cur.y) + cur.x > px)
            inside = !inside;
    }
    return inside;
}

}  // namespace varnok::rc
