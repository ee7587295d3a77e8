// Bar placement: the zone placement classes, the three enumerations, the
// results, and the ConcreteSection methods place_zone, place_into and
// detailing_area_limits.
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "bind_concrete_section.hpp"
#include "convert.hpp"
#include "core/material/ec2_steel.hpp"
#include "core/rc/ec2/placement.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace pl = varnok::rc::ec2::placement;
using varnok::material::SteelMaterial;

namespace {

// ---- enumerations: one member object per value and process, made on first use

template <class E>
struct EnumBox {
    // The enumerator that a Python member object carries. Its integer value is also the index into
    // EnumNames<E>::members and into the member() table, so the enum's values must run from 0 to
    // N-1 in the same order as those names.
    E value;
};

// This template is declared but never defined in general. Only an enumeration with a
// specialization below can be registered; any other fails to compile.
template <class E>
struct EnumNames;
template <>
struct EnumNames<pl::Disposition> {
    static constexpr const char* cls = "Disposition";
    // register_enum casts each position in this array to the enum, so the names must follow the
    // enumerators' order. The array size also sets the size of member()'s cache.
    static constexpr std::array<const char*, 4> members = {"Top", "Bottom", "Side", "Peripheral"};
};
template <>
struct EnumNames<pl::WallMode> {
    static constexpr const char* cls = "WallMode";
    // The same order rule applies here: index 0 names the first enumerator and index 1 the second.
    static constexpr std::array<const char*, 2> members = {"Stricte", "Parois"};
};
template <>
struct EnumNames<pl::Governing> {
    static constexpr const char* cls = "Governing";
    // There are six names, one per Governing value. Each name's position is that enumerator's
    // integer, and __repr__ reads a member's name from here by that index.
    static constexpr std::array<const char*, 6> members = {"SpacingMax",      "DiameterMax", "SpacingMin",
                                                           "LayersExhausted", "AreaMin",     "Corners"};
};

// The shared member of value `v` (kept for the life of the process; the interpreter
// lock guards the table).
template <class E>
pyb::object member(E v) {
    // This table is static per E, so each enumeration has its own cache, with one slot per
    // enumerator starting as null. A filled slot is never cleared, so every read of, say,
    // Governing.Corners returns the identical object.
    static std::array<PyObject*, EnumNames<E>::members.size()> table{};
    // The slot is indexed directly by the enumerator's integer, so v must lie in 0..size-1.
    PyObject*& slot = table[static_cast<std::size_t>(v)];
    // release() hands the single reference made by cast over to the table, so the object stays
    // alive for the life of the process.
    if (slot == nullptr) slot = pyb::cast(EnumBox<E>{v}).release().ptr();
    // Borrowing adds a reference for the caller, while the table keeps its own.
    return pyb::reinterpret_borrow<pyb::object>(slot);
}

// Returning this from __eq__ or __ne__ makes Python try the other operand's comparison and
// otherwise fall back to identity. The borrow supplies the reference that the caller takes.
pyb::object not_implemented() { return pyb::reinterpret_borrow<pyb::object>(Py_NotImplemented); }

// Equal to a member of the same class with the same value, or to an integer equal
// to the value; NotImplemented for anything else.
template <class E>
pyb::object equals(const EnumBox<E>& self, pyb::handle other, bool negate) {
    // Only an EnumBox of the same E matches. Members of two different enumerations never compare
    // equal, even when their integers match.
    bool eq = false;
    if (pyb::isinstance<EnumBox<E>>(other))
        eq = other.cast<const EnumBox<E>&>().value == self.value;
    else if (PyLong_Check(other.ptr()))
        eq = pyb::int_(static_cast<int>(self.value)).equal(other);
    else
        return not_implemented();
    // negate flips the answer for __ne__: for equal values eq is true, and true != true gives
    // False.
    return pyb::bool_(eq != negate);
}

template <class E>
void register_enum(pyb::module_& m, const char* docstring) {
    using B = EnumBox<E>;
    // is_final forbids Python subclasses. With no constructor bound, the only instances are the
    // shared members that member() creates.
    pyb::class_<B> cls(m, EnumNames<E>::cls, pyb::is_final(), docstring);
    // Each name becomes a read-only class attribute. The lambda captures v by value, so each
    // property yields its own member.
    for (std::size_t i = 0; i < EnumNames<E>::members.size(); ++i) {
        const E v = static_cast<E>(i);
        cls.def_property_readonly_static(EnumNames<E>::members[i], [v](pyb::handle) { return member(v); });
    }
    // Defining equality without a hash leaves the members unhashable.
    cls.def("__int__", [](const B& self) { return static_cast<int>(self.value); })
        .def("__repr__",
             [](const B& self) {
                 // The repr reads like the attribute path, for example "WallMode.Parois" for the
                 // member at index 1 of WallMode.
                 return std::string(EnumNames<E>::cls) + "." +
                        EnumNames<E>::members[static_cast<std::size_t>(self.value)];
             })
        .def("__eq__", [](const B& self, pyb::handle other) { return equals(self, other, false); },
             pyb::is_operator())
        .def("__ne__", [](const B& self, pyb::handle other) { return equals(self, other, true); },
             pyb::is_operator());
}

// Turns an argument that must be an instance of the bound class into the C++ enumerator. The
// argument name and the class name are passed on to to_instance.
template <class E>
E enum_arg(pyb::handle obj, const char* name) {
    return to_instance<EnumBox<E>>(obj, name, EnumNames<E>::cls).value;
}

// ---- value classes

struct PyMemberKind {
    // Each wrapper struct below holds one core value, and the VARNOK_CLASS blocks expose read-only
    // views of it.
    pl::MemberKind kind;
};
struct PyDiameterCatalogue {
    // The diameters are kept in the order the caller gave; nothing here sorts, deduplicates or
    // range-checks them.
    std::vector<double> diameters;
};
struct PyLitsSpec {
    pl::LitsSpec lits;
};
struct PyPlacementRules {
    pl::PlacementRules rules;
};
struct PyZoneSpec {
    pl::ZoneSpec spec;
};
struct PyBarLayout {
    pl::BarLayout layout;
};
struct PyPlacementResult {
    pl::PlacementResult result;
};

// The list is sized up front and then each slot is filled; an empty vector gives an empty list.
pyb::list floats_to_py(const std::vector<double>& values) {
    pyb::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = pyb::float_(values[i]);
    return out;
}

// Any tag other than Slab or Column, Beam included, falls to the default and reads "beam".
const char* kind_word(pl::MemberKind::Tag tag) {
    switch (tag) {
        case pl::MemberKind::Tag::Slab: return "slab";
        case pl::MemberKind::Tag::Column: return "column";
        default: return "beam";
    }
}

}  // namespace

