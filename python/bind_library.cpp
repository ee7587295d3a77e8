// The `library` submodule: shapes from a few dimensions, and point lists.
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "bind_geometry.hpp"
#include "convert.hpp"
#include "core/format.hpp"
#include "core/library/bridge.hpp"
#include "core/library/primitive.hpp"
#include "core/library/steel.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace lib = varnok::library;
namespace prim = varnok::library::primitives;
namespace steel = varnok::library::steel;
using varnok::geometry::Ring;

namespace {

// A list of (x, y) tuples; an allocation failure is the interpreter's MemoryError.
pyb::list points_to_list(const Ring& ring) {
    // PyList_New leaves every slot NULL and reinterpret_steal takes its one reference. An
    // exception part way through therefore frees the list, and CPython's list cleanup skips the
    // slots that are still NULL.
    auto list = pyb::reinterpret_steal<pyb::list>(PyList_New(static_cast<Py_ssize_t>(ring.size())));
    if (!list) throw pyb::error_already_set();
    for (std::size_t i = 0; i < ring.size(); ++i) {
        // Each tuple goes into the list at once, so the list owns it before its floats are made;
        // if a float fails, freeing the list frees the half-filled tuple too.
        PyObject* item = PyTuple_New(2);
        if (item == nullptr) throw pyb::error_already_set();
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), item);
        // PyTuple_SET_ITEM takes over the float's reference, so no decref follows.
        PyObject* x = PyFloat_FromDouble(ring[i].x);
        if (x == nullptr) throw pyb::error_already_set();
        PyTuple_SET_ITEM(item, 0, x);
        PyObject* y = PyFloat_FromDouble(ring[i].y);
        if (y == nullptr) throw pyb::error_already_set();
        PyTuple_SET_ITEM(item, 1, y);
    }
    return list;
}

// The regular n-gon of the given area: the diameter from the side and apothem.
varnok::Result<varnok::geometry::Geometry> circular_by_area(double area, std::uint64_t n) {
    // Fewer than three vertices is reported by the construction, as for circular_section.
    if (n >= 3) {
        // A NaN or infinite area is returned as this function's error, labelled
        // circular_section_by_area.
        if (auto ok = lib::require_finite("circular_section_by_area", {{"area", area}}); !ok.ok())
            return std::move(ok).error();
        // Zero passes this test and is left to the construction; only a strictly negative area is
        // refused here.
        if (area < 0.0)
            return varnok::error::degenerate_polygon(
                varnok::fmt::format("circular_section_by_area: area is negative ({})", area));
    }
    // Example: n = 4 and area = 100 give a square inscribed in a circle of diameter about 14.142
    // (2 R² = 100, so R ≈ 7.071), which circular_section draws with its first vertex at (7.071,
    // 0).
    return prim::circular_section(prim::diameter_for_area(area, n), n);
}

// Each engine parameter type has one converter, so an argument converts as the
// engine function takes it.
template <class T>
T from_py(pyb::handle obj, const char* name);
// Each specialization forwards to the module's converter for that type. The primary template is
// only declared, so binding an engine function with any other parameter type fails to link instead
// of converting some other way.
template <>
double from_py<double>(pyb::handle obj, const char* name) {
    return to_f64(obj, name);
}
template <>
std::uint64_t from_py<std::uint64_t>(pyb::handle obj, const char* name) {
    return to_u64(obj, name);
}
template <>
varnok::geometry::Point from_py<varnok::geometry::Point>(pyb::handle obj, const char* name) {
    return to_point(obj, name);
}

// Maps any index to a handle, so expanding Handle<I>... gives exactly N handle parameters, one per
// name.
template <std::size_t>
using Handle = pyb::handle;

// Binds `fn` as `name(names...)`: one handle per argument (by position or keyword),
// converted left to right by the engine parameter types, the result passed to `to_py`.
template <class R, class... P, std::size_t N, class ToPy>
void def_engine(pyb::module_& m, const char* name, R (*fn)(P...), const char* const (&names)[N],
                const char* text, ToPy to_py) {
    // Only the count is checked: the names must also follow the engine function's parameter order,
    // since list[I] labels parameter I.
    static_assert(N == sizeof...(P), "one name per parameter");
    // In every call here the names are string literals, so the pointers copied into the lambda
    // stay valid for the module's lifetime.
    const std::array<const char*, N> list = std::to_array(names);
    // Builds the signature line for the doc, such as "rectangular_section(d, b)".
    std::string signature = name;
    signature += '(';
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) signature += ", ";
        signature += list[i];
    }
    signature += ')';
    // An immediately called template lambda turns N into the pack I..., which spells both the
    // handle parameters and the pyb::arg keywords.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        m.def(
            name,
            [fn, list, to_py](Handle<I>... args) {
                // Braced initialisation converts the arguments in order.
                std::tuple<P...> values{from_py<P>(args, list[I])...};
                // The converted values are passed to fn in order, and its result goes to to_py,
                // which decides the Python value returned.
                return to_py(std::apply(fn, std::move(values)));
            },
            doc(signature, text).c_str(), pyb::arg(list[I])...);
    }(std::make_index_sequence<N>{});
}

