#include "core/rc/symmetry.hpp"

#include <cmath>

#include "core/format.hpp"
#include "core/geometry/geometry.hpp"

namespace varnok::rc {

namespace {

using symmetry::Flip;

template <class Item, class Mirror>
void append_mirrors(std::vector<Item>& items, const std::vector<Flip>& flips, Mirror mirror) {
    for (Flip f : flips) {
        const std::size_t snapshot = items.size();
        for (std::size_t i = 0; i < snapshot; ++i) {
            Item m = items[i];
            mirror(m, f);
            bool taken = false;
            for (const Item& other : items)
                if (std::abs(other.x - m.x) <= 1e-9 && std::abs(other.y - m.y) <= 1e-9) {
                    taken = true;
                    break;
                }
            if (!taken) items.push_back(std::move(m));
        }
    }
}

}  // namespace

Result<ConcreteSection> complete_symmetry(const ConcreteSection& section, symmetry::Symmetry sym) {
    const std::vector<Flip> flips = sym.flips();
    ConcreteSection out;
    out.material = section.material;
    out.kind = section.kind;
    out.zones = section.zones;

    VARNOK_TRY(auto outline, geometry::Geometry::from_contours({section.outer}, section.holes));
    VARNOK_TRY(auto whole, symmetry::complete_geometry(outline.polygons(), flips));
    auto [outers, holes] = whole.contours();
    if (outers.size() != 1)
        return error::unsupported(fmt::format(
            "symmetric completion produced {} exterior rings; a ConcreteSection holds a single outer contour",
            outers.size()));
    out.outer = std::move(outers.front());
    out.holes = std::move(holes);

    for (const ConcreteRegion& r : section.regions) {
        VARNOK_TRY(auto g, geometry::Geometry::from_contours({r.ring}, {}));
        VARNOK_TRY(auto done, symmetry::complete_geometry(g.polygons(), flips));
        for (auto& ring : done.contours().first) out.regions.push_back(ConcreteRegion{r.material, std::move(ring)});
    }

    out.bars = section.bars;
    append_mirrors(out.bars, flips, [](Bar& b, Flip f) {
        if (f == Flip::NegateX)
            b.x = -b.x;
        else
            b.y = -b.y;
    });
    out.tendons = section.tendons;
    append_mirrors(out.tendons, flips, [](Tendon& t, Flip f) {
        if (f == Flip::NegateX) {
            t.x = -t.x;
            t.alpha_y = -t.alpha_y;
        } else {
            t.y = -t.y;
            t.alpha_z = -t.alpha_z;
        }
    });
    return out;
}

}  // namespace varnok::rc
