// The `library` submodule: shapes from a few dimensions, and point lists.
#include <pybind11/pybind11.h>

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

}  // namespace

VARNOK_LIBRARY(rectangular_section) {
    m.def(
        "rectangular_section",
        [](pyb::handle d_, pyb::handle b_) {
            double d = to_f64(d_, "d");
            double b = to_f64(b_, "b");
            return geometry_to_py(unwrap(prim::rectangular_section(d, b)));
        },
        doc("rectangular_section(d, b)", "").c_str(), pyb::arg("d"), pyb::arg("b"));
}

VARNOK_LIBRARY(circular_section) {
    m.def(
        "circular_section",
        [](pyb::handle d_, pyb::handle n_) {
            double d = to_f64(d_, "d");
            std::uint64_t n = to_u64(n_, "n");
            return geometry_to_py(unwrap(prim::circular_section(d, n)));
        },
        doc("circular_section(d, n)", "").c_str(), pyb::arg("d"), pyb::arg("n"));
}

VARNOK_LIBRARY(circular_section_by_area) {
    m.def(
        "circular_section_by_area",
        [](pyb::handle area_, pyb::handle n_) {
            double area = to_f64(area_, "area");
            std::uint64_t n = to_u64(n_, "n");
            return geometry_to_py(unwrap(circular_by_area(area, n)));
        },
        doc("circular_section_by_area(area, n)", "").c_str(), pyb::arg("area"), pyb::arg("n"));
}

VARNOK_LIBRARY(elliptical_section) {
    m.def(
        "elliptical_section",
        [](pyb::handle d_x_, pyb::handle d_y_, pyb::handle n_) {
            double d_x = to_f64(d_x_, "d_x");
            double d_y = to_f64(d_y_, "d_y");
            std::uint64_t n = to_u64(n_, "n");
            return geometry_to_py(unwrap(prim::elliptical_section(d_x, d_y, n)));
        },
        doc("elliptical_section(d_x, d_y, n)", "").c_str(),
        pyb::arg("d_x"), pyb::arg("d_y"), pyb::arg("n"));
}

VARNOK_LIBRARY(triangular_section) {
    m.def(
        "triangular_section",
        [](pyb::handle b_, pyb::handle h_) {
            double b = to_f64(b_, "b");
            double h = to_f64(h_, "h");
            return geometry_to_py(unwrap(prim::triangular_section(b, h)));
        },
        doc("triangular_section(b, h)", "").c_str(), pyb::arg("b"), pyb::arg("h"));
}

VARNOK_LIBRARY(cruciform_section) {
    m.def(
        "cruciform_section",
        [](pyb::handle d_, pyb::handle b_, pyb::handle t_, pyb::handle r_, pyb::handle n_r_) {
            double d = to_f64(d_, "d");
            double b = to_f64(b_, "b");
            double t = to_f64(t_, "t");
            double r = to_f64(r_, "r");
            std::uint64_t n_r = to_u64(n_r_, "n_r");
            return geometry_to_py(unwrap(prim::cruciform_section(d, b, t, r, n_r)));
        },
        doc("cruciform_section(d, b, t, r, n_r)", "").c_str(),
        pyb::arg("d"), pyb::arg("b"), pyb::arg("t"), pyb::arg("r"), pyb::arg("n_r"));
}

VARNOK_LIBRARY(i_section) {
    m.def(
        "i_section",
        [](pyb::handle d_, pyb::handle b_, pyb::handle t_f_, pyb::handle t_w_, pyb::handle r_,
           pyb::handle n_r_) {
            double d = to_f64(d_, "d");
            double b = to_f64(b_, "b");
            double t_f = to_f64(t_f_, "t_f");
            double t_w = to_f64(t_w_, "t_w");
            double r = to_f64(r_, "r");
            std::uint64_t n_r = to_u64(n_r_, "n_r");
            return geometry_to_py(unwrap(steel::i_section(d, b, t_f, t_w, r, n_r)));
        },
        doc("i_section(d, b, t_f, t_w, r, n_r)", "").c_str(),
        pyb::arg("d"), pyb::arg("b"), pyb::arg("t_f"), pyb::arg("t_w"), pyb::arg("r"),
        pyb::arg("n_r"));
}