// Said once for every shape.
constexpr const char* kShapeNote =
    "\n\nLengths are in the model's unit (mm for a `ConcreteSection`); a count of points is an int.\n"
    "Returns a new `Geometry`; dimensions that cannot make the shape raise `VarnokError` naming them.";

// A shape: a new Geometry from a few dimensions.
template <class... P, std::size_t N>
void def_shape(pyb::module_& m, const char* name,
               varnok::Result<varnok::geometry::Geometry> (*fn)(P...),
               const char* const (&names)[N], const char* text) {
    // The joined doc text is a temporary that lives until def_engine returns, and def_engine uses
    // it only within that call.
    def_engine(m, name, fn, names, (std::string(text) + kShapeNote).c_str(),
               [](varnok::Result<varnok::geometry::Geometry> shape) {
        // A failed construction raises through unwrap; a built shape becomes a new Python
        // Geometry.
        return geometry_to_py(unwrap(std::move(shape)));
    });
}

// A point generator: a list of (x, y) tuples.
template <class... P, std::size_t N>
void def_points(pyb::module_& m, const char* name, Ring (*fn)(P...),
                const char* const (&names)[N], const char* text) {
    // The engine's ring becomes a list of (x, y) float tuples.
    def_engine(m, name, fn, names, text, [](const Ring& ring) { return points_to_list(ring); });
}

}  // namespace

VARNOK_LIBRARY(rectangular_section) {
    // The names follow the engine function's parameter order; per the text, d is the depth along y
    // and b the width along x.
    def_shape(m, "rectangular_section", prim::rectangular_section, {"d", "b"},
              "A solid rectangle: depth `d` along y and width `b` along x (mm), its lower-left corner at the "
              "origin.");
}

VARNOK_LIBRARY(circular_section) {
    def_shape(m, "circular_section", prim::circular_section, {"d", "n"},
              "A circle of diameter `d` (mm) drawn as the regular polygon of `n` vertices inscribed in it,\n"
              "centred at the origin, its first vertex at (d/2, 0).");
}

VARNOK_LIBRARY(circular_section_by_area) {
    // Bound through the local circular_by_area, which adds the area checks before the shared
    // circular construction.
    def_shape(m, "circular_section_by_area", circular_by_area, {"area", "n"},
              "The regular polygon of `n` vertices, centred at the origin, whose area is exactly `area` "
              "(mm²):\na circle of that area as `n` grows.");
}

VARNOK_LIBRARY(elliptical_section) {
    def_shape(m, "elliptical_section", prim::elliptical_section, {"d_x", "d_y", "n"},
              "An ellipse of diameters `d_x` along x and `d_y` along y (mm), drawn with `n` vertices and\n"
              "centred at the origin.");
}

VARNOK_LIBRARY(triangular_section) {
    def_shape(m, "triangular_section", prim::triangular_section, {"b", "h"},
              "A right triangle with its right angle at the origin: base `b` along x and height `h` along y "
              "(mm).");
}

VARNOK_LIBRARY(cruciform_section) {
    def_shape(m, "cruciform_section", prim::cruciform_section, {"d", "b", "t", "r", "n_r"},
              "A cross: a vertical plate of depth `d` and a horizontal plate of width `b` (mm), both of\n"
              "thickness `t`, crossing at the origin, with a root fillet of radius `r` and `n_r` points in each\n"
              "re-entrant corner.");
}

VARNOK_LIBRARY(i_section) {
    def_shape(m, "i_section", steel::i_section, {"d", "b", "t_f", "t_w", "r", "n_r"},
              "A rolled I: depth `d`, flange width `b`, flange thickness `t_f`, web thickness `t_w`, root\n"
              "radius `r` (mm), `n_r` points per corner arc. Bounding box 0 <= x <= b, 0 <= y <= d, the web\n"
              "centred on x = b/2.");
}

