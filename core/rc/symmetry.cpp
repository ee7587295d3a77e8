/*
 * Completes a half or quarter section by reflection. The outline with its holes, and then each
 * region, is united with its mirror images, and the outline must come back as one exterior ring.
 * Inner rings produced by a region's union become pocket regions that take the card of the
 * smallest other region around them, or the base card. Bars and tendons get mirrored copies
 * appended.
 */
#include "core/rc/symmetry.hpp"

#include <cmath>

#include "core/format.hpp"
#include "core/geometry/geometry.hpp"

namespace varnok::rc {

namespace {

using symmetry::Flip;

// Each flip mirrors every item present before it, so a later flip also mirrors earlier images:
// with NegateX then NegateY, a bar at (1, 2) adds (-1, 2), then (1, -2) and (-1, -2); a bar at x =
// 0 is not doubled by NegateX.
template <class Item, class Mirror>
void append_mirrors(std::vector<Item>& items, const std::vector<Flip>& flips, Mirror mirror) {
    for (Flip f : flips) {
        // The bound is fixed so that images appended during this flip are not mirrored again by
        // it.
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
    // Pieces of the outline whose union stays apart give several exterior rings, which a single
    // outer contour cannot hold.
    if (outers.size() != 1)
        return error::unsupported(fmt::format(
            "symmetric completion produced {} exterior rings; a ConcreteSection holds a single outer contour",
            outers.size()));
    out.outer = std::move(outers.front());
    out.holes = std::move(holes);

    // A region united with its mirror images can close round concrete that was never
    // in it (a C open towards the axis becomes a ring): each such pocket keeps what
    // held it before, the innermost region of another card around it or the base
    // concrete, as a region nested in the completed one.
    struct Pocket {
        Ring ring;
        std::size_t first;  // the completed region's pieces, [first, last) of out.regions
        std::size_t last;
    };
    std::vector<Pocket> pockets;
    for (const ConcreteRegion& r : section.regions) {
        VARNOK_TRY(auto g, geometry::Geometry::from_contours({r.ring}, {}));
        VARNOK_TRY(auto done, symmetry::complete_geometry(g.polygons(), flips));
        auto [pieces, inner] = done.contours();
        const std::size_t first = out.regions.size();
        for (auto& ring : pieces) out.regions.push_back(ConcreteRegion{r.material, std::move(ring)});
        for (auto& ring : inner) pockets.push_back({std::move(ring), first, out.regions.size()});
    }
    // Pockets are appended after this mark, so the search below only looks at completed pieces,
    // never at other pockets.
    const std::size_t completed = out.regions.size();
    for (Pocket& p : pockets) {
        const material::ConcreteMaterial* card = &out.material;
        double least = 0.0;
        for (std::size_t q = 0; q < completed; ++q) {
            // The pieces of the region that closed the pocket are skipped, since the pocket was
            // never its concrete.
            if (q >= p.first && q < p.last) continue;
            const Ring& around = out.regions[q].ring;
            if (!ring_within(p.ring, around)) continue;
            const double a = std::abs(ring_raw(around).a);
            // The first region around the pocket replaces the base card; later ones replace it
            // only when their area is smaller, giving the innermost.
            if (card == &out.material || a < least) {
                card = &out.regions[q].material;
                least = a;
            }
        }
        out.regions.push_back(ConcreteRegion{*card, std::move(p.ring)});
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
            // The inclination components are negated together with the coordinate they follow, so
            // a mirrored tendon runs mirrored too.
            t.alpha_y = -t.alpha_y;
        } else {
            t.y = -t.y;
            t.alpha_z = -t.alpha_z;
        }
    });
    return out;
}

}  // namespace varnok::rc
