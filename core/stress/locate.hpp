// Finding the element that holds a point: the lowest-numbered element whose straight
// corner triangle contains it, within a small tolerance in area coordinates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry/point.hpp"

namespace varnok::stress {

using Tri6 = std::array<std::uint64_t, 6>;

struct Location {
    std::size_t element = 0;
    std::array<double, 3> l{};  // area coordinates of corners 0, 1, 2
};

// Area coordinates of p in the corner triangle, when all three are >= -1e-9;
// elements with |det| < 1e-12 hold nothing.
std::optional<std::array<double, 3>> corner_coordinates(const geometry::Point& p0,
                                                        const geometry::Point& p1,
                                                        const geometry::Point& p2,
                                                        geometry::Point p);

// A uniform grid over the element bounding boxes. Each cell lists, in increasing
// order, the elements whose box (widened beyond the tolerance) meets it, so the
// first element of a cell that holds a point is the first of the whole mesh.
class ElementLocator {
public:
    ElementLocator(std::span<const geometry::Point> nodes, std::span<const Tri6> elements);

    std::optional<Location> locate(geometry::Point p) const;

private:
    std::optional<Location> first_in(std::span<const std::uint32_t> candidates,
                                     geometry::Point p) const;

    std::span<const geometry::Point> nodes_;
    std::span<const Tri6> elements_;
    double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
    std::size_t nx_ = 0, ny_ = 0;
    std::vector<std::size_t> start_;      // cell c lists entries_[start_[c] .. start_[c + 1])
    std::vector<std::uint32_t> entries_;
    // Near-degenerate elements whose rounding could reach beyond their box: checked
    // for every point.
    std::vector<std::uint32_t> everywhere_;
};

// The locator of a solved section, built on first use and kept: the owner's nodes
// and elements never change once solved. Safe to share between threads. A copy or
// a moved-to owner starts empty, since the locator refers to the arrays it was
// built over.
class LocatorCache {
public:
    LocatorCache() = default;
    LocatorCache(const LocatorCache&) noexcept {}
    LocatorCache& operator=(const LocatorCache&) noexcept {
        locator_.reset();
        return *this;
    }

    const ElementLocator& get(std::span<const geometry::Point> nodes, std::span<const Tri6> elements) const;

private:
    mutable std::mutex mutex_;
    mutable std::unique_ptr<const ElementLocator> locator_;
};

}  // namespace varnok::stress