VARNOK_CLASS(Disposition) {
    register_enum<pl::Disposition>(m, "Which face(s) a zone's bars sit on: `Top` (the faces facing +y, within the "
                                   "rules' `devap_deg`),\n`Bottom` (facing -y), `Side` (facing +x or -x) or "
                                   "`Peripheral` (a ring along the whole contour).\nOf the faces facing a way, "
                                   "only the runs within a bar's axis distance of the section's\nfurthest "
                                   "level that way carry bars: `Bottom` on a T-beam takes the web's soffit, not\n"
                                   "the flanges' undersides, and both levels of a soffit stepped or sloped by "
                                   "less; the bars\nfollow such a soffit at the cover.");
}

VARNOK_CLASS(WallMode) {
    register_enum<pl::WallMode>(m, "Outer contour only (`Stricte`) or both faces of a wall (`Parois`): with "
                                "`Parois` the faces of\nthe voids are taken as well (a void's ceiling for `Top`, "
                                "its floor for `Bottom`, its side walls\nfor `Side`, and a second ring round it "
                                "for `Peripheral`).");
}

VARNOK_CLASS(Governing) {
    register_enum<pl::Governing>(m, "What limited a placement: `SpacingMax` (the count was set by the largest "
                                 "pitch e_max),\n`DiameterMax` (the largest catalogue diameter was needed), "
                                 "`SpacingMin` (the bars sit at the\nsmallest pitch, or spilled into more "
                                 "layers), `AreaMin` (the detailing minimum As,min exceeded\nthe area "
                                 "required), `Corners` (the least count of bars for the faces set it), "
                                 "`LayersExhausted`\n(never reported: running out of layers is an error).");
}

