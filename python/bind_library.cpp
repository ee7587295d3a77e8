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
    auto list = pyb::reinterpret_steal<pyb::list>(PyList_New(static_cast<Py_ssize_t>(ring.size())));
    if (!list) throw pyb::error_already_set();
    for (std::size_t i = 0; i < ring.size(); ++i) {
        PyObject* item = PyTuple_New(2);
        if (item == nullptr) throw pyb::error_already_set();
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), item);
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
        if (auto ok = lib::require_finite("circular_section_by_area", {{"area", area}}); !ok.ok())
            return std::move(ok).error();
        if (area < 0.0)
            return varnok::error::degenerate_polygon(
                varnok::fmt::format("circular_section_by_area: area is negative ({})", area));
    }
    return prim::circular_section(prim::diameter_for_area(area, n), n);
}

// Each engine parameter type has one converter, so an argument converts as the
// engine function takes it.
template <class T>
T from_py(pyb::handle obj, const char* name);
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

template <std::size_t>
using Handle = pyb::handle;

// Binds `fn` as `name(names...)`: one handle per argument (by position or keyword),
// converted left to right by the engine parameter types, the result passed to `to_py`.
template <class R, class... P, std::size_t N, class ToPy>
void def_engine(pyb::module_& m, const char* name, R (*fn)(P...), const char* const (&names)[N],
                const char* text, ToPy to_py) {
    static_assert(N == sizeof...(P), "one name per parameter");
    const std::array<const char*, N> list = std::to_array(names);
    std::string signature = name;
    signature += '(';
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) signature += ", ";
        signature += list[i];
    }
    signature += ')';
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        m.def(
            name,
            [fn, list, to_py](Handle<I>... args) {
                // Braced initialisation converts the arguments in order.
                std::tuple<P...> values{from_py<P>(args, list[I])...};
                return to_py(std::apply(fn, std::move(values)));
            },
            doc(signature, text).c_str(), pyb::arg(list[I])...);
    }(std::make_index_sequence<N>{});
}

// A shape: a new Geometry from a few dimensions, with no description.
template <class... P, std::size_t N>
void def_shape(pyb::module_& m, const char* name,
               varnok::Result<varnok::geometry::Geometry> (*fn)(P...),
               const char* const (&names)[N]) {
    def_engine(m, name, fn, names, "", [](varnok::Result<varnok::geometry::Geometry> shape) {
        return geometry_to_py(unwrap(std::move(shape)));
    });
}

// A point generator: a list of (x, y) tuples.
template <class... P, std::size_t N>
void def_points(pyb::module_& m, const char* name, Ring (*fn)(P...),
                const char* const (&names)[N], const char* text) {
    def_engine(m, name, fn, names, text, [](const Ring& ring) { return points_to_list(ring); });
}

}  // namespace

VARNOK_LIBRARY(rectangular_section) {
    def_shape(m, "rectangular_section", prim::rectangular_section, {"d", "b"});
}

VARNOK_LIBRARY(circular_section) {
    def_shape(m, "circular_section", prim::circular_section, {"d", "n"});
}

VARNOK_LIBRARY(circular_section_by_area) {
    def_shape(m, "circular_section_by_area", circular_by_area, {"area", "n"});
}

VARNOK_LIBRARY(elliptical_section) {
    def_shape(m, "elliptical_section", prim::elliptical_section, {"d_x", "d_y", "n"});
}

VARNOK_LIBRARY(triangular_section) {
    def_shape(m, "triangular_section", prim::triangular_section, {"b", "h"});
}

VARNOK_LIBRARY(cruciform_section) {
    def_shape(m, "cruciform_section", prim::cruciform_section, {"d", "b", "t", "r", "n_r"});
}

VARNOK_LIBRARY(i_section) {
    def_shape(m, "i_section", steel::i_section, {"d", "b", "t_f", "t_w", "r", "n_r"});
}

VARNOK_LIBRARY(channel_section) {
    def_shape(m, "channel_section", steel::channel_section, {"d", "b", "t_f", "t_w", "r", "n_r"});
}

VARNOK_LIBRARY(tee_section) {
    def_shape(m, "tee_section", steel::tee_section, {"d", "b", "t_f", "t_w", "r", "n_r"});
}

VARNOK_LIBRARY(i_section_asymmetric) {
    def_shape(m, "i_section_asymmetric", steel::i_section_asymmetric,
              {"ht", "la", "lt_sup", "lt_inf", "ht_sup", "ht_inf", "hj_sup", "lj_sup", "hj_inf",
               "lj_inf"});
}

VARNOK_LIBRARY(tee_encorbellement) {
    def_shape(m, "tee_encorbellement", steel::tee_encorbellement,
              {"ht", "lt", "he", "ho", "le", "hj", "lj"});
}

VARNOK_LIBRARY(angle_section) {
    def_shape(m, "angle_section", steel::angle_section, {"d", "b", "t", "r_r", "r_t", "n_r"});
}

VARNOK_LIBRARY(rectangular_hollow_section) {
    def_shape(m, "rectangular_hollow_section", steel::rectangular_hollow_section,
              {"d", "b", "t", "r_out", "n_r"});
}

VARNOK_LIBRARY(circular_hollow_section) {
    def_shape(m, "circular_hollow_section", steel::circular_hollow_section, {"d", "t", "n"});
}

VARNOK_LIBRARY(elliptical_hollow_section) {
    def_shape(m, "elliptical_hollow_section", steel::elliptical_hollow_section,
              {"d_x", "d_y", "t", "n"});
}

VARNOK_LIBRARY(cee_section) {
    def_shape(m, "cee_section", steel::cee_section, {"d", "b", "l", "t", "r_out", "n_r"});
}

VARNOK_LIBRARY(zed_section) {
    def_shape(m, "zed_section", steel::zed_section, {"d", "b_l", "b_r", "l", "t", "r_out", "n_r"});
}

VARNOK_LIBRARY(bulb_section) {
    def_shape(m, "bulb_section", steel::bulb_section, {"d", "b", "t", "r", "n_r"});
}

VARNOK_LIBRARY(box_girder_section) {
    def_shape(m, "box_girder_section", steel::box_girder_section,
              {"d", "b_t", "b_b", "t_ft", "t_fb", "t_w"});
}

VARNOK_LIBRARY(caisson_section) {
    def_shape(m, "caisson_section", steel::caisson_section,
              {"ht", "lt", "he", "ho", "le", "e_ext", "e_int", "e_ame", "l_int", "crete", "devers",
               "l_gi", "h_gi", "l_ge", "h_ge", "hj", "lj"});
}

VARNOK_LIBRARY(points_droite) {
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
