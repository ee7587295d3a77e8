/*
 * Binds the cross-section Geometry type to Python: two constructors from point rings, read-only
 * measures, placement methods that return a moved, turned or mirrored copy, and offsets, cuts and
 * boolean operations. VARNOK_CLASS(Geometry) creates the single pyb::class_ and hands it to
 * bind_readings, bind_placement and bind_cuts, which chain their methods onto it. Python arguments
 * are converted first, while the Python objects are still in hand; the constructors and boolean
 * operations then run the geometry work inside without_gil. Core results pass through unwrap,
 * which turns a failed status into a raised Python error.
 */
#include "bind_geometry.hpp"

#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "core/format.hpp"
#include "core/ops/ops.hpp"
#include "core/symmetry/symmetry.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
using varnok::geometry::AlignSide;
using varnok::geometry::BoolOp;
using varnok::geometry::Geometry;
using varnok::geometry::Point;

namespace {

// When centroid() has no value, (0, 0) is used instead, so rotate and align_center still return a
// geometry rather than failing.
Point centroid_or_origin(const Geometry& g) { return g.centroid().value_or(Point{0.0, 0.0}); }

// An absent side of a split becomes None. A present side is moved out of the optional into its
// Python wrapper.
pyb::object optional_to_py(std::optional<Geometry>&& g) {
    if (!g) return pyb::none();
    return geometry_to_py(std::move(*g));
}

// Backs the named boolean methods. The other operand goes through to_geometry, and only the
// combining step runs under without_gil.
template <BoolOp Op>
Geometry combine(const Geometry& self, pyb::handle other) {
    const Geometry& o = to_geometry(other, "other");
    return unwrap(without_gil([&] { return self.combined(o, Op); }));
}

// Backs the -, &, | and ^ operators. For an operand that is not a Geometry it returns
// NotImplemented. Python then tries the other operand's reflected method and raises TypeError if
// that also declines.
template <BoolOp Op>
pyb::object combine_operator(const Geometry& self, pyb::handle other) {
    // Py_NotImplemented is a shared singleton. reinterpret_borrow adds a reference to it instead
    // of taking over one the object does not own.
    if (!pyb::isinstance<Geometry>(other)) return pyb::reinterpret_borrow<pyb::object>(Py_NotImplemented);
    // The isinstance test above guarantees that this cast succeeds.
    const Geometry& o = other.cast<const Geometry&>();
    return geometry_to_py(unwrap(without_gil([&] { return self.combined(o, Op); })));
}

using GeometryClass = pyb::class_<Geometry>;

// Area, perimeter, bounds and contours.
void bind_readings(GeometryClass& cls) {
    cls
        .def_property_readonly("area", &Geometry::area, "The net material area (the rings' unsigned area).")
        .def_property_readonly("perimeter", &Geometry::perimeter,
                               "The length of the exterior rings only; holes do not count.")
        .def_property_readonly(
            "bounds",
            [](const Geometry& g) {
                const auto b = g.bounds();
                return pyb::make_tuple(b.xmin, b.ymin, b.xmax, b.ymax);
            },
            "The bounding box (xmin, ymin, xmax, ymax).")
        .def(
            "contours",
            [](const Geometry& g) {
                // Both Python lists are created at their final size and filled by index. Every
                // slot is assigned before the tuple is built.
                const auto [outers, holes] = g.contours();
                pyb::list o(outers.size()), h(holes.size());
                for (std::size_t i = 0; i < outers.size(); ++i) o[i] = ring_to_py(outers[i]);
                for (std::size_t i = 0; i < holes.size(); ++i) h[i] = ring_to_py(holes[i]);
                return pyb::make_tuple(o, h);
            },
            doc("contours($self)",
                "Return (outers, holes): every component's exterior, then every hole, each an open list "
                "of (x, y) points. The inverse of the constructor, useful to inspect or re-export a "
                "generated polygon.")
                .c_str());
}

// Moves, turns, mirrors and alignments, each a new geometry.
void bind_placement(GeometryClass& cls) {
    cls
        .def(
            "shift",
            [](const Geometry& g, pyb::handle dx, pyb::handle dy) {
                const double x = to_f64(dx, "dx");
                const double y = to_f64(dy, "dy");
                return unwrap(g.transformed(varnok::ops::translation(x, y)));
            },
            pyb::arg("dx"), pyb::arg("dy"),
            doc("shift($self, dx, dy)", "Return the geometry translated by (dx, dy).").c_str())
        .def(
            "rotate",
            [](const Geometry& g, pyb::handle angle, pyb::handle origin) {
                const double a = to_f64(angle, "angle");
                // With origin = None, the rotation is about the area centroid, or about (0, 0)
                // when there is none. The angle is in degrees.
                const Point o = origin.is_none() ? centroid_or_origin(g) : to_point(origin, "origin");
                return unwrap(g.transformed(varnok::ops::rotation(a, o)));
            },
            pyb::arg("angle"), pyb::arg("origin") = pyb::none(),
            doc("rotate($self, angle, origin=None)",
                "Return the geometry rotated counter-clockwise by angle degrees about origin, by default "
                "about its area centroid.")
                .c_str())
        .def(
            "mirror",
            [](const Geometry& g, pyb::handle axis, pyb::handle about) {
                const std::string a = to_str(axis, "axis");
                const double c = to_f64(about, "about");
                // Axis letters match in either case. Mirroring across the line y = about turns a
                // point's y into 2 * about - y: with about = 1, (2, 5) becomes (2, -3).
                if (a == "x" || a == "X") return unwrap(g.transformed(varnok::ops::mirror_across_x(c)));
                if (a == "y" || a == "Y") return unwrap(g.transformed(varnok::ops::mirror_across_y(c)));
                // Any other word raises. This path returns nothing, so the lambda's return type
                // comes only from the two returns above.
                raise_bare(varnok::fmt::format("mirror axis must be 'x' or 'y', got {:?}", a));
            },
            pyb::arg("axis"), pyb::arg("about") = 0.0,
            doc("mirror($self, axis, about=0.0)",
                "Return the geometry mirrored across the line y = about (axis \"x\") or x = about "
                "(axis \"y\").")
                .c_str())
        .def(
            "complete_symmetry",
            [](const Geometry& g, pyb::handle sym) {
                // unwrap raises for a word that Symmetry::parse rejects, before any geometry work
                // starts.
                const auto s = unwrap(varnok::symmetry::Symmetry::parse(to_str(sym, "sym")));
                return unwrap(varnok::symmetry::complete_geometry(g.polygons(), s.flips()));
            },
            pyb::arg("sym"),
            doc("complete_symmetry($self, sym)",
                "Return the whole section of a half or quarter: the region is reflected about the "
                "origin's symmetry axes and united with its copies, for the words \"y\", \"z\" and "
                "\"yz\". The result does not depend on the order of the flips.")
                .c_str())
        .def(
            "align_center",
            [](const Geometry& g, pyb::handle to) {
                // The shift is the target minus the centroid: a centroid at (50, 100) with to =
                // None moves by (-50, -100).
                const Point t = to.is_none() ? Point{0.0, 0.0} : to_point(to, "to");
                const Point c = centroid_or_origin(g);
                return unwrap(g.transformed(varnok::ops::translation(t.x - c.x, t.y - c.y)));
            },
            pyb::arg("to") = pyb::none(),
            doc("align_center($self, to=None)",
                "Return the geometry translated so that its area centroid lies on `to`, by default on "
                "(0, 0).")
                .c_str())
        .def(
            "align_to",
            [](const Geometry& g, pyb::handle other, pyb::handle side) {
                const Geometry& o = to_geometry(other, "other");
                const std::string s = to_str(side, "side");
                AlignSide where;
                // where is set only for these four exact lowercase words. Any other word raises
                // before align_to reads it.
                if (s == "left") where = AlignSide::Left;
                else if (s == "right") where = AlignSide::Right;
                else if (s == "top") where = AlignSide::Top;
                else if (s == "bottom") where = AlignSide::Bottom;
                else raise_bare(varnok::fmt::format("align_to side must be left/right/top/bottom, got {:?}", s));
                return unwrap(g.align_to(o, where));
            },
            pyb::arg("other"), pyb::arg("side"),
            doc("align_to($self, other, side)",
                "Return the geometry translated to touch `other` on the side \"left\", \"right\", "
                "\"top\" or \"bottom\" of it, bounding-box centres lined up along the other axis.")
                .c_str());
}

// Offsets, cuts and the boolean operations with their operators.
void bind_cuts(GeometryClass& cls) {
    cls
        .def(
            "offset_perimeter",
            [](const Geometry& g, pyb::handle amount, pyb::handle n_segments) {
                const double a = to_f64(amount, "amount");
                const auto n = to_count(n_segments, "n_segments");
                // n_segments counts segments per full turn, so a quarter-turn corner with the
                // default 64 is rounded with 16 segments.
                return unwrap(g.offset_perimeter(a, n));
            },
            pyb::arg("amount"), pyb::arg("n_segments") = 64,
            doc("offset_perimeter($self, amount, n_segments=64)",
                "Return the geometry with every boundary moved by amount away from the material "
                "(outwards when positive, inwards when negative), corners rounded with n_segments "
                "segments per full turn.")
                .c_str())
        .def(
            "split",
            [](const Geometry& g, pyb::handle p1, pyb::handle p2) {
                // Both points are converted before either is checked. A conversion error for p2
                // therefore comes ahead of a non-finite p1.
                const Point a = to_point(p1, "p1");
                const Point b = to_point(p2, "p2");
                // A line through a point that is not finite cuts nowhere: the whole
                // geometry would come back as one side.
                for (const auto& [p, name] : {std::pair{a, "p1"}, std::pair{b, "p2"}})
                    if (!std::isfinite(p.x) || !std::isfinite(p.y))
                        unwrap(varnok::Status(varnok::error::degenerate_polygon(varnok::fmt::format(
                            "split line point {} has a non-finite coordinate: ({}, {})", name, p.x, p.y))));
                // Equality is tested only after finiteness, so a point such as (nan, 0) given
                // twice is reported as non-finite.
                if (a == b)
                    unwrap(varnok::Status(varnok::error::degenerate_polygon(varnok::fmt::format(
                        "split line points p1 and p2 are both ({}, {}): a line through them has no direction", a.x,
                        a.y))));
                // Either side may be absent, and then shows as None. For a rectangle from x = 0 to
                // 10 cut by p1 = (5, 0) and p2 = (5, 1), the direction points up, so left is x
                // from 0 to 5 and right is x from 5 to 10.
                auto [left, right] = g.split(a, b);
                return pyb::make_tuple(optional_to_py(std::move(left)), optional_to_py(std::move(right)));
            },
            pyb::arg("p1"), pyb::arg("p2"),
            doc("split($self, p1, p2)",
                "Cut the geometry along the line through p1 and p2. Return (left, right), the parts to "
                "the left and right of the direction from p1 to p2, each a Geometry or None. A point that "
                "is not finite, or p1 equal to p2, raises VarnokError.")
                .c_str())
        .def("union", &combine<BoolOp::Union>, pyb::arg("other"),
             doc("union($self, other)", "Return the union of the two geometries.").c_str())
        .def("difference", &combine<BoolOp::Difference>, pyb::arg("other"),
             doc("difference($self, other)", "Return this geometry minus other.").c_str())
        .def("intersection", &combine<BoolOp::Intersection>, pyb::arg("other"),
             doc("intersection($self, other)", "Return the intersection of the two geometries.").c_str())
        .def("symmetric_difference", &combine<BoolOp::SymmetricDifference>, pyb::arg("other"),
             doc("symmetric_difference($self, other)",
                 "Return the parts that belong to exactly one of the two geometries.")
                 .c_str())
        .def("__sub__", &combine_operator<BoolOp::Difference>, pyb::is_operator())
        .def("__and__", &combine_operator<BoolOp::Intersection>, pyb::is_operator())
        .def("__or__", &combine_operator<BoolOp::Union>, pyb::is_operator())
        .def("__xor__", &combine_operator<BoolOp::SymmetricDifference>, pyb::is_operator());
}

}  // namespace

