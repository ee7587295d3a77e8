// ShearVerdict and PrincipalStressVerdict with the ConcreteSection methods that make
// them: shear, shear_prestressed, principal_tensile, principal_tensile_prestressed.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "bind_concrete_section.hpp"
#include "convert.hpp"
#include "core/rc/ec2/shear_check.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace rc = varnok::rc;
namespace ec2 = varnok::rc::ec2;

namespace {

// The arguments shared by shear and shear_prestressed after v_ed (and prestress),
// converted left to right; the side word is parsed after every conversion.
struct ShearArgs {
    // Holds everything that reaches ec2::shear_inner through its input argument; v_ed is set from
    // the caller's already converted value.
    ec2::ShearInput input;
    // Kept beside input rather than inside it, because run_shear places it in Ec2Params. The 1.15
    // matches the default in SHEAR_ARGS.
    double gamma_s = 1.15;
};

// v_ed arrives as a double, already converted by the caller, so errors are raised in Python
// argument order: v_ed, then prestress for the prestressed form, then these arguments from left to
// right.
ShearArgs shear_args(double v_ed, pyb::handle n_ed, pyb::handle asw_s, pyb::handle f_ywk,
                     pyb::handle alpha_deg, pyb::handle side, pyb::handle m_ed, pyb::handle alpha_l,
                     pyb::handle b_w, pyb::handle d, pyb::handle a_sl, pyb::handle z, pyb::handle gamma_s) {
    ShearArgs a;
    ec2::ShearInput& in = a.input;
    in.v_ed = v_ed;
    in.n_ed = to_f64(n_ed, "n_ed");
    in.asw_s = to_f64(asw_s, "asw_s");
    in.f_ywk = to_f64(f_ywk, "f_ywk");
    // Links at 0 or 180 degrees lie along the member and carry no shear.
    in.alpha_deg = range_arg(to_f64(alpha_deg, "alpha_deg"), "alpha_deg", 0.0, 180.0, true, true);
    const std::string word = to_str(side, "side");
    in.m_ed = to_f64(m_ed, "m_ed");
    in.alpha_l = to_f64(alpha_l, "alpha_l");
    // None leaves b_w or d empty, and the core then derives them from the section. Given values
    // must pass to_positive_f64, whereas a_sl and z below go through plain to_f64 with no sign
    // check here.
    in.b_w = optional_of(b_w, to_positive_f64, "b_w");
    in.d = optional_of(d, to_positive_f64, "d");
    in.a_sl = optional_of(a_sl, to_f64, "a_sl");
    in.z = optional_of(z, to_f64, "z");
    // gamma_s is converted, then checked positive, before the side word is parsed.
    a.gamma_s = positive_arg(to_f64(gamma_s, "gamma_s"), "gamma_s");
    const auto top = ec2::parse_shear_side(word);
    // An unknown side word raises with a message built from that word, after all other arguments
    // have converted.
    if (!top) raise_bare(ec2::unknown_shear_side_message(word));
    in.top = *top;
    return a;
}

// The prestressing force of an optional state (held by its PrestressArg).
double prestress_force(const PyConcreteSection& self, const rc::PrestressState* ps) {
    // A null state gives a force of 0. Plain shear therefore uses P = 0, so in the docstring's
    // sigma_cp = (P - n_ed) / A_c a tension n_ed alone makes sigma_cp negative.
    return ps ? ec2::effective_prestress(self.section, *ps) : 0.0;
}

// Ec2Params is default except for gamma_s. The state pointer is passed alongside its force, so the
// core gets the state itself as well as the resolved P.
ec2::ShearVerdict run_shear(const PyConcreteSection& self, const ShearArgs& a, const rc::PrestressState* ps) {
    ec2::Ec2Params params;
    params.gamma_s = a.gamma_s;
    return unwrap(ec2::shear_inner(self.section, params, a.input, prestress_force(self, ps), ps));
}

// The shared keyword list for shear and shear_prestressed. Its names and order must match the
// lambda parameters that follow v_ed (and prestress), since pybind11 binds them by position.
#define SHEAR_ARGS                                                                                          \
    pyb::arg("n_ed") = 0.0, pyb::arg("asw_s") = 0.0, pyb::arg("f_ywk") = 500.0, pyb::arg("alpha_deg") = 90.0, \
        pyb::arg("side") = "bottom", pyb::arg("m_ed") = 0.0, pyb::arg("alpha_l") = 1.0,                     \
        pyb::arg("b_w") = pyb::none(), pyb::arg("d") = pyb::none(), pyb::arg("a_sl") = pyb::none(),         \
        pyb::arg("z") = pyb::none(), pyb::arg("gamma_s") = 1.15

// Docstring of shear; shear_prestressed refers to it through "as `shear`" in its own text.
constexpr const char* kShearText =
    "EN 1992-1-1 cl. 6.2 transverse-shear check for the shear force `v_ed` (N, along y; its\n"
    "magnitude is checked), the axial force `n_ed` (tension positive) and the moment `m_ed`\n"
    "(its magnitude) at the section; sigma_cp = (P - n_ed) / A_c (EN 1992-1-1 6.2.2(1)) is\n"
    "negative in tension, which lowers V_Rd,c (to no less than 0), and at most 0.2 f_cd; a\n"
    "compression beyond the section's squash load raises VarnokError. `ok` is False when\n"
    "any check fails (the resistance `v_rd`, the strut or the tension chord): `governing`\n"
    "names the check that decided it. `side` is \"bottom\" (sagging) or \"top\" (hogging): the\n"
    "tension face. The geometry (`b_w`/`d`/`a_sl`/`z`) is derived from the section unless\n"
    "overridden: `a_sl` the bars on the tension side of the centroid (a bar at the centroid's\n"
    "depth, within 1e-9 h, lies on the axis of bending and counts on neither side), `d` from\n"
    "the opposite face to their centroid, `z = 0.9 d`, `b_w` the smallest width between the tension steel\n"
    "and the compression chord, over `z` (EN 1992-1-1 6.2.3(1)). Links: `asw_s`\n"
    "(mm^2/mm) of `f_ywk` at `alpha_deg` to the axis; cot theta from 2.5 down to the strut-\n"
    "crushing limit. With `asw_s = 0` this is the without-links `V_Rd,c` / links-required + sizing branch.";

}  // namespace

