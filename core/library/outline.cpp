/*
 * Holds the checks that every shape builder runs before drawing, and the step that turns a drawn
 * outline into a geometry. Each check walks its dimensions in the order given and returns a
 * degenerate-polygon error naming the first one that fails. Builders chain the checks through
 * VARNOK_CHECK and stop at the first refusal. reserve_more guards the growth of a point list: a
 * count past max_size, a projected peak that memory::fits rejects, or a bad_alloc from reserve all
 * come out as TooManyPoints.
 */
#include "outline.hpp"

#include <cmath>

#include "core/format.hpp"
#include "core/memory.hpp"

namespace varnok::library {

namespace {

// What a point of an outline costs at the peak of the geometry construction: the
// rings, their copies and the polygon engine's edges and output records (a
// 10^8-point circle took 23 GB).
constexpr double kBytesPerOutlinePoint = 256.0;

}  // namespace

// A refused outline passes through as its error, moved out so the message is kept; only a drawn
// outline reaches from_contours.
Result<geometry::Geometry> build(Result<Outline> outline) {
    if (!outline.ok()) return std::move(outline).error();
    return geometry::Geometry::from_contours(outline->outers, outline->holes);
}

Status require_finite(std::string_view shape, std::initializer_list<Dimension> dims) {
    for (const auto& dim : dims)
        if (!std::isfinite(dim.value))
            return error::degenerate_polygon(fmt::format("{}: dimension {} is not finite ({})",
                                                         shape, dim.name, dim.value));
    return {};
}

Status require_non_negative(std::string_view shape, std::initializer_list<Dimension> dims,
                            std::string_view what) {
    for (const auto& dim : dims)
        if (dim.value < 0.0)
            return error::degenerate_polygon(fmt::format("{}: {} {} is negative ({})", shape, what,
                                                         dim.name, dim.value));
    return {};
}

Status require_thickness(std::string_view shape, std::initializer_list<Dimension> dims) {
    // The sign test runs first, so -1 is reported as negative and only an exact 0 reaches the zero
    // test below.
    VARNOK_CHECK(require_non_negative(shape, dims));
    for (const auto& dim : dims)
        if (dim.value == 0.0)
            return error::degenerate_polygon(fmt::format("{}: wall thickness {} is zero", shape, dim.name));
    return {};
}

Status require_positive(std::string_view shape, std::initializer_list<Dimension> dims) {
    // The negated comparison refuses NaN as well as 0 and negatives.
    for (const auto& dim : dims)
        if (!(dim.value > 0.0))
            return error::degenerate_polygon(fmt::format("{}: dimension {} must be positive ({})",
                                                         shape, dim.name, dim.value));
    return {};
}

Error refuse(std::string_view shape, std::string_view detail) {
    return error::degenerate_polygon(fmt::format("{}: {}", shape, detail));
}

void reserve_more(geometry::Ring& ring, std::uint64_t n) {
    // Comparing n with the room left avoids wrapping size + n, so a ring of 10 points asked for
    // 2^64 - 1 more is refused here.
    if (n > ring.max_size() - ring.size()) throw TooManyPoints();
    // Refused before any allocation when the outline could not be built.
    if (!memory::fits((static_cast<double>(ring.size()) + static_cast<double>(n)) * kBytesPerOutlinePoint))
        throw TooManyPoints();
    // Passing the max_size test means n fits in size_t, so the cast keeps its value.
    try {
        ring.reserve(ring.size() + static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        throw TooManyPoints();
    }
}

}  // namespace varnok::library
