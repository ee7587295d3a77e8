#include "core/io/dxf_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "core/cancel.hpp"
#include "core/format.hpp"
#include "core/parallel.hpp"
#include "core/geometry/tolerance.hpp"

namespace varnok::io::dxf {

namespace {

struct Measure {
    double area = 0.0;  // unsigned shoelace area
    double perimeter = 0.0;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;  // box
};

Measure measure(const Path& ring) {
    Measure m;
    double twice = 0.0;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const Point a = ring[i], b = ring[i + 1 < n ? i + 1 : 0];
        twice += (a.x - ring[0].x) * (b.y - ring[0].y) - (b.x - ring[0].x) * (a.y - ring[0].y);
        const double dx = b.x - a.x, dy = b.y - a.y;
        m.perimeter += std::sqrt(dx * dx + dy * dy);
        m.x0 = std::min(m.x0, a.x), m.x1 = std::max(m.x1, a.x);
        m.y0 = std::min(m.y0, a.y), m.y1 = std::max(m.y1, a.y);
    }
    m.area = 0.5 * std::abs(twice);
    return m;
}

}  // namespace

Result<geometry::Geometry> rings_geometry(const Rings& rings) {
    auto g = geometry::Geometry::from_polygons(rings.rings);
    if (g.ok()) return g;
    const Error& e = g.error();
    auto named = [&](std::size_t i) {
        return Error(e.kind(), fmt::format("{}: {}", describe(rings.sources[i]), e.detail()));
    };
    if (rings.rings.size() == 1) return named(0);
    if (e.kind() == error::Kind::NonPositiveArea) {
        // A vertex typed far out widens the touching tolerance until every ring is a
        // sliver at that size: name the ring that reaches farthest.
        const double tol = geometry::touching_tolerance(rings.rings);
        std::size_t widest = 0;
        double widest_span = -1.0;
        bool all_narrow = true;
        for (std::size_t i = 0; i < rings.rings.size(); ++i) {
            const Measure m = measure(rings.rings[i]);
            if (2.0 * m.area > 4.0 * tol * m.perimeter) all_narrow = false;
            const double span = std::hypot(m.x1 - m.x0, m.y1 - m.y0);
            if (span > widest_span) widest_span = span, widest = i;
        }
        if (all_narrow)
            return Error(e.kind(), fmt::format("{}: every ring is narrower than the touching tolerance ({} mm, 1e-7 of "
                                               "the largest distance between the drawing's points); the one reaching "
                                               "farthest is {}",
                                               e.detail(), tol, describe(rings.sources[widest])));
    }
    // Only a ring's own fault is put on its entity: an area that vanishes through
    // the nesting of several rings is no single entity's.
    if (e.kind() != error::Kind::DegeneratePolygon) return g;
    for (std::size_t i = 0; i < rings.rings.size(); ++i) {
        auto alone = geometry::Geometry::from_polygons({rings.rings[i]});
        if (!alone.ok() && alone.error().kind() == e.kind() && alone.error().detail() == e.detail())
            return named(i);
    }
    return g;
}

namespace {

// Rings checked one by one when the narrow rings together leave a trace.
constexpr std::size_t kMaxSingleChecks = 8;

// Whether leaving the rings `out` out of the drawing takes less than half their area
// from it: they leave no trace. Unknown (false) when the rest makes no geometry.
bool no_trace(const Rings& rings, const std::vector<std::size_t>& out, double out_area, double area) {
    std::vector<Path> rest;
    std::vector<unsigned char> dropped(rings.rings.size(), 0);
    for (std::size_t i : out) dropped[i] = 1;
    for (std::size_t i = 0; i < rings.rings.size(); ++i)
        if (!dropped[i]) rest.push_back(rings.rings[i]);
    if (rest.empty()) return false;
    auto g = geometry::Geometry::from_polygons(rest);
    return g.ok() && std::abs(area - g->area()) <= 0.5 * out_area;
}

}  // namespace

std::string left_out_warning(const Rings& rings, const geometry::Geometry& geometry) {
    const auto measures = parallel::map_collect<Measure>(
        rings.rings.size(), [&](std::size_t i) { return measure(rings.rings[i]); }, 64);
    // The tolerance at most: the points' diameter is at most the diagonal of their box.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Measure& m : measures)
        x0 = std::min(x0, m.x0), y0 = std::min(y0, m.y0), x1 = std::max(x1, m.x1), y1 = std::max(y1, m.y1);
    const double tol_bound = geometry::touching_tolerance(std::hypot(x1 - x0, y1 - y0));
    // Candidates: rings whose mean width (twice the area over the perimeter) is within
    // a few tolerances; only they are checked against the geometry.
    std::vector<std::size_t> narrow;
    std::vector<double> areas;
    double narrow_area = 0.0;
    for (std::size_t i = 0; i < measures.size(); ++i) {
        const Measure& m = measures[i];
        if (2.0 * m.area > 4.0 * tol_bound * m.perimeter) continue;
        narrow.push_back(i);
        areas.push_back(m.area);
        narrow_area += m.area;
    }
    if (narrow.empty()) return {};
    const double area = geometry.area();
    std::vector<std::size_t> out;
    if (no_trace(rings, narrow, narrow_area, area)) {
        out = narrow;
    } else {
        for (std::size_t k = 0; k < narrow.size() && k < kMaxSingleChecks; ++k) {
            cancel::poll();
            if (no_trace(rings, {narrow[k]}, areas[k], area)) out.push_back(narrow[k]);
        }
    }
    if (out.empty()) return {};
    const double tol = geometry::touching_tolerance(rings.rings);
    return fmt::format(
        "varnok: DXF rings narrower than the touching tolerance ({} mm, 1e-7 of the largest distance between "
        "the drawing's points) were left out: {} ring{}; the first is {}\n",
        tol, out.size(), out.size() == 1 ? "" : "s", describe(rings.sources[out.front()]));
}

}  // namespace varnok::io::dxf
