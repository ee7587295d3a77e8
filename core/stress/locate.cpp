/*
 * Finds the element of a six-node triangle mesh that holds a point, judged by its three corners.
 * The constructor sorts the elements into three groups: near-zero-area ones are dropped,
 * non-finite and sliver ones go on a list tried for every point, and the rest are binned by their
 * widened bounding boxes into a uniform grid, stored as offsets plus one flat index array. locate
 * searches the point's cell, then that list, and keeps the lowest element number. The locator
 * holds spans, so the node and element arrays must outlive it; LocatorCache builds one lazily
 * under a mutex.
 */
#include "core/stress/locate.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "core/fault.hpp"
#include "core/parallel.hpp"

namespace varnok::stress {

using geometry::Point;

std::optional<std::array<double, 3>> corner_coordinates(const Point& p0, const Point& p1,
                                                        const Point& p2, Point p) {
    // det is twice the signed area of the corner triangle; for corners (0,0), (1,0), (0,1) and p =
    // (0.25, 0.25) it is 1, giving l1 = 0.5, l2 = 0.25, l3 = 0.25.
    const double det = (p1.y - p2.y) * (p0.x - p2.x) + (p2.x - p1.x) * (p0.y - p2.y);
    if (std::abs(det) < 1e-12) return std::nullopt;
    const double l1 = ((p1.y - p2.y) * (p.x - p2.x) + (p2.x - p1.x) * (p.y - p2.y)) / det;
    const double l2 = ((p2.y - p0.y) * (p.x - p2.x) + (p0.x - p2.x) * (p.y - p2.y)) / det;
    const double l3 = 1.0 - l1 - l2;
    // The -1e-9 slack lets a point on a shared edge count for both neighbours, so callers see the
    // lowest-numbered one.
    if (l1 >= -1e-9 && l2 >= -1e-9 && l3 >= -1e-9) return std::array<double, 3>{l1, l2, l3};
    return std::nullopt;
}

namespace {

struct Box {
    double x0, y0, x1, y1;
};

// Cell index along one axis; monotone in v, so a point inside a box falls in a cell
// of the box's cell range.
std::size_t cell_of(double v, double origin, double cell, std::size_t n) {
    const double t = std::floor((v - origin) / cell);
    // Negative and NaN quotients both land in cell 0, and quotients past the last cell clamp to n
    // - 1, so out-of-range values still map into the grid.
    if (!(t > 0.0)) return 0;
    if (t >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::size_t>(t);
}

}  // namespace

namespace {

enum class Kind : unsigned char { Skip, Everywhere, Grid };

struct Classified {
    Kind kind = Kind::Skip;
    Box box{};
    double extent = 0.0;
};

// Elements that hold no point are skipped; near-degenerate ones go on the list
// checked for every point; the rest get their box widened by a margin.
Classified classify(const Point& p0, const Point& p1, const Point& p2) {
    const bool finite = std::isfinite(p0.x) && std::isfinite(p0.y) && std::isfinite(p1.x) &&
                        std::isfinite(p1.y) && std::isfinite(p2.x) && std::isfinite(p2.y);
    // Non-finite corners give no usable box, so such elements are tried against every point and
    // corner_coordinates decides.
    if (!finite) return {Kind::Everywhere};
    const double det = (p1.y - p2.y) * (p0.x - p2.x) + (p2.x - p1.x) * (p0.y - p2.y);
    // Same threshold as corner_coordinates, which rejects every point for these elements.
    if (std::abs(det) < 1e-12) return {Kind::Skip};
    Box b{std::min({p0.x, p1.x, p2.x}), std::min({p0.y, p1.y, p2.y}), std::max({p0.x, p1.x, p2.x}),
          std::max({p0.y, p1.y, p2.y})};
    const double extent = std::max(b.x1 - b.x0, b.y1 - b.y0);
    // Slivers: rounding in their area coordinates is not bounded by a margin.
    if (!(std::abs(det) >= 1e-8 * extent * extent)) return {Kind::Everywhere};
    // The tolerance widens the triangle by 3e-9 of its size about its centroid; the
    // margin covers that and the rounding of the point's coordinates.
    const double magnitude = std::max({std::abs(b.x0), std::abs(b.x1), std::abs(b.y0), std::abs(b.y1)});
    // For extent 2 and coordinates up to 10, the margin is 2e-6 + 1e-11.
    const double margin = 1e-6 * extent + 1e-12 * magnitude;
    return {Kind::Grid, {b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin}, extent};
}

}  // namespace

ElementLocator::ElementLocator(std::span<const Point> nodes, std::span<const Tri6> elements)
    : nodes_(nodes), elements_(elements) {
    VARNOK_ASSERT(elements.size() < std::numeric_limits<std::uint32_t>::max(),
                  "element count exceeds the locator's index range");
    for (const Tri6& el : elements)
        for (int k = 0; k < 3; ++k) VARNOK_ASSERT(el[k] < nodes.size(), "element node index out of range");
    const auto classified = parallel::map_collect<Classified>(elements.size(), [&](std::size_t e) {
        const Tri6& el = elements[e];
        return classify(nodes[el[0]], nodes[el[1]], nodes[el[2]]);
    });
    std::vector<std::uint32_t> gridded;
    std::vector<Box> boxes;
    gridded.reserve(elements.size());
    boxes.reserve(elements.size());
    double mean_extent = 0.0;
    Box all{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (std::size_t e = 0; e < classified.size(); ++e) {
        const Classified& c = classified[e];
        const auto id = static_cast<std::uint32_t>(e);
        if (c.kind == Kind::Everywhere) everywhere_.push_back(id);
        if (c.kind != Kind::Grid) continue;
        const Box& b = c.box;
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
               std::max(all.y1, b.y1)};
        mean_extent += c.extent;
        gridded.push_back(id);
        boxes.push_back(b);
    }
    // With nothing gridded, nx_ stays 0 and locate tries the everywhere list alone.
    if (gridded.empty()) return;
    const double m = static_cast<double>(gridded.size());
    mean_extent /= m;

    // About one cell per element, at most 4 per element; coarser while big elements
    // of a graded mesh would fill too many cells.
    x0_ = all.x0;
    y0_ = all.y0;
    const double w = all.x1 - all.x0, h = all.y1 - all.y0;
    cell_ = mean_extent;
    const double max_cells = 4.0 * m + 64.0;
    const double cells = (w / cell_ + 1.0) * (h / cell_ + 1.0);
    // Starts from the mean element size; if that needs more than 4m + 64 cells, the cell grows by
    // the square root of the overshoot, so for m = 100 and 1856 cells by a factor of about 2.
    if (cells > max_cells) cell_ *= std::sqrt(cells / max_cells) * 1.0001;
    auto span_of = [&](const Box& b) {
        return std::array<std::size_t, 4>{cell_of(b.x0, x0_, cell_, nx_), cell_of(b.x1, x0_, cell_, nx_),
                                          cell_of(b.y0, y0_, cell_, ny_), cell_of(b.y1, y0_, cell_, ny_)};
    };
    for (;;) {
        nx_ = static_cast<std::size_t>(w / cell_) + 1;
        ny_ = static_cast<std::size_t>(h / cell_) + 1;
        const double total = parallel::deterministic_sum<double>(boxes.size(), [&](std::size_t i) {
            const auto s = span_of(boxes[i]);
            return static_cast<double>(s[1] - s[0] + 1) * static_cast<double>(s[3] - s[2] + 1);
        });
        // Stops once box-cell pairs number at most 16 per element plus the cell count; this always
        // ends, since a cell covering the whole box gives one cell and m pairs.
        if (total <= 16.0 * m + static_cast<double>(nx_ * ny_)) break;
        cell_ *= 2.0;
    }

    auto each_cell = [&](const Box& b, auto&& f) {
        const auto s = span_of(b);
        for (std::size_t iy = s[2]; iy <= s[3]; ++iy)
            for (std::size_t ix = s[0]; ix <= s[1]; ++ix) f(iy * nx_ + ix);
    };
    const std::size_t n_cells = nx_ * ny_;
    start_.assign(n_cells + 1, 0);
    parallel::for_each(boxes.size(), [&](std::size_t i) {
        each_cell(boxes[i], [&](std::size_t c) {
            // Boxes share cells across threads, so counts go through atomic increments; the prefix
            // sum below turns them into each cell's offset.
            std::atomic_ref<std::size_t>(start_[c + 1]).fetch_add(1, std::memory_order_relaxed);
        });
    });
    for (std::size_t c = 0; c < n_cells; ++c) start_[c + 1] += start_[c];
    entries_.resize(start_.back());
    std::vector<std::size_t> cursor(start_.begin(), start_.end() - 1);
    parallel::for_each(boxes.size(), [&](std::size_t i) {
        each_cell(boxes[i], [&](std::size_t c) {
            // Each fetch_add reserves a distinct slot within the cell's range.
            entries_[std::atomic_ref<std::size_t>(cursor[c]).fetch_add(1, std::memory_order_relaxed)] = gridded[i];
        });
    });
    // Filled in any order; each cell's list sorted back into element order.
    parallel::for_each(n_cells, [&](std::size_t c) {
        // first_in relies on this ascending order to return the lowest-numbered holder of the
        // point.
        std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(start_[c]),
                  entries_.begin() + static_cast<std::ptrdiff_t>(start_[c + 1]));
    }, 1024);
}

std::optional<Location> ElementLocator::first_in(std::span<const std::uint32_t> candidates,
                                                 Point p) const {
    for (std::uint32_t e : candidates) {
        const auto& el = elements_[e];
        if (auto l = corner_coordinates(nodes_[el[0]], nodes_[el[1]], nodes_[el[2]], p))
            return Location{e, *l};
    }
    return std::nullopt;
}

std::optional<Location> ElementLocator::locate(Point p) const {
    std::optional<Location> hit;
    // The grid reaches at least to the far edges of all widened boxes, since nx_ * cell_ exceeds
    // the width, so only points outside every gridded box skip it.
    if (nx_ > 0 && p.x >= x0_ && p.y >= y0_ && p.x <= x0_ + cell_ * static_cast<double>(nx_) &&
        p.y <= y0_ + cell_ * static_cast<double>(ny_)) {
        // Row-major cell index, matching each_cell's iy * nx_ + ix.
        const std::size_t c = cell_of(p.y, y0_, cell_, ny_) * nx_ + cell_of(p.x, x0_, cell_, nx_);
        hit = first_in(std::span(entries_).subspan(start_[c], start_[c + 1] - start_[c]), p);
    }
    if (!everywhere_.empty()) {
        auto end = everywhere_.end();
        // everywhere_ was filled in element order, so only entries numbered below the grid hit can
        // replace it, and the list is cut there.
        if (hit) end = std::lower_bound(everywhere_.begin(), end, static_cast<std::uint32_t>(hit->element));
        if (auto other = first_in(std::span(everywhere_.begin(), end), p)) hit = other;
    }
    return hit;
}

const ElementLocator& LocatorCache::get(std::span<const geometry::Point> nodes,
                                        std::span<const Tri6> elements) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Built by the first caller only; later calls return it whatever spans they pass.
    if (!locator_) locator_ = std::make_unique<const ElementLocator>(nodes, elements);
    return *locator_;
}

}  // namespace varnok::stress