VARNOK_LIBRARY(channel_section) {
    def_shape(m, "channel_section", steel::channel_section, {"d", "b", "t_f", "t_w", "r", "n_r"},
              "A rolled channel: depth `d`, flange width `b`, flange thickness `t_f`, web thickness `t_w`,\n"
              "root radius `r` (mm), `n_r` points per corner arc. Bounding box 0 <= x <= b, 0 <= y <= d, the\n"
              "web along 0 <= x <= t_w and the flanges toward +x.");
}

VARNOK_LIBRARY(tee_section) {
    def_shape(m, "tee_section", steel::tee_section, {"d", "b", "t_f", "t_w", "r", "n_r"},
              "A rolled tee: depth `d`, flange width `b`, flange thickness `t_f`, stem thickness `t_w`, root\n"
              "radius `r` (mm), `n_r` points per corner arc. Bounding box 0 <= x <= b, 0 <= y <= d, the flange\n"
              "on top and the stem centred on x = b/2 with its foot on y = 0.");
}

VARNOK_LIBRARY(i_section_asymmetric) {
    // Ten names for ten engine parameters; a mismatch in count stops the build at def_engine's
    // static_assert.
    def_shape(m, "i_section_asymmetric", steel::i_section_asymmetric,
              {"ht", "la", "lt_sup", "lt_inf", "ht_sup", "ht_inf", "hj_sup", "lj_sup", "hj_inf",
               "lj_inf"},
              "A welded I with straight haunches and no radii: total height `ht`, web thickness `la`, top\n"
              "and bottom flange widths `lt_sup` and `lt_inf`, top and bottom flange thicknesses `ht_sup` and\n"
              "`ht_inf`, top haunch height `hj_sup` and width `lj_sup`, bottom haunch height `hj_inf` and\n"
              "width `lj_inf` (mm; a width 0 with a positive height gives a 45 degree haunch). The web is\n"
              "centred on x = 0, the bottom face on y = 0.");
}

VARNOK_LIBRARY(tee_encorbellement) {
    def_shape(m, "tee_encorbellement", steel::tee_encorbellement,
              {"ht", "lt", "he", "ho", "le", "hj", "lj"},
              "A tee with a cantilevered table (\"encorbellement\"): `ht` the overall height from the soffit\n"
              "to the table's top, `lt` the table width tip to tip, `he` and `ho` the table thickness at the\n"
              "cantilever tip and root, `le` the cantilever length root to tip, `hj` and `lj` the height and\n"
              "width of the haunch under each cantilever root (mm; `lj` 0 with `hj` > 0 gives a 45 degree\n"
              "haunch, `hj` 0 none). The web, `lt - 2 le` wide, is centred on x = 0 with its foot on y = 0.");
}

VARNOK_LIBRARY(angle_section) {
    def_shape(m, "angle_section", steel::angle_section, {"d", "b", "t", "r_r", "r_t", "n_r"},
              "An angle: a leg of length `d` along +y and one of length `b` along +x, both of thickness `t`,\n"
              "root radius `r_r`, toe radius `r_t` (mm), `n_r` points per corner arc; the heel at the origin.");
}

VARNOK_LIBRARY(rectangular_hollow_section) {
    def_shape(m, "rectangular_hollow_section", steel::rectangular_hollow_section,
              {"d", "b", "t", "r_out", "n_r"},
              "A rectangular hollow section: depth `d`, width `b`, wall thickness `t`, outer corner radius\n"
              "`r_out` (mm), `n_r` points per corner arc. Bounding box 0 <= x <= b, 0 <= y <= d.");
}

VARNOK_LIBRARY(circular_hollow_section) {
    def_shape(m, "circular_hollow_section", steel::circular_hollow_section, {"d", "t", "n"},
              "A circular hollow section: outer diameter `d`, wall thickness `t` (mm), `n` vertices per\n"
              "ring; centred at the origin.");
}

VARNOK_LIBRARY(elliptical_hollow_section) {
    def_shape(m, "elliptical_hollow_section", steel::elliptical_hollow_section,
              {"d_x", "d_y", "t", "n"},
              "An elliptical hollow section: outer diameters `d_x` along x and `d_y` along y, wall\n"
              "thickness `t` (mm), `n` vertices per ring; centred at the origin.");
}

VARNOK_LIBRARY(cee_section) {
    def_shape(m, "cee_section", steel::cee_section, {"d", "b", "l", "t", "r_out", "n_r"},
              "A cold-formed lipped channel: depth `d`, flange width `b`, lip length `l`, thickness `t`, outer\n"
              "corner radius `r_out` (mm), `n_r` points per corner arc. Bounding box 0 <= x <= b, 0 <= y <= d,\n"
              "the web along 0 <= x <= t, the flanges toward +x and the lips turned toward the centre line.");
}