// The class object is created first because the three helpers below attach their methods to it.
VARNOK_CLASS(Geometry) {
    GeometryClass cls(m, "Geometry", pyb::is_final(),
                      doc("Geometry(outers, holes=None)",
                          "A cross-section material region built from outer contours minus holes.")
                          .c_str());
    cls
        .def(pyb::init([](pyb::handle outers, pyb::handle holes) {
                 // Rings are converted from the Python objects before without_gil is entered.
                 // holes = None leaves the hole list empty.
                 auto o = to_rings(outers, "outers");
                 std::vector<varnok::geometry::Ring> h;
                 if (!holes.is_none()) h = to_rings(holes, "holes");
                 return unwrap(without_gil([&] { return Geometry::from_contours(o, h); }));
             }),
             pyb::arg("outers"), pyb::arg("holes") = pyb::none())
        .def_static(
            "from_polygons",
            [](pyb::handle contours) {
                // Uses the same order as the constructor: the conversion happens outside, and
                // from_polygons runs inside without_gil.
                auto rings = to_rings(contours, "contours");
                return unwrap(without_gil([&] { return Geometry::from_polygons(rings); }));
            },
            pyb::arg("contours"),
            doc("from_polygons(contours)",
                "Build a geometry from rings with outers and holes mixed. Holes are detected by nesting "
                "with the even-odd rule: material is where an odd number of rings go round, however they "
                "nest, touch or cross, so outers and holes need no labels (and a ring drawn twice cancels). "
                "The input is snap-rounded for robustness. Parts and gaps thinner than the touching "
                "tolerance (1e-7 of the section's largest width, at least 1e-7 mm) are dropped; the "
                "tolerance never decides what is inside.")
                .c_str());
    // All three helpers extend this same class object, and their method names do not overlap.
    bind_readings(cls);
    bind_placement(cls);
    bind_cuts(cls);
}