VARNOK_CLASS(MemberKind) {
    using K = PyMemberKind;
    // make packs a tag and two numbers, in that order. The column constructor passes 0.0 as the
    // second number, which it never takes from Python.
    auto make = [](pl::MemberKind::Tag tag, double a, double b) { return K{pl::MemberKind{tag, a, b}}; };
    pyb::class_<K>(m, "MemberKind", pyb::is_final(),
                   "The member kind, selecting the EN 1992 `As,min` / `As,max` detailing rule. Build one with the\n"
                   "`beam` / `slab` / `column` constructors.")
        .def_static(
            "beam",
            [make](pyb::handle bt, pyb::handle d) {
                // For a beam, bt fills the first number and d the second.
                return make(pl::MemberKind::Tag::Beam, to_f64(bt, "bt"), to_f64(d, "d"));
            },
            pyb::arg("bt"), pyb::arg("d"),
            doc("beam(bt, d)",
                "Beam (EN 1992 cl. 9.2.1.1): `bt` the mean tension-zone width, `d` the effective depth.")
                .c_str())
        .def_static(
            "slab",
            [make](pyb::handle b, pyb::handle h) {
                // For a slab, the first number is b and the second is h.
                return make(pl::MemberKind::Tag::Slab, to_f64(b, "b"), to_f64(h, "h"));
            },
            pyb::arg("b"), pyb::arg("h"),
            doc("slab(b, h)", "Slab (cl. 9.3.1.1): `b` the slab width, `h` the overall depth (`d ~ 0.9 h`).")
                .c_str())
        .def_static(
            "column",
            [make](pyb::handle n_ed) { return make(pl::MemberKind::Tag::Column, to_f64(n_ed, "n_ed"), 0.0); },
            pyb::arg("n_ed"),
            doc("column(n_ed)", "Column (cl. 9.5.2): `n_ed` the design axial force (>= 4 bars, none under 8 mm).").c_str())
        .def_property_readonly(
            "kind", [](const K& k) { return kind_word(k.kind.tag); },
            "The member kind: \"beam\", \"slab\" or \"column\".");
    // The shared value protocols are applied to the class just registered, looked up by name on
    // the module.
    add_value_protocols<K>(m.attr("MemberKind"));
}

VARNOK_CLASS(DiameterCatalogue) {
    using C = PyDiameterCatalogue;
    // The plain constructor and both presets all build the same wrapper, whose list is later
    // copied into a ZoneSpec.
    pyb::class_<C>(m, "DiameterCatalogue", pyb::is_final(),
                   doc("DiameterCatalogue(diameters)",
                       "The ascending preferred-diameter catalogue (mm); all bars in a zone share one diameter.")
                       .c_str())
        .def(pyb::init([](pyb::handle diameters) { return C{to_f64_list(diameters, "diameters")}; }),
             pyb::arg("diameters"))
        .def_static(
            "standard", [] { return C{{20.0, 25.0}}; },
            doc("standard()", "The default catalogue `[20, 25]` (mm).").c_str())
        .def_static(
            "full", [] { return C{{6.0, 8.0, 10.0, 12.0, 14.0, 16.0, 20.0, 25.0, 32.0}}; },
            doc("full()", "The full catalogue `[6, 8, 10, 12, 14, 16, 20, 25, 32]` (mm).").c_str())
        .def_property_readonly(
            "diameters", [](const C& c) { return floats_to_py(c.diameters); },
            "The diameters (mm) as given, in their stored order.");
    add_value_protocols<C>(m.attr("DiameterCatalogue"));
}

VARNOK_CLASS(LitsSpec) {
    using L = PyLitsSpec;
    pyb::class_<L>(m, "LitsSpec", pyb::is_final(),
                   doc("LitsSpec(max_layers=1, layer_pitch=30.0)",
                       "Layer budget: the maximum number of layers and the "
                       "axis-to-axis layer pitch (mm).")
                       .c_str())
        .def(pyb::init([](pyb::handle max_layers, pyb::handle layer_pitch) {
                 // max_layers goes through to_u64, so it is read as an unsigned count; layer_pitch
                 // is read as a float.
                 return L{pl::LitsSpec{to_u64(max_layers, "max_layers"), to_f64(layer_pitch, "layer_pitch")}};
             }),
             pyb::arg("max_layers") = 1, pyb::arg("layer_pitch") = 30.0)
        .def_property_readonly(
            "max_layers", [](const L& l) { return l.lits.max_layers; }, "The most layers a placement may use.")
        .def_property_readonly(
            "layer_pitch", [](const L& l) { return l.lits.layer_pitch; },
            "The requested axis-to-axis distance between layers (mm).");
    add_value_protocols<L>(m.attr("LitsSpec"));
}