VARNOK_LIBRARY(channel_section) {
    m.def(
        "channel_section",
        [](pyb::handle d_, pyb::handle b_, pyb::handle t_f_, pyb::handle t_w_, pyb::handle r_,
           pyb::handle n_r_) {
            double d = to_f64(d_, "d");
            double b = to_f64(b_, "b");
            double t_f = to_f64(t_f_, "t_f");
            double t_w = to_f64(t_w_, "t_w");
            double r = to_f64(r_, "r");
            std::uint64_t n_r = to_u64(n_r_, "n_r");
            return geometry_to_py(unwrap(steel::channel_section(d, b, t_f, t_w, r, n_r)));
        },
        doc("channel_section(d, b, t_f, t_w, r, n_r)", "").c_str(),
        pyb::arg("d"), pyb::arg("b"), pyb::arg("t_f"), pyb::arg("t_w"), pyb::arg("r"),
        pyb::arg("n_r"));
}

VARNOK_LIBRARY(tee_section) {
    m.def(
        "tee_section",
        [](pyb::handle d_, pyb::handle b_, pyb::handle t_f_, pyb::handle t_w_, pyb::handle r_,
           pyb::handle n_r_) {
            double d = to_f64(d_, "d");
            double b = to_f64(b_, "b");
            double t_f = to_f64(t_f_, "t_f");
            double t_w = to_f64(t_w_, "t_w");
            double r = to_f64(r_, "r");
            std::uint64_t n_r = to_u64(n_r_, "n_r");
            return geometry_to_py(unwrap(steel::tee_section(d, b, t_f, t_w, r, n_r)));
        },
        doc("tee_section(d, b, t_f, t_w, r, n_r)", "").c_str(),
        pyb::arg("d"), pyb::arg("b"), pyb::arg("t_f"), pyb::arg("t_w"), pyb::arg("r"),
        pyb::arg("n_r"));
}

VARNOK_LIBRARY(i_section_asymmetric) {
    m.def(
        "i_section_asymmetric",
        [](pyb::handle ht_, pyb::handle la_, pyb::handle lt_sup_, pyb::handle lt_inf_,
           pyb::handle ht_sup_, pyb::handle ht_inf_, pyb::handle hj_sup_, pyb::handle lj_sup_,
           pyb::handle hj_inf_, pyb::handle lj_inf_) {
            double ht = to_f64(ht_, "ht");
            double la = to_f64(la_, "la");
            double lt_sup = to_f64(lt_sup_, "lt_sup");
            double lt_inf = to_f64(lt_inf_, "lt_inf");
            double ht_sup = to_f64(ht_sup_, "ht_sup");
            double ht_inf = to_f64(ht_inf_, "ht_inf");
            double hj_sup = to_f64(hj_sup_, "hj_sup");
            double lj_sup = to_f64(lj_sup_, "lj_sup");
            double hj_inf = to_f64(hj_inf_, "hj_inf");
            double lj_inf = to_f64(lj_inf_, "lj_inf");
            return geometry_to_py(unwrap(steel::i_section_asymmetric(
                ht, la, lt_sup, lt_inf, ht_sup, ht_inf, hj_sup, lj_sup, hj_inf, lj_inf)));
        },
        doc("i_section_asymmetric(ht, la, lt_sup, lt_inf, ht_sup, ht_inf, hj_sup, lj_sup, hj_inf, "
            "lj_inf)",
            "")
            .c_str(),
        pyb::arg("ht"), pyb::arg("la"), pyb::arg("lt_sup"), pyb::arg("lt_inf"), pyb::arg("ht_sup"),
        pyb::arg("ht_inf"), pyb::arg("hj_sup"), pyb::arg("lj_sup"), pyb::arg("hj_inf"),
        pyb::arg("lj_inf"));
}

VARNOK_LIBRARY(tee_encorbellement) {
    m.def(
        "tee_encorbellement",
        [](pyb::handle ht_, pyb::handle lt_, pyb::handle he_, pyb::handle ho_, pyb::handle le_,
           pyb::handle hj_, pyb::handle lj_) {
            double ht = to_f64(ht_, "ht");
            double lt = to_f64(lt_, "lt");
            double he = to_f64(he_, "he");
            double ho = to_f64(ho_, "ho");
            double le = to_f64(le_, "le");
            double hj = to_f64(hj_, "hj");
            double lj = to_f64(lj_, "lj");
            return geometry_to_py(unwrap(steel::tee_encorbellement(ht, lt, he, ho, le, hj, lj)));
        },
        doc("tee_encorbellement(ht, lt, he, ho, le, hj, lj)", "").c_str(),
        pyb::arg("ht"), pyb::arg("lt"), pyb::arg("he"), pyb::arg("ho"), pyb::arg("le"),
        pyb::arg("hj"), pyb::arg("lj"));
}