VARNOK_LIBRARY(zed_section) {
    def_shape(m, "zed_section", steel::zed_section, {"d", "b_l", "b_r", "l", "t", "r_out", "n_r"},
              "A cold-formed lipped zed: depth `d`, top flange width `b_l`, bottom flange width `b_r`, lip\n"
              "length `l`, thickness `t`, outer corner radius `r_out` (mm), `n_r` points per corner arc. The\n"
              "web along 0 <= x <= t, 0 <= y <= d; the bottom flange toward +x, the top flange toward -x,\n"
              "the lips turned toward the centre line.");
}

VARNOK_LIBRARY(bulb_section) {
    def_shape(m, "bulb_section", steel::bulb_section, {"d", "b", "t", "r", "n_r"},
              "A bulb flat: depth `d`, bulb projection `b` beyond the flat's face, flat thickness `t`, bulb\n"
              "and root radius `r` (mm), `n_r` points per corner arc. The flat along -t/2 <= x <= t/2,\n"
              "0 <= y <= d, the bulb on the +x side at the top.");
}

VARNOK_LIBRARY(box_girder_section) {
    def_shape(m, "box_girder_section", steel::box_girder_section,
              {"d", "b_t", "b_b", "t_ft", "t_fb", "t_w"},
              "A trapezoidal single-cell box girder: overall depth `d`, overall widths `b_t` of the top and\n"
              "`b_b` of the bottom flange, flange thicknesses `t_ft` (top) and `t_fb` (bottom), web thickness\n"
              "`t_w` measured square to the inclined web (mm). The lowest face on y = 0, the bounding box\n"
              "from x = 0.");
}

VARNOK_LIBRARY(caisson_section) {
    // Seventeen names in the engine function's parameter order; their meanings are those listed in
    // the text.
    def_shape(m, "caisson_section", steel::caisson_section,
              {"ht", "lt", "he", "ho", "le", "e_ext", "e_int", "e_ame", "l_int", "crete", "devers",
               "l_gi", "h_gi", "l_ge", "h_ge", "hj", "lj"},
              "A concrete box girder (\"caisson\") with cantilevers, crown, cross-fall, gussets and haunches;\n"
              "all lengths in mm, symmetric about x = 0 but for the cross-fall, the soffit on y = 0:\n"
              "- `ht` overall height from the soffit to the reference top level (before crown and cross-fall);\n"
              "- `lt` overall width of the top slab, cantilever tip to tip;\n"
              "- `he`, `ho` top slab thickness at the cantilever tip and root, measured down from `ht`;\n"
              "- `le` cantilever length, root to tip (0 < le < lt/2);\n"
              "- `e_ext` thickness of the top slab over the cell, `e_int` of the bottom slab;\n"
              "- `e_ame` web thickness, measured square to the web;\n"
              "- `l_int` soffit width (0 or less: vertical webs);\n"
              "- `crete` crown rise of the top face at the centre line (negative: a sag);\n"
              "- `devers` cross-fall of the top face, in percent (positive: rising toward +x);\n"
              "- `l_gi`, `h_gi` width and height of the two cell gussets at the bottom slab;\n"
              "- `l_ge`, `h_ge` width and height of the two cell gussets at the top slab;\n"
              "- `hj`, `lj` height and width of the haunch under each cantilever root (`lj` 0 with `hj` > 0\n"
              "  gives a 45 degree haunch).");
}

VARNOK_LIBRARY(points_droite) {
    // Points come back as a list, not a Geometry, and kShapeNote is not appended to their doc.
    def_points(m, "points_droite", lib::points_droite, {"p0", "p1", "n"},
               "`n` evenly-spaced points along the segment `p0`->`p1`, endpoints inclusive (n=1 -> midpoint).");
}

VARNOK_LIBRARY(points_arc) {
    def_points(m, "points_arc", lib::points_arc, {"cx", "cy", "r", "theta0", "theta1", "n"},
               "`n` points on the arc of radius `r` at `(cx, cy)` from `theta0` to `theta1` (radians), inclusive.");
}

VARNOK_LIBRARY(points_cercle) {
    def_points(m, "points_cercle", lib::points_cercle, {"cx", "cy", "d", "n"},
               "`n` points around the full circle of diameter `d` at `(cx, cy)` (no closing duplicate).");
}