VARNOK_CLASS(PlacementRules) {
    using R = PyPlacementRules;
    // The class object is kept in a variable so the loop below can add the eight field properties
    // one by one.
    pyb::class_<R> cls(m, "PlacementRules", pyb::is_final(),
                       doc("PlacementRules(cover=35.0, e_min=50.0, e_max=200.0, d_g=20.0, k1=1.0, k2=5.0, "
                           "link_dia=0.0, devap_deg=22.5)",
                           "Cover / spacing rules for a placement (recommended EN 1992 values).")
                           .c_str());
    cls.def(pyb::init([](pyb::handle cover, pyb::handle e_min, pyb::handle e_max, pyb::handle d_g, pyb::handle k1,
                         pyb::handle k2, pyb::handle link_dia, pyb::handle devap_deg) {
                // Aggregate initialization is positional. The eight values must follow
                // PlacementRules' member order: cover, e_min, e_max, d_g, k1, k2, link_dia,
                // devap_deg.
                return R{pl::PlacementRules{to_f64(cover, "cover"), to_f64(e_min, "e_min"), to_f64(e_max, "e_max"),
                                            to_f64(d_g, "d_g"), to_f64(k1, "k1"), to_f64(k2, "k2"),
                                            to_f64(link_dia, "link_dia"), to_f64(devap_deg, "devap_deg")}};
            }),
            pyb::arg("cover") = 35.0, pyb::arg("e_min") = 50.0, pyb::arg("e_max") = 200.0, pyb::arg("d_g") = 20.0,
            pyb::arg("k1") = 1.0, pyb::arg("k2") = 5.0, pyb::arg("link_dia") = 0.0, pyb::arg("devap_deg") = 22.5);
    // Pairs each Python property name with a pointer to the matching double member. The docs array
    // below is indexed in parallel, so both arrays must keep the same order and length.
    const std::pair<const char*, double pl::PlacementRules::*> fields[] = {
        {"cover", &pl::PlacementRules::cover},       {"e_min", &pl::PlacementRules::e_min},
        {"e_max", &pl::PlacementRules::e_max},       {"d_g", &pl::PlacementRules::d_g},
        {"k1", &pl::PlacementRules::k1},             {"k2", &pl::PlacementRules::k2},
        {"link_dia", &pl::PlacementRules::link_dia}, {"devap_deg", &pl::PlacementRules::devap_deg},
    };
    const char* docs[] = {
        "Concrete cover to the links (mm).",
        "Smallest centre-to-centre pitch of bars in a layer (mm).",
        "Largest centre-to-centre pitch of bars spread along a face (mm).",
        "Largest aggregate size (mm).",
        "EN 1992 cl. 8.2(2) factor on the bar diameter.",
        "EN 1992 cl. 8.2(2) allowance added to `d_g` (mm).",
        "Link (stirrup) diameter, added to the cover (mm).",
        "Angular tolerance (degrees) within which a face counts as a top, bottom or side face.",
    };
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        // The member pointer is copied into the lambda, so each property reads its own field after
        // the loop has ended.
        auto field = fields[i].second;
        cls.def_property_readonly(fields[i].first, [field](const R& r) { return r.rules.*field; }, docs[i]);
    }
    // Hands the pitch rule for the given phi to the core PlacementRules.
    cls.def(
        "min_pitch", [](const R& r, pyb::handle phi) { return r.rules.min_pitch(to_f64(phi, "phi")); },
        pyb::arg("phi"),
        doc("min_pitch($self, phi)",
            "The binding minimum centre-to-centre pitch for diameter `phi` (EN 1992 cl. 8.2(2)).")
            .c_str());
    add_value_protocols<R>(m.attr("PlacementRules"));
}

