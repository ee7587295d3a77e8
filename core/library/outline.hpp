// What every shape of the library hands to the geometry construction, and the
// checks shared by the shapes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <new>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/geometry.hpp"
#include "core/geometry/point.hpp"

namespace varnok::library {

// One or more outer rings and the hole rings to subtract from them.
struct Outline {
    std::vector<geometry::Ring> outers;
    std::vector<geometry::Ring> holes;
};

// The geometry of the outline: outers united, holes subtracted, net area checked.
Result<geometry::Geometry> build(Result<Outline> outline);

struct Dimension {
    std::string_view name;
    double value;
};

// A NaN passes every comparison of the dimension checks and an infinity turns the
// outline into NaN coordinates, so both are refused before anything is drawn.
Status require_finite(std::string_view shape, std::initializer_list<Dimension> dims);

// A negative wall or flange thickness turns a hole ring inside out; `what` names the
// kind of dimension in the message.
Status require_non_negative(std::string_view shape, std::initializer_list<Dimension> dims,
                            std::string_view what = "wall thickness");

// A plate of an open shape: neither negative nor zero, or the outline folds onto itself.
Status require_thickness(std::string_view shape, std::initializer_list<Dimension> dims);

// An overall dimension of a shape drawn from its corners: a depth or width of 0 or less
// turns the outline inside out.
Status require_positive(std::string_view shape, std::initializer_list<Dimension> dims);

// Dimensions that cannot make the shape: "{shape}: {detail}".
Error refuse(std::string_view shape, std::string_view detail);

// An allocation failure of a point list; Python sees it as a MemoryError with this text.
class TooManyPoints : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "too many points to allocate"; }
};

// Room for `n` more points, or TooManyPoints, so that an absurd point count is an
// allocation failure rather than a length error or a crash.
void reserve_more(geometry::Ring& ring, std::uint64_t n);

inline void append(geometry::Ring& ring, const geometry::Ring& points) {
    ring.insert(ring.end(), points.begin(), points.end());
}

}  // namespace varnok::library
