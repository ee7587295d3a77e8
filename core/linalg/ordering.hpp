// A fill-reducing elimination order for the unknowns of a planar mesh, from where
// they sit: nested dissection by straight cuts.
#pragma once

#include <cstdint>
#include <vector>

#include "core/linalg/types.hpp"

namespace varnok::linalg {

// order[k] is the unknown eliminated k-th. Each set of unknowns is cut by the
// straight line, across x or y, whose separator (the unknowns of one side next to
// the other side) is smallest for the balance it gives; both sides are ordered
// first, each in the same way, and the separator last. Runs in O(n log n) on a
// mesh and depends on the graph and the coordinates alone, not on the thread count.
// Empty when the caller's task group is cancelled while it runs.
std::vector<std::int64_t> nested_dissection(const Adjacency& graph, const std::vector<double>& x,
                                            const std::vector<double>& y);

}  // namespace varnok::linalg