VARNOK_CLASS(ZoneSpec) {
    using Z = PyZoneSpec;
    pyb::class_<Z>(m, "ZoneSpec", pyb::is_final(),
                   doc("ZoneSpec(disposition, catalogue, material, member, mode=None, rules=None, lits=None, "
                       "bundle=1)",
                       "A zone's full placement description.\n\n"
                       "`disposition` a `Disposition` (the face or faces), `catalogue` a `DiameterCatalogue`, "
                       "`material` the\n`SteelMaterial` of the bars, `member` a `MemberKind` (the As,min / As,max "
                       "rule), `mode` a `WallMode`\n(None: `Stricte`), `rules` the `PlacementRules` (None: their "
                       "defaults), `lits` a `LitsSpec` (None:\none layer), `bundle` the bars per bundle.")
                       .c_str())
        .def(pyb::init([](pyb::handle disposition, pyb::handle catalogue, pyb::handle material, pyb::handle member,
                          pyb::handle mode, pyb::handle rules, pyb::handle lits, pyb::handle bundle) {
                 // Starting from a default ZoneSpec means that None for mode, rules or lits leaves
                 // that field at its core default.
                 pl::ZoneSpec z;
                 z.disposition = enum_arg<pl::Disposition>(disposition, "disposition");
                 z.catalogue =
                     to_instance<PyDiameterCatalogue>(catalogue, "catalogue", "DiameterCatalogue").diameters;
                 // The SteelMaterial is copied by value into the spec.
                 z.material = to_instance<SteelMaterial>(material, "material", "SteelMaterial");
                 z.member = to_instance<PyMemberKind>(member, "member", "MemberKind").kind;
                 if (!mode.is_none()) z.mode = enum_arg<pl::WallMode>(mode, "mode");
                 if (!rules.is_none()) z.rules = to_instance<PyPlacementRules>(rules, "rules", "PlacementRules").rules;
                 if (!lits.is_none()) z.lits = to_instance<PyLitsSpec>(lits, "lits", "LitsSpec").lits;
                 // bundle is stored as given, with no clamping here.
                 z.bundle = to_u64(bundle, "bundle");
                 // Moves the assembled spec into the wrapper. Afterwards Python can see it only
                 // through the bundle property.
                 return Z{std::move(z)};
             }),
             pyb::arg("disposition"), pyb::arg("catalogue"), pyb::arg("material"), pyb::arg("member"),
             pyb::arg("mode") = pyb::none(), pyb::arg("rules") = pyb::none(), pyb::arg("lits") = pyb::none(),
             pyb::arg("bundle") = 1)
        .def_property_readonly(
            "bundle", [](const Z& z) { return z.spec.bundle; },
            "Bars per bundle (0 acts as 1; at most 4 are placed).");
}

VARNOK_CLASS(BarLayout) {
    using B = PyBarLayout;
    // No constructor is bound, so BarLayout objects come only from PlacementResult.layers.
    pyb::class_<B>(m, "BarLayout", pyb::is_final(), "One emitted layer of bars (coordinates and lengths in mm).")
        .def_property_readonly(
            "positions", [](const B& b) { return ring_to_py(b.layout.positions); },
            "The bar centre coordinates `(x, y)` of this layer.")
        .def_property_readonly(
            "diameter", [](const B& b) { return b.layout.diameter; }, "The bar diameter (mm).")
        .def_property_readonly(
            "n_bars", [](const B& b) { return b.layout.n_bars; }, "The number of bar (bundle) positions.")
        .def_property_readonly(
            "bundle", [](const B& b) { return b.layout.bundle; }, "Bars per bundle.")
        .def_property_readonly(
            "pitch", [](const B& b) { return b.layout.pitch; }, "The centre-to-centre pitch used (mm).")
        .def_property_readonly(
            "layer_index", [](const B& b) { return b.layout.layer_index; }, "0 for the layer nearest the face.");
    add_value_protocols<B>(m.attr("BarLayout"));
}