VARNOK_LIBRARY(angle_section) {
    m.def(
        "angle_section",
        [](pyb::handle d_, pyb::handle b_, pyb::handle t_, pyb::handle r_r_, pyb::handle r_t_,
           pyb::handle n_r_) {
            double d = to_f64(d_, "d");
            double b = to_f64(b_, "b");
            double t = to_f64(t_, "t");
            double r_r = to_f64(r_r_, "r_r");
            double r_t = to_f64(r_t_, "r_t");
            std::uint64_t n_r = to_u64(n_r_, "n_r");
            return geometry_to_py(unwrap(steel::angle_section(d, b, t, r_r, r_t, n_r)));
        },
        doc("angle_section(d, b, t, r_r, r_t, n_r)", "").c_str(),
        pyb::arg("d"), pyb::arg("b"), pyb::arg("t"), pyb::arg("r_r"), pyb::arg("r_t"),
        pyb::arg("n_r"));
}

VARNOK_LIBRARY(rectangular_hollow_section) {
    m.def(
        "rectangular_hollow_section",
        [](pyb::handle d_, pyb::handle b_, pyb::handle t_, pyb::handle r_out_, pyb::handle n_r_) {
            double d = to_f64(d_, "d");
            double b = to_f64(b_, "b");
            double t = to_f64(t_, "t");
            double r_out = to_f64(r_out_, "r_out");
            std::uint64_t n_r = to_u64(n_r_, "n_r");
            return geometry_to_py(unwrap(steel::rectangular_hollow_section(d, b, t, r_out, n_r)));
        },
        doc("rectangular_hollow_section(d, b, t, r_out, n_r)", "").c_str(),
        pyb::arg("d"), pyb::arg("b"), pyb::arg("t"), pyb::arg("r_out"), pyb::arg("n_r"));
}

VARNOK_LIBRARY(circular_hollow_section) {
    m.def(
        "circular_hollow_section",
        [](pyb::handle d_, pyb::handle t_, pyb::handle n_) {
            double d = to_f64(d_, "d");
            double t = to_f64(t_, "t");
            std::uint64_t n = to_u64(n_, "n");
            return geometry_to_py(unwrap(steel::circular_hollow_section(d, t, n)));
        },
        doc("circular_hollow_section(d, t, n)", "").c_str(),
        pyb::arg("d"), pyb::arg("t"), pyb::arg("n"));
}

VARNOK_LIBRARY(elliptical_hollow_section) {
    m.def(
        "elliptical_hollow_section",
        [](pyb::handle d_x_, pyb::handle d_y_, pyb::handle t_, pyb::handle n_) {
            double d_x = to_f64(d_x_, "d_x");
            double d_y = to_f64(d_y_, "d_y");
            double t = to_f64(t_, "t");
            std::uint64_t n = to_u64(n_, "n");
            return geometry_to_py(unwrap(steel::elliptical_hollow_section(d_x, d_y, t, n)));
        },
        doc("elliptical_hollow_section(d_x, d_y, t, n)", "").c_str(),
        pyb::arg("d_x"), pyb::arg("d_y"), pyb::arg("t"), pyb::arg("n"));
}

VARNOK_LIBRARY(cee_section) {
    m.def(
        "cee_section",
        [](pyb::handle d_, pyb::handle b_, pyb::handle l_, pyb::handle t_, pyb::handle r_out_,
           pyb::handle n_r_) {
            double d = to_f64(d_, "d");
            double b = to_f64(b_, "b");
            double l = to_f64(l_, "l");
            double t = to_f64(t_, "t");
            double r_out = to_f64(r_out_, "r_out");
            std::uint64_t n_r = to_u64(n_r_, "n_r");
            return geometry_to_py(unwrap(steel::cee_section(d, b, l, t, r_out, n_r)));
        },
        doc("cee_section(d, b, l, t, r_out, n_r)", "").c_str(),
        pyb::arg("d"), pyb::arg("b"), pyb::arg("l"), pyb::arg("t"), pyb::arg("r_out"),
        pyb::arg("n_r"));
}

VARNOK_LIBRARY(zed_section) {
    m.def(
        "zed_section",
        [](pyb::handle d_, pyb::handle b_l_, pyb::handle b_r_, pyb::handle l_, pyb::handle t_,
           pyb::handle r_out_, pyb::handle n_r_) {
            double d = to_f64(d_, "d");
            double b_l = to_f64(b_l_, "b_l");
            double b_r = to_f64(b_r_, "b_r");
            double l = to_f64(l_, "l");
            double t = to_f64(t_, "t");
            double r_out = to_f64(r_out_, "r_out");
            std::uint64_t n_r = to_u64(n_r_, "n_r");
            return geometry_to_py(unwrap(steel::zed_section(d, b_l, b_r, l, t, r_out, n_r)));
        },
        doc("zed_section(d, b_l, b_r, l, t, r_out, n_r)", "").c_str(),
        pyb::arg("d"), pyb::arg("b_l"), pyb::arg("b_r"), pyb::arg("l"), pyb::arg("t"),
        pyb::arg("r_out"), pyb::arg("n_r"));
}

