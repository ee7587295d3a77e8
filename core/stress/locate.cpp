#include "core/stress/locate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/fault.hpp"

namespace varnok::stress {

using geometry::Point;

std::optional<std::array<double, 3>> corner_coordinates(const Point& p0, const Point& p1,
                                                        const Point& p2, Point p) {
    const double det = (p1.y - p2.y) * (p0.x - p2.x) + (p2.x - p1.x) * (p0.y - p2.y);
    if (std::abs(det) < 1e-12) return std::nullopt;
    const double l1 = ((p1.y - p2.y) * (p.x - p2.x) + (p2.x - p1.x) * (p.y - p2.y)) / det;
    const double l2 = ((p2.y - p0.y) * (p.x - p2.x) + (p0.x - p2.x) * (p.y - p2.y)) / det;
    const double l3 = 1.0 - l1 - l2;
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
    if (!(t > 0.0)) return 0;
    if (t >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::size_t>(t);
}

}  // namespace

ElementLocator::ElementLocator(std::span<const Point> nodes, std::span<const Tri6> elements)
    : nodes_(nodes), elements_(elements) {
    VARNOK_ASSERT(elements.size() < std::numeric_limits<std::uint32_t>::max(),
                  "element count exceeds the locator's index range");
    std::vector<std::uint32_t> gridded;
    std::vector<Box> boxes;
    gridded.reserve(elements.size());
    boxes.reserve(elements.size());
    double mean_extent = 0.0;
    Box all{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const auto& el = elements[e];
        for (int k = 0; k < 3; ++k)
            VARNOK_ASSERT(el[k] < nodes.size(), "element node index out of range");
        const Point& p0 = nodes[el[0]];
        const Point& p1 = nodes[el[1]];
        const Point& p2 = nodes[el[2]];
        const auto id = static_cast<std::uint32_t>(e);
        const bool finite = std::isfinite(p0.x) && std::isfinite(p0.y) && std::isfinite(p1.x) &&
                            std::isfinite(p1.y) && std::isfinite(p2.x) && std::isfinite(p2.y);
        if (!finite) {
            everywhere_.push_back(id);
            continue;
        }
        const double det = (p1.y - p2.y) * (p0.x - p2.x) + (p2.x - p1.x) * (p0.y - p2.y);
        if (std::abs(det) < 1e-12) continue;  // holds no point
        Box b{std::min({p0.x, p1.x, p2.x}), std::min({p0.y, p1.y, p2.y}),
              std::max({p0.x, p1.x, p2.x}), std::max({p0.y, p1.y, p2.y})};
        const double extent = std::max(b.x1 - b.x0, b.y1 - b.y0);
        // Slivers: rounding in their area coordinates is not bounded by a margin.
        if (!(std::abs(det) >= 1e-8 * extent * extent)) {
            everywhere_.push_back(id);
            continue;
        }
        // The tolerance widens the triangle by 3e-9 of its size about its centroid;
        // the margin covers that and the rounding of the point's coordinates.
        const double magnitude = std::max({std::abs(b.x0), std::abs(b.x1), std::abs(b.y0),
                                           std::abs(b.y1)});
        const double margin = 1e-6 * extent + 1e-12 * magnitude;
        b = {b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin};
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
               std::max(all.y1, b.y1)};
        mean_extent += extent;
        gridded.push_back(id);
        boxes.push_back(b);
    }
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
    if (cells > max_cells) cell_ *= std::sqrt(cells / max_cells) * 1.0001;
    for (;;) {
        nx_ = static_cast<std::size_t>(w / cell_) + 1;
        ny_ = static_cast<std::size_t>(h / cell_) + 1;
        double total = 0.0;
        for (const Box& b : boxes)
            total += static_cast<double>(cell_of(b.x1, x0_, cell_, nx_) - cell_of(b.x0, x0_, cell_, nx_) + 1) *
                     static_cast<double>(cell_of(b.y1, y0_, cell_, ny_) - cell_of(b.y0, y0_, cell_, ny_) + 1);
        if (total <= 16.0 * m + static_cast<double>(nx_ * ny_)) break;
        cell_ *= 2.0;
    }

    start_.assign(nx_ * ny_ + 1, 0);
    auto each_cell = [&](const Box& b, auto&& f) {
        const std::size_t ix0 = cell_of(b.x0, x0_, cell_, nx_), ix1 = cell_of(b.x1, x0_, cell_, nx_);
        const std::size_t iy0 = cell_of(b.y0, y0_, cell_, ny_), iy1 = cell_of(b.y1, y0_, cell_, ny_);
        for (std::size_t iy = iy0; iy <= iy1; ++iy)
            for (std::size_t ix = ix0; ix <= ix1; ++ix) f(iy * nx_ + ix);
    };
    for (const Box& b : boxes) each_cell(b, [&](std::size_t c) { ++start_[c + 1]; });
    for (std::size_t c = 0; c < nx_ * ny_; ++c) start_[c + 1] += start_[c];
    entries_.resize(start_.back());
    std::vector<std::size_t> cursor(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        each_cell(boxes[i], [&](std::size_t c) { entries_[cursor[c]++] = gridded[i]; });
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
    if (nx_ > 0 && p.x >= x0_ && p.y >= y0_ && p.x <= x0_ + cell_ * static_cast<double>(nx_) &&
        p.y <= y0_ + cell_ * static_cast<double>(ny_)) {
        const std::size_t c = cell_of(p.y, y0_, cell_, ny_) * nx_ + cell_of(p.x, x0_, cell_, nx_);
        hit = first_in(std::span(entries_).subspan(start_[c], start_[c + 1] - start_[c]), p);
    }
    if (!everywhere_.empty()) {
        auto end = everywhere_.end();
        if (hit) end = std::lower_bound(everywhere_.begin(), end, static_cast<std::uint32_t>(hit->element));
        if (auto other = first_in(std::span(everywhere_.begin(), end), p)) hit = other;
    }
    return hit;
}

}  // namespace varnok::stress
