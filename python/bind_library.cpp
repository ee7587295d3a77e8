// The `library` submodule: shapes from a few dimensions, and point lists.
#include <pybind11/pybind11.h>

#include "convert.hpp"
#include "core/library/primitive.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace lib = varnok::library;
using varnok::geometry::Ring;

namespace {

// A list of (x, y) tuples; an allocation failure is the interpreter's MemoryError.
pyb::list points_to_list(const Ring& ring) {
    auto list = pyb::reinterpret_steal<pyb::list>(PyList_New(static_cast<Py_ssize_t>(ring.size())));
    if (!list) throw pyb::error_already_set();
    for (std::size_t i = 0; i < ring.size(); ++i) {
        PyObject* item = Py_BuildValue("(dd)", ring[i].x, ring[i].y);
        if (item == nullptr) throw pyb::error_already_set();
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

}  // namespace

VARNOK_LIBRARY(points_droite) {
    m.def(
        "points_droite",
        [](pyb::handle p0, pyb::handle p1, pyb::handle n) {
            auto a = to_point(p0, "p0");
            auto b = to_point(p1, "p1");
            auto count = to_u64(n, "n");
            return points_to_list(lib::points_droite(a, b, count));
        },
        doc("points_droite(p0, p1, n)",
            "`n` evenly-spaced points along the segment `p0`->`p1`, endpoints inclusive (n=1 -> midpoint).")
            .c_str(),
        pyb::arg("p0"), pyb::arg("p1"), pyb::arg("n"));
}

VARNOK_LIBRARY(points_arc) {
    m.def(
        "points_arc",
        [](pyb::handle cx, pyb::handle cy, pyb::handle r, pyb::handle theta0, pyb::handle theta1,
           pyb::handle n) {
            double x = to_f64(cx, "cx");
            double y = to_f64(cy, "cy");
            double radius = to_f64(r, "r");
            double t0 = to_f64(theta0, "theta0");
            double t1 = to_f64(theta1, "theta1");
            auto count = to_u64(n, "n");
            return points_to_list(lib::points_arc(x, y, radius, t0, t1, count));
        },
        doc("points_arc(cx, cy, r, theta0, theta1, n)",
            "`n` points on the arc of radius `r` at `(cx, cy)` from `theta0` to `theta1` (radians), inclusive.")
            .c_str(),
        pyb::arg("cx"), pyb::arg("cy"), pyb::arg("r"), pyb::arg("theta0"), pyb::arg("theta1"),
        pyb::arg("n"));
}

VARNOK_LIBRARY(points_cercle) {
    m.def(
        "points_cercle",
        [](pyb::handle cx, pyb::handle cy, pyb::handle d, pyb::handle n) {
            double x = to_f64(cx, "cx");
            double y = to_f64(cy, "cy");
            double dia = to_f64(d, "d");
            auto count = to_u64(n, "n");
            return points_to_list(lib::points_cercle(x, y, dia, count));
        },
        doc("points_cercle(cx, cy, d, n)",
            "`n` points around the full circle of diameter `d` at `(cx, cy)` (no closing duplicate).")
            .c_str(),
        pyb::arg("cx"), pyb::arg("cy"), pyb::arg("d"), pyb::arg("n"));
}
