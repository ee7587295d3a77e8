/*
 * Recovers nodal stresses on a mesh whose elements each carry a region, a modulus, a torsion
 * modulus and a Poisson's ratio, and gives one result per region. A node-to-use index is built
 * sequentially, so each node's uses already lie in element order. Then, in parallel, each node
 * takes each distinct region among its uses once. It sums node_stress over that region's uses,
 * with each element's own constants, and divides by their number. Each region's 11 averaged lists
 * go through assemble_stress_result; no load or finiteness check runs here.
 */
#include "core/stress/per_region.hpp"

#include "core/fault.hpp"
#include "core/parallel.hpp"

namespace varnok::stress {

std::vector<StressResult> recover_nodal_per_region(const FieldView& f, const StressConstants& c,
                                                   std::span<const std::uint64_t> element_regions,
                                                   std::span<const double> moduli,
                                                   std::span<const double> torsion_moduli,
                                                   std::span<const double> poissons_ratios,
                                                   std::size_t n_regions, const LoadCase& load) {
    const std::size_t n = f.nodes.size();
    const std::size_t n_el = f.elements.size();
    VARNOK_ASSERT(f.omega.size() == n && f.psi.size() == n && f.phi.size() == n,
                  "nodal functions and nodes differ in length");
    VARNOK_ASSERT(element_regions.size() >= n_el && moduli.size() >= n_el && torsion_moduli.size() >= n_el &&
                      poissons_ratios.size() >= n_el,
                  "per-element lists shorter than the element list");

    // Node -> (element, local node) in element order, as in the one-material recovery:
    // each node sums its own uses, region by region, with no per-element buffer.
    std::vector<std::size_t> start(n + 1, 0);
    for (std::size_t e = 0; e < n_el; ++e)
        for (std::uint64_t g : f.elements[e]) ++start[g + 1];
    // Prefix sum: node g's uses then occupy uses[start[g], start[g + 1]); counts {2, 1, 3} turn
    // start {0, 2, 1, 3} into {0, 2, 3, 6}.
    for (std::size_t g = 0; g < n; ++g) start[g + 1] += start[g];
    std::vector<std::uint64_t> uses(start.back());
    {
        // Each cursor begins at its node's first slot and moves one slot per use, so it ends at
        // the next node's start.
        std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
        for (std::size_t e = 0; e < n_el; ++e)
            for (std::size_t k = 0; k < 6; ++k) uses[cursor[f.elements[e][k]]++] = e * 6 + k;
    }

    std::vector<std::array<std::vector<double>, kBaseCount>> base(n_regions);
    for (auto& region : base)
        for (auto& b : region) b.assign(n, 0.0);
    parallel::for_each(n, [&](std::size_t g) {
        const std::size_t first = start[g], last = start[g + 1];
        for (std::size_t u = first; u < last; ++u) {
            // Each use is coded as element * 6 + local node, so dividing by 6 gives the element.
            const std::uint64_t r = element_regions[uses[u] / 6];
            bool seen = false;
            // A region met at an earlier use of this node was averaged there. For example, uses
            // from elements 3 (region 0), 5 (region 1) and 8 (region 0) average 3 with 8, then
            // average 5 alone, and skip 8.
            for (std::size_t v = first; v < u && !seen; ++v) seen = element_regions[uses[v] / 6] == r;
            if (seen || r >= n_regions) continue;
            // Every use of region r at this node, in element order.
            NodeComponents sum{};
            std::size_t count = 0;
            for (std::size_t v = u; v < last; ++v) {
                const std::size_t e = uses[v] / 6, k = uses[v] % 6;
                if (element_regions[e] != r) continue;
                const NodeComponents s = node_stress(element_input(f, e), k, c, moduli[e], torsion_moduli[e],
                                                            poissons_ratios[e], load);
                for (std::size_t i = 0; i < kBaseCount; ++i) sum[i] += s[i];
                ++count;
            }
            // count is at least 1, since use u itself matches r.
            const double inv = 1.0 / static_cast<double>(count);
            for (std::size_t i = 0; i < kBaseCount; ++i) base[r][i][g] = sum[i] * inv;
        }
    }, 256);

    std::vector<StressResult> out;
    out.reserve(n_regions);
    for (auto& region : base) out.push_back(assemble_stress_result(std::move(region)));
    return out;
}

}  // namespace varnok::stress
