// Wall graphs derived from a section contour: wall quads, or junction clusters
// (junction nodes) joined by branches.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/thinwall/graph.hpp"

namespace varnok::thinwall::morphology {

// Contour-point indices (p, q, r, s) of one wall quad: faces p->q and s->r, start cap
// p-s, end cap q-r.
using BranchQuad = std::array<std::size_t, 4>;

struct MorphologieNoeud {
    std::vector<std::vector<std::size_t>> noeuds;
    std::vector<std::pair<std::size_t, std::size_t>> branches;
    double snap_tol = 0.0;
};

Result<WallGraph> from_contour(const std::vector<Point>& contour, const std::vector<BranchQuad>& branches,
                               double snap_tol);
Result<WallGraph> from_morphologie(const std::vector<Point>& contour, const MorphologieNoeud& morphology);

}  // namespace varnok::thinwall::morphology