VARNOK_CLASS(PlacementResult) {
    using R = PyPlacementResult;
    using S = PyConcreteSection;
    pyb::class_<R>(m, "PlacementResult", pyb::is_final(),
                   "The result of placing a zone's reinforcement (areas in mm^2, lengths in mm).")
        .def_property_readonly(
            "layers",
            [](const R& r) {
                pyb::list out;
                // Each access copies every core layer into a new PyBarLayout. The list is rebuilt
                // every time, and edits to it never reach the result.
                for (const auto& l : r.result.layers) out.append(pyb::cast(PyBarLayout{l}));
                return out;
            },
            "The emitted bar layers.")
        .def_property_readonly(
            "area_placed", [](const R& r) { return r.result.area_placed; },
            "Total steel area actually placed (mm^2).")
        .def_property_readonly(
            "area_required", [](const R& r) { return r.result.area_required; },
            "The required area that drove the placement (mm^2).")
        .def_property_readonly(
            "diameter", [](const R& r) { return r.result.diameter; }, "The chosen bar diameter (mm).")
        .def_property_readonly(
            "governing", [](const R& r) { return member(r.result.governing); }, "What limited the placement.");

    // Adds the three placement methods to the section class returned by concrete_section_class.
    concrete_section_class(m)
        .def(
            "place_zone",
            [](const S& self, pyb::handle zone, pyb::handle area_required) {
                // A shared hold admits other shared holders but excludes an exclusive one such as
                // place_into, so the section cannot change while the interpreter lock is released
                // below.
                SharedHold hold(self.flag);  // first: held for the whole call
                const auto& z = to_instance<PyZoneSpec>(zone, "zone", "ZoneSpec");
                const double area = to_f64(area_required, "area_required");
                // The interpreter lock is released only around the core call. The zone and area
                // were converted beforehand because that touches Python objects, and z.spec stays
                // valid because ZoneSpec binds no setter.
                return R{unwrap(without_gil([&] { return pl::place_zone(self.section, z.spec, area); }))};
            },
            pyb::arg("zone"), pyb::arg("area_required"),
            doc("place_zone($self, zone, area_required)",
                "Place a zone's reinforcement to cover `area_required` (mm^2), choosing the diameter and\n"
                "count from the catalogue and spilling into layers, subject to EN 1992\n"
                "cover / spacing / `As,min` / `As,max`. Bars are added until no pitch and no bare end of a\n"
                "face's bar line exceeds `e_max`. In one layer the bar lines of faces that run on into each\n"
                "other (a salient bend, where the lines cross; a vertex in line with the face) carry the\n"
                "bars as one line, spread evenly along it with a bar in each of its end corners where the\n"
                "pitch allows, so a soffit a hair from flat is laid out as the flat one; shares between\n"
                "lines apart that tie (the two sides of a nib, equal walls in each layer) go one to each, a\n"
                "bar more rather than a lopsided layout. A peripheral ring has a bar in every corner (EN\n"
                "1992-1-1 9.5.2(4)) and no step over `e_max`, its `pitch` being its largest step; stretches\n"
                "between corners that tie for a step left over each take one, and a ring without corners\n"
                "starts its bars at its lowest point below its centre. A zone that cannot\n"
                "meet these rules is refused. Returns the layout **without** modifying the section\n"
                "(see `place_into` to also append the bars).")
                .c_str())
        .def(
            "place_into",
            [](S& self, pyb::handle zone, pyb::handle area_required) {
                // The hold is exclusive because the core call appends bars to self.section. It
                // cannot overlap place_zone or detailing_area_limits on the same section, since
                // those take shared holds.
                ExclusiveHold hold(self.flag);  // first: held for the whole call
                const auto& z = to_instance<PyZoneSpec>(zone, "zone", "ZoneSpec");
                const double area = to_f64(area_required, "area_required");
                // Unlike place_zone, this call runs with the interpreter lock held throughout.
                return R{unwrap(pl::place_into(self.section, z.spec, area))};
            },
            pyb::arg("zone"), pyb::arg("area_required"),
            doc("place_into($self, zone, area_required)",
                "Place a zone and append the chosen bars to this section (the placed bars are unconfined).")
                .c_str())
        .def(
            "detailing_area_limits",
            [](const S& self, pyb::handle member_kind, pyb::handle steel) {
                SharedHold hold(self.flag);  // first: held for the whole call
                // The name passed for conversion messages is "member", matching the Python
                // parameter.
                const auto& k = to_instance<PyMemberKind>(member_kind, "member", "MemberKind").kind;
                const auto& card = to_instance<SteelMaterial>(steel, "steel", "SteelMaterial");
                // f_ctm comes from the section's own concrete. The gross area comes from
                // properties(false) and is made non-negative by std::abs, whatever its sign.
                const auto l = unwrap(pl::detailing_area_limits(k, card, self.section.material.f_ctm,
                                                                std::abs(self.section.properties(false).area)));
                // The limits are returned as a plain tuple, As_min first.
                return pyb::make_tuple(l.as_min, l.as_max);
            },
            pyb::arg("member"), pyb::arg("steel"),
            doc("detailing_area_limits($self, member, steel)",
                "The EN 1992 detailing area limits `(As_min, As_max)` (mm^2) for `member` and reinforcement\n"
                "`steel`, using this section's gross concrete area.")
                .c_str());
    add_value_protocols<R>(m.attr("PlacementResult"));
}
