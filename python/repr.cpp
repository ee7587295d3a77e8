/*
 * Gives the listed result, record and material classes a `__repr__` that shows chosen attributes
 * with their units. `records()` maps each class name to its fields. `add_record_reprs` walks that
 * table, skips names the module lacks, and installs a function that calls `record_repr`. That
 * function formats each attribute through `show`, which handles a value by its Python kind.
 * Sequences go to `show_sequence`, and numbers go through `bare_number`, which rescales forces and
 * moments. It must run after the classes are added to the module.
 */
#include "repr.hpp"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "docs.hpp"

namespace pyb = pybind11;

namespace {

// A field shown by a repr: the attribute and its unit. Forces (N) show in kN and
// moments (N mm) in kNm; "a,b,c" gives each item of a tuple its own unit.
struct Field {
    // `name` is read from the object as an attribute; an empty unit adds no suffix.
    const char* name;
    std::string_view unit = "";
};

// `cls` is both the module attribute that is looked up and the prefix of the printed text.
struct Record {
    const char* cls;
    std::vector<Field> fields;
};

// The engine's action triple (n, m_x, m_y) and a diagram marker (kappa, M).
constexpr std::string_view kEffort = "kN,kNm,kNm";
// Two units for a two-item value: its curvature and its moment.
constexpr std::string_view kMarker = "1/mm,kNm";
// A strain plane (eps0, chi_x, chi_y).
constexpr std::string_view kPlane = ",1/mm,1/mm";

// The result and record classes of the concrete and design API, each with the fields
// an engineer reads first.
const std::vector<Record>& records() {
    // Built once, on the first call, and never changed. The `__repr__` functions capture
    // references to its elements, which therefore stay valid.
    static const std::vector<Record> table = {
        {"UltimateResult", {{"m_x", "kNm"}, {"m_y", "kNm"}, {"n", "kN"}, {"m_rd", "kNm"}, {"pivot"},
                            {"d_n", "mm"}, {"k_u"}}},
        {"MomentCurvature", {{"n", "kN"}, {"kappa_ult", "1/mm"}, {"moment_ult", "kNm"}, {"cracking", kMarker},
                             {"first_yield", kMarker}, {"kappa", "1/mm"}}},
        {"MomentInteraction", {{"n", "kN"}, {"m", "kNm"}, {"m_opposite", "kNm"}}},
        {"BiaxialDiagram", {{"n", "kN"}, {"m_x", "kNm"}, {"m_y", "kNm"}}},
        {"StressState", {{"concrete_stress_min", "MPa"}, {"concrete_stress_max", "MPa"}, {"plane", kPlane},
                         {"bars"}, {"tendons"}, {"exceeded"}}},
        {"SlsStressVerdict", {{"sigma_c", "MPa"}, {"sigma_c_limit", "MPa"}, {"sigma_s", "MPa"},
                              {"sigma_s_limit", "MPa"}, {"ok"}}},
        {"ShearVerdict", {{"v_ed", "kN"}, {"v_rd", "kN"}, {"v_rd_c", "kN"}, {"v_rd_s", "kN"},
                          {"v_rd_max", "kN"}, {"cot_theta"}, {"asw_s_req", "mm2/mm"}, {"links_required"},
                          {"governing"}, {"ok"}}},
        {"PrincipalStressVerdict", {{"tau", "MPa"}, {"sigma_cp", "MPa"}, {"sigma_1", "MPa"},
                                    {"sigma_1_limit", "MPa"}, {"ok"}}},
        {"CrackWidth", {{"w_k", "mm"}, {"s_r_max", "mm"}, {"eps_diff"}, {"ok"}}},
        {"SimplifiedCrackVerdict", {{"sigma_s", "MPa"}, {"sigma_s_limit", "MPa"}, {"ok"}}},
        {"SizingResult", {{"total", "mm2"}, {"areas", "mm2"}}},
        {"SizingTarget", {{"name"}, {"n", "kN"}, {"m_x", "kNm"}, {"m_y", "kNm"}}},
        {"CombinedAction", {{"label"}, {"limit_state"}, {"situation"}, {"n", "kN"}, {"m_x", "kNm"},
                            {"m_y", "kNm"}, {"rho"}}},
        {"EffortVerdict", {{"label"}, {"limit_state"}, {"situation"}, {"ratio"}, {"justified"}}},
        {"JustificationResult", {{"section"}, {"max_ratio"}, {"justified"}, {"verdicts"}}},
        {"ReinfZone", {{"name"}, {"bars"}, {"dimensionable"}}},
        {"ZoneSizingResult", {{"total", "mm2"}, {"per_zone", "mm2"}, {"iterations"}, {"converged"}}},
        {"BarLayout", {{"n_bars"}, {"diameter", "mm"}, {"bundle"}, {"pitch", "mm"}, {"layer_index"}}},
        {"PlacementResult", {{"area_required", "mm2"}, {"area_placed", "mm2"}, {"diameter", "mm"},
                             {"governing"}, {"layers"}}},
        {"PrestressDecomposition", {{"total", kEffort}, {"isostatic", kEffort}, {"hyperstatic", kEffort}}},
        {"BrittleFailureVerdict", {{"m_cr", "kNm"}, {"m_rd", "kNm"}, {"sigma_cp", "MPa"}, {"a_s_min", "mm2"},
                                   {"ok"}}},
        {"FatigueVerdict", {{"sigma_c", "MPa"}, {"sigma_c_limit", "MPa"}, {"sigma_s", "MPa"},
                            {"sigma_s_limit", "MPa"}, {"sigma_p", "MPa"}, {"sigma_p_limit", "MPa"}, {"ok"}}},
        {"CoverZoneVerdict", {{"sigma_t_zone", "MPa"}, {"f_tlim_ze", "MPa"}, {"sigma_t_outside", "MPa"},
                              {"f_tlim_hze", "MPa"}, {"ok"}}},
        {"Pivot3Verdict", {{"eps_centroid"}, {"eps_limit"}, {"ok"}}},
        {"PrestressLosses", {{"elastic_shortening", "MPa"}, {"creep", "MPa"}, {"shrinkage", "MPa"},
                             {"relaxation", "MPa"}, {"total", "MPa"}}},
        // Material cards and option records.
        {"ConcreteMaterial", {{"f_ck", "MPa"}, {"f_cd", "MPa"}, {"f_ctm", "MPa"}, {"e_cm", "MPa"}, {"eps_c2"},
                              {"eps_cu2"}}},
        {"SteelMaterial", {{"f_yk", "MPa"}, {"f_yd", "MPa"}, {"e_s", "MPa"}, {"eps_ud"}, {"k"}}},
        {"StrandMaterial", {{"f_p01k", "MPa"}, {"f_pk", "MPa"}, {"f_pd", "MPa"}, {"e_p", "MPa"}, {"eps_ud"}}},
        {"StructuralSteel", {{"f_y", "MPa"}, {"f_yd", "MPa"}, {"e", "MPa"}, {"eps_u"}}},
        {"SizingOptions", {{"eps_min"}, {"eps_max"}, {"max_iter"}, {"tol"}, {"crack_control_min_area", "mm2"}}},
        {"PlacementRules", {{"cover", "mm"}, {"e_min", "mm"}, {"e_max", "mm"}, {"d_g", "mm"}, {"k1"},
                            {"k2", "mm"}, {"link_dia", "mm"}, {"devap_deg"}}},
        {"LitsSpec", {{"max_layers"}, {"layer_pitch", "mm"}}},
        {"DiameterCatalogue", {{"diameters", "mm"}}},
        {"MemberKind", {{"kind"}}},
        // The section properties, in the units of the drawing.
        {"GeometricResults", {{"area"}, {"cx"}, {"cy"}, {"ixx_c"}, {"iyy_c"}, {"ixy_c"}, {"phi_deg"}}},
        {"PlasticResults", {{"x_pna"}, {"y_pna"}, {"sxx"}, {"syy"}}},
        {"WarpingResults", {{"j"}, {"cw"}, {"x_se"}, {"y_se"}}},
        {"CompositeResults", {{"area"}, {"cx"}, {"cy"}, {"e_ixx_c"}, {"e_iyy_c"}, {"e_ixy_c"}, {"phi_deg"}}},
        {"YieldMoments", {{"my_xx"}, {"my_yy"}, {"my_11"}, {"my_22"}}},
        {"PointStress", {{"x"}, {"y"}, {"sig_zz"}, {"sig_zxy"}, {"sig_vm"}}},
    };
    return table;
}

// Only kN and kNm rescale: N to kN by 1e-3, and N mm to kNm by 1e-6. Every other unit, MPa for
// example, keeps its value.
double scale_of(std::string_view unit) {
    if (unit == "kN") return 1e-3;
    if (unit == "kNm") return 1e-6;
    return 1.0;
}

std::string with_unit(std::string text, std::string_view unit) {
    // Appends one space and the unit.
    if (!unit.empty()) (text += ' ') += unit;
    return text;
}

// Six significant digits; a force or moment below a micronewton (round-off of a
// zero) and a negative zero show as 0.
std::string bare_number(double v, std::string_view unit) {
    // Example: 250000 N mm with unit "kNm" scales to 0.25 and prints "0.25".
    const double scale = scale_of(unit);
    v *= scale;
    // The check is on the scaled value. For kN, 1e-6 × 1e-3 kN is 1e-6 N; for kNm, it is 1e-6 N
    // mm. `v == 0.0` also matches -0.0, and the assignment drops the sign. Units that do not
    // rescale keep tiny values.
    if (v == 0.0 || (scale != 1.0 && std::fabs(v) < 1e-6 * scale)) v = 0.0;
    char buf[32];
    // `%.6g` keeps six significant digits; 1234567 prints as "1.23457e+06".
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

std::string number(double v, std::string_view unit) { return with_unit(bare_number(v, unit), unit); }

bool is_number(pyb::handle v) {
    // A Python bool is an int subclass, so it is excluded first. Objects that offer `__float__`
    // also count as numbers, unless they are sequences.
    return !PyBool_Check(v.ptr()) && (PyFloat_Check(v.ptr()) || PyLong_Check(v.ptr()) ||
                                      (PyObject_HasAttrString(v.ptr(), "__float__") && !PySequence_Check(v.ptr())));
}

bool is_scalar(pyb::handle v) {
    return v.is_none() || PyBool_Check(v.ptr()) || PyUnicode_Check(v.ptr()) || is_number(v);
}

// Example: "kN,kNm,kNm" gives three parts, ",1/mm,1/mm" gives "", "1/mm", "1/mm", and "" gives one
// empty part. With no comma left, `substr` takes the rest of the string.
std::vector<std::string_view> split_units(std::string_view units) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const auto comma = units.find(',', start);
        out.push_back(units.substr(start, comma - start));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

std::string show(pyb::handle v, std::string_view unit);

// A sequence: a tuple with a unit per item in full; numbers as their range (all of
// them when three or fewer); up to three scalars or pairs in full; anything else as
// its length and item type.
std::string show_sequence(pyb::handle v, std::string_view unit) {
    const auto items = pyb::reinterpret_borrow<pyb::sequence>(v);
    const std::size_t n = items.size();
    const auto units = split_units(unit);
    std::string out;
    // Joins `text(i)` for every index, separated by ", ".
    const auto each = [&](auto&& text) {
        for (std::size_t i = 0; i < n; ++i) out += (i ? ", " : "") + text(i);
    };
    // Per-item units apply only when their count equals the length. Example: `kEffort` with three
    // items shows "(1 kN, 2 kNm, 3 kNm)".
    if (units.size() > 1 && units.size() == n) {
        each([&](std::size_t i) { return show(items[i], units[i]); });
        return "(" + out + ")";
    }
    if (n == 0) return "[]";
    bool numbers = true, short_items = true;
    for (std::size_t i = 0; i < n; ++i) {
        numbers = numbers && is_number(items[i]);
        const bool pair = PyTuple_Check(items[i].ptr()) && PyTuple_GET_SIZE(items[i].ptr()) <= 2;
        short_items = short_items && (pair || is_scalar(items[i]));
    }
    // Example: [1000, 2000] with "kN" shows "[1, 2] kN", the unit written once after the bracket.
    if (numbers && n <= 3) {
        each([&](std::size_t i) { return bare_number(items[i].cast<double>(), unit); });
        return with_unit("[" + out + "]", unit);
    }
    if (numbers) {
        // Example: ten moments from 0 to 5e6 N mm with "kNm" show "[0 .. 5 kNm, 10 values]".
        // `fmin` and `fmax` skip a NaN operand.
        double lo = INFINITY, hi = -INFINITY;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = items[i].cast<double>();
            lo = std::fmin(lo, x);
            hi = std::fmax(hi, x);
        }
        return "[" + bare_number(lo, unit) + " .. " + number(hi, unit) + ", " + std::to_string(n) + " values]";
    }
    // Short items are scalars or tuples of at most two items. Up to three of them are shown in
    // full, and the brackets follow the kind of sequence.
    if (short_items && n <= 3) {
        each([&](std::size_t i) { return show(items[i], unit); });
        return PyTuple_Check(v.ptr()) ? "(" + out + ")" : "[" + out + "]";
    }
    // The summary counts the items and names the type of the first one, for example "[2 items]"
    // for tuples and "[5 EffortVerdict]" otherwise. Only tuples take a plural "s".
    const bool tuples = PyTuple_Check(items[0].ptr());
    const std::string kind = tuples ? "item" : pyb::str(pyb::type::handle_of(items[0]).attr("__name__")).cast<std::string>();
    return "[" + std::to_string(n) + " " + kind + (tuples && n != 1 ? "s" : "") + "]";
}

// Bool is tested before int because a Python bool is an int. Strings are quoted through their
// repr, and ints print exactly through `str`.
std::string show(pyb::handle v, std::string_view unit) {
    if (v.is_none()) return "None";
    if (PyBool_Check(v.ptr())) return v.ptr() == Py_True ? "True" : "False";
    if (PyUnicode_Check(v.ptr())) return pyb::repr(v).cast<std::string>();
    if (PyLong_Check(v.ptr())) return with_unit(pyb::str(v).cast<std::string>(), unit);
    if (is_number(v)) return number(v.cast<double>(), unit);
    if (PySequence_Check(v.ptr())) {
        // A NumPy array as a list of its numbers.
        if (pyb::hasattr(v, "tolist")) return show_sequence(v.attr("tolist")(), unit);
        return show_sequence(v, unit);
    }
    // Anything else, a nested record for example, falls back to its own repr.
    return pyb::repr(v).cast<std::string>();
}

std::string record_repr(pyb::handle self, const Record& record) {
    std::string out = std::string(record.cls) + "(";
    bool first = true;
    for (const auto& field : record.fields) {
        out += first ? "" : ", ";
        first = false;
        out += std::string(field.name) + "=" + show(self.attr(field.name), field.unit);
    }
    return out + ")";
}

}  // namespace

namespace varnok::py {

void add_record_reprs(pyb::module_& m) {
    for (const auto& record : records()) {
        // A name in the table that the module does not bind is skipped.
        if (!pyb::hasattr(m, record.cls)) continue;
        pyb::object cls = m.attr(record.cls);
        cls.attr("__repr__") = pyb::cpp_function(
            [&record](pyb::handle self) { return record_repr(self, record); }, pyb::name("__repr__"),
            pyb::is_method(cls), pyb::sibling(pyb::getattr(cls, "__repr__", pyb::none())));
    }
}

}  // namespace varnok::py