// Registers ShearVerdict, then attaches shear and shear_prestressed to ConcreteSection. governing
// is the only property that maps an enum to a word.
VARNOK_CLASS(ShearVerdict) {
    using V = ec2::ShearVerdict;
    pyb::class_<V>(m, "ShearVerdict", pyb::is_final(), "EN 1992-1-1 cl. 6.2 transverse-shear verdict.")
        .def_property_readonly("v_ed", [](const V& v) { return v.v_ed; })
        .def_property_readonly("v_rd_c", [](const V& v) { return v.v_rd_c; })
        .def_property_readonly("v_rd_c_cracked", [](const V& v) { return v.v_rd_c_cracked; })
        .def_property_readonly("v_rd_c_min", [](const V& v) { return v.v_rd_c_min; })
        .def_property_readonly("v_rd_c_uncracked", [](const V& v) { return v.v_rd_c_uncracked; })
        .def_property_readonly("k_size", [](const V& v) { return v.k_size; })
        .def_property_readonly("rho_l", [](const V& v) { return v.rho_l; })
        .def_property_readonly("sigma_cp", [](const V& v) { return v.sigma_cp; })
        .def_property_readonly("links_required", [](const V& v) { return v.links_required; })
        .def_property_readonly("cot_theta", [](const V& v) { return v.cot_theta; })
        .def_property_readonly("v_rd_s", [](const V& v) { return v.v_rd_s; })
        .def_property_readonly("v_rd_max", [](const V& v) { return v.v_rd_max; })
        .def_property_readonly("v_rd", [](const V& v) { return v.v_rd; })
        .def_property_readonly("asw_s_req", [](const V& v) { return v.asw_s_req; })
        .def_property_readonly("asw_s_min", [](const V& v) { return v.asw_s_min; })
        .def_property_readonly("strut_crushed", [](const V& v) { return v.strut_crushed; })
        .def_property_readonly("delta_f_td", [](const V& v) { return v.delta_f_td; })
        .def_property_readonly("f_td", [](const V& v) { return v.f_td; })
        .def_property_readonly("chord_capacity", [](const V& v) { return v.chord_capacity; })
        .def_property_readonly("b_w", [](const V& v) { return v.b_w; })
        .def_property_readonly("d", [](const V& v) { return v.d; })
        .def_property_readonly("a_sl", [](const V& v) { return v.a_sl; })
        .def_property_readonly("z", [](const V& v) { return v.z; })
        .def_property_readonly("ok", [](const V& v) { return v.ok; })
        .def_property_readonly(
            "governing", [](const V& v) { return std::string(ec2::shear_check_word(v.governing)); },
            "The check that decides `ok`: \"v_rd_c\" (the concrete carries V_Ed without links),\n"
            "\"v_rd_s\" (the links), \"v_rd_max\" (the strut) or \"chord\" (the tension chord,\n"
            "EN 1992-1-1 Eq 6.18). When `ok` is False it names the failed check, so a verdict\n"
            "failed on the chord while `v_rd` exceeds `v_ed` reads \"chord\"; when True, the\n"
            "check nearest its limit.");

    auto cls = concrete_section_class(m);
    cls.def(
        "shear",
        [](const PyConcreteSection& self, pyb::handle v_ed, pyb::handle n_ed, pyb::handle asw_s, pyb::handle f_ywk,
           pyb::handle alpha_deg, pyb::handle side, pyb::handle m_ed, pyb::handle alpha_l, pyb::handle b_w,
           pyb::handle d, pyb::handle a_sl, pyb::handle z, pyb::handle gamma_s) {
            SharedHold hold(self.flag);  // first: held for the whole call
            // v_ed is converted before shear_args, so its type error comes first, matching its
            // position as the first argument.
            const double v = to_f64(v_ed, "v_ed");
            const ShearArgs a =
                shear_args(v, n_ed, asw_s, f_ywk, alpha_deg, side, m_ed, alpha_l, b_w, d, a_sl, z, gamma_s);
            // nullptr selects the non-prestressed path: prestress_force returns 0 and no state is
            // passed to the core.
            return run_shear(self, a, nullptr);
        },
        pyb::arg("v_ed"), SHEAR_ARGS,
        doc("shear($self, v_ed, n_ed=0.0, asw_s=0.0, f_ywk=500.0, alpha_deg=90.0, side=\"bottom\", m_ed=0.0, "
            "alpha_l=1.0, b_w=None, d=None, a_sl=None, z=None, gamma_s=1.15)",
            kShearText)
            .c_str());
    cls.def(
        "shear_prestressed",
        [](const PyConcreteSection& self, pyb::handle v_ed, pyb::handle prestress, pyb::handle n_ed,
           pyb::handle asw_s, pyb::handle f_ywk, pyb::handle alpha_deg, pyb::handle side, pyb::handle m_ed,
           pyb::handle alpha_l, pyb::handle b_w, pyb::handle d, pyb::handle a_sl, pyb::handle z,
           pyb::handle gamma_s, pyb::handle reconciliation) {
            SharedHold hold(self.flag);
            const double v = to_f64(v_ed, "v_ed");
            const PrestressArg ps(prestress, self.section, "prestress", true);  // held from here on
            // Called after the prestress conversion, so error order follows the Python signature,
            // where prestress comes second.
            const ShearArgs a = shear_args(v, n_ed, asw_s, f_ywk, alpha_deg, side, m_ed, alpha_l, b_w,
                                           d, a_sl, z, gamma_s);
            reconciliation_arg(reconciliation);  // type-checked; no effect
            // ps lives until the lambda returns, so &ps.state() stays valid throughout run_shear.
            return run_shear(self, a, &ps.state());
        },
        pyb::arg("v_ed"), pyb::arg("prestress"), SHEAR_ARGS, pyb::arg("reconciliation") = pyb::none(),
        doc("shear_prestressed($self, v_ed, prestress, n_ed=0.0, asw_s=0.0, f_ywk=500.0, alpha_deg=90.0, "
            "side=\"bottom\", m_ed=0.0, alpha_l=1.0, b_w=None, d=None, a_sl=None, z=None, gamma_s=1.15, "
            "reconciliation=None)",
            "Prestressed transverse-shear check: as `shear`, adding the resolved effective prestress\n"
            "`P/A_c` to the precompression. The bonded tendons on the tension side add their spare\n"
            "design force `A_p (f_pd - sigma_p)` to the tension chord's `chord_capacity`.")
            .c_str());
    // Added once both shear methods are attached.
    add_value_protocols<V>(m.attr("ShearVerdict"));
}

