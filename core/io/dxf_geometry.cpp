#include "core/io/dxf_geometry.hpp"

#include "core/format.hpp"

namespace varnok::io::dxf {

Result<geometry::Geometry> rings_geometry(const Rings& rings) {
    auto g = geometry::Geometry::from_polygons(rings.rings);
    if (g.ok()) return g;
    const Error& e = g.error();
    auto named = [&](std::size_t i) {
        return Error(e.kind(), fmt::format("{}: {}", describe(rings.sources[i]), e.detail()));
    };
    if (rings.rings.size() == 1) return named(0);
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

}  // namespace varnok::io::dxf