VARNOK_LIBRARY(bulb_section) {
    m.def(
        "bulb_section",
        [](pyb::handle d_, pyb::handle b_, pyb::handle t_, pyb::handle r_, pyb::handle n_r_) {
            double d = to_f64(d_, "d");
            double b = to_f64(b_, "b");
            double t = to_f64(t_, "t");
            double r = to_f64(r_, "r");
            std::uint64_t n_r = to_u64(n_r_, "n_r");
            return geometry_to_py(unwrap(steel::bulb_section(d, b, t, r, n_r)));
        },
        doc("bulb_section(d, b, t, r, n_r)", "").c_str(),
        pyb::arg("d"), pyb::arg("b"), pyb::arg("t"), pyb::arg("r"), pyb::arg("n_r"));
}

VARNOK_LIBRARY(box_girder_section) {
    m.def(
        "box_girder_section",
        [](pyb::handle d_, pyb::handle b_t_, pyb::handle b_b_, pyb::handle t_ft_, pyb::handle t_fb_,
           pyb::handle t_w_) {
            double d = to_f64(d_, "d");
            double b_t = to_f64(b_t_, "b_t");
            double b_b = to_f64(b_b_, "b_b");
            double t_ft = to_f64(t_ft_, "t_ft");
            double t_fb = to_f64(t_fb_, "t_fb");
            double t_w = to_f64(t_w_, "t_w");
            return geometry_to_py(unwrap(steel::box_girder_section(d, b_t, b_b, t_ft, t_fb, t_w)));
        },
        doc("box_girder_section(d, b_t, b_b, t_ft, t_fb, t_w)", "").c_str(),
        pyb::arg("d"), pyb::arg("b_t"), pyb::arg("b_b"), pyb::arg("t_ft"), pyb::arg("t_fb"),
        pyb::arg("t_w"));
}

VARNOK_LIBRARY(caisson_section) {
    m.def(
        "caisson_section",
        [](pyb::handle ht_, pyb::handle lt_, pyb::handle he_, pyb::handle ho_, pyb::handle le_,
           pyb::handle e_ext_, pyb::handle e_int_, pyb::handle e_ame_, pyb::handle l_int_,
           pyb::handle crete_, pyb::handle devers_, pyb::handle l_gi_, pyb::handle h_gi_,
           pyb::handle l_ge_, pyb::handle h_ge_, pyb::handle hj_, pyb::handle lj_) {
            double ht = to_f64(ht_, "ht");
            double lt = to_f64(lt_, "lt");
            double he = to_f64(he_, "he");
            double ho = to_f64(ho_, "ho");
            double le = to_f64(le_, "le");
            double e_ext = to_f64(e_ext_, "e_ext");
            double e_int = to_f64(e_int_, "e_int");
            double e_ame = to_f64(e_ame_, "e_ame");
            double l_int = to_f64(l_int_, "l_int");
            double crete = to_f64(crete_, "crete");
            double devers = to_f64(devers_, "devers");
            double l_gi = to_f64(l_gi_, "l_gi");
            double h_gi = to_f64(h_gi_, "h_gi");
            double l_ge = to_f64(l_ge_, "l_ge");
            double h_ge = to_f64(h_ge_, "h_ge");
            double hj = to_f64(hj_, "hj");
            double lj = to_f64(lj_, "lj");
            return geometry_to_py(unwrap(steel::caisson_section(ht, lt, he, ho, le, e_ext, e_int,
                                                                e_ame, l_int, crete, devers, l_gi,
                                                                h_gi, l_ge, h_ge, hj, lj)));
        },
        doc("caisson_section(ht, lt, he, ho, le, e_ext, e_int, e_ame, l_int, crete, devers, l_gi, "
            "h_gi, l_ge, h_ge, hj, lj)",
            "")
            .c_str(),
        pyb::arg("ht"), pyb::arg("lt"), pyb::arg("he"), pyb::arg("ho"), pyb::arg("le"),
        pyb::arg("e_ext"), pyb::arg("e_int"), pyb::arg("e_ame"), pyb::arg("l_int"),
        pyb::arg("crete"), pyb::arg("devers"), pyb::arg("l_gi"), pyb::arg("h_gi"), pyb::arg("l_ge"),
        pyb::arg("h_ge"), pyb::arg("hj"), pyb::arg("lj"));
}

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