// Registers PrincipalStressVerdict, then attaches principal_tensile and
// principal_tensile_prestressed to ConcreteSection.
VARNOK_CLASS(PrincipalStressVerdict) {
    using V = ec2::PrincipalStressVerdict;
    pyb::class_<V>(m, "PrincipalStressVerdict", pyb::is_final(),
                   "SLS / PSC principal-tensile-stress verdict (cl. 7.3 / EN 1992-2).\n\n"
                   "Stresses in MPa at the centroid: `tau` the shear stress, `sigma_cp` the mean "
                   "precompression\n(compression positive, never below 0), `sigma_1` the principal tensile "
                   "stress (tension positive)\nagainst `sigma_1_limit` = f_ctk,0.05 = 0.7 f_ctm; `ok` whether "
                   "it holds.")
        .def_property_readonly("tau", [](const V& v) { return v.tau; })
        .def_property_readonly("sigma_cp", [](const V& v) { return v.sigma_cp; })
        .def_property_readonly("sigma_1", [](const V& v) { return v.sigma_1; })
        .def_property_readonly("sigma_1_limit", [](const V& v) { return v.sigma_1_limit; })
        .def_property_readonly("ok", [](const V& v) { return v.ok; });

    auto cls = concrete_section_class(m);
    cls.def(
        "principal_tensile",
        [](const PyConcreteSection& self, pyb::handle v_ed, pyb::handle n_ed) {
            SharedHold hold(self.flag);
            const double v = to_f64(v_ed, "v_ed");
            const double n = to_f64(n_ed, "n_ed");
            // Plain form: the prestress force argument is fixed at 0.0, so only n_ed contributes
            // to the precompression.
            return unwrap(ec2::principal_tensile(self.section, v, n, 0.0));
        },
        pyb::arg("v_ed"), pyb::arg("n_ed") = 0.0,
        doc("principal_tensile($self, v_ed, n_ed=0.0)",
            "SLS / PSC principal-tensile-stress check at the centroid (cl. 7.3 / EN 1992-2):\n"
            "`sigma_1 = -sigma_cp/2 + sqrt((sigma_cp/2)^2 + tau^2) <= f_ctk,0.05`.")
            .c_str());
    cls.def(
        "principal_tensile_prestressed",
        [](const PyConcreteSection& self, pyb::handle v_ed, pyb::handle prestress, pyb::handle n_ed,
           pyb::handle reconciliation) {
            SharedHold hold(self.flag);
            const double v = to_f64(v_ed, "v_ed");
            // The required state is converted between v_ed and n_ed, matching the signature order.
            const PrestressArg ps(prestress, self.section, "prestress", true);
            const double n = to_f64(n_ed, "n_ed");
            reconciliation_arg(reconciliation);  // type-checked; no effect
            // A non-null pointer makes prestress_force return ec2::effective_prestress for this
            // section, which then replaces the 0.0 used by the plain form.
            return unwrap(ec2::principal_tensile(self.section, v, n, prestress_force(self, &ps.state())));
        },
        pyb::arg("v_ed"), pyb::arg("prestress"), pyb::arg("n_ed") = 0.0, pyb::arg("reconciliation") = pyb::none(),
        doc("principal_tensile_prestressed($self, v_ed, prestress, n_ed=0.0, reconciliation=None)",
            "Prestressed principal-tensile-stress check (adds the resolved effective prestress).")
            .c_str());
    // Added once both principal-stress methods are attached.
    add_value_protocols<V>(m.attr("PrincipalStressVerdict"));
}
