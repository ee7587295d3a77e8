// TimeDependent (creep and shrinkage of one concrete) and the relaxation loss function.
#include <pybind11/pybind11.h>

#include <string>

#include "convert.hpp"
#include "core/format.hpp"
#include "core/rc/time.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace rt = varnok::rc::time;
using rt::TimeDependent;

namespace {

// The model from converted numbers and the two words; the words are converted after the
// numbers and parsed last.
TimeDependent model_of(double f_ck, double rh, double h0, pyb::handle cement, pyb::handle silica) {
    positive_arg(f_ck, "f_ck");
    // Above 100 % the drying terms change sign: a shrinkage that lengthens.
    range_arg(rh, "rh", 0.0, 100.0);
    positive_arg(h0, "h0");
    // Both words are turned into strings before either is parsed, so a non-string `silica` is
    // refused even when `cement` names no known class.
    const std::string cement_w = to_str(cement, "cement");
    const std::string silica_w = to_str(silica, "silica");
    // The model starts default-constructed and gets its cement and silica fields only after each
    // word parses, so no partly parsed model is ever returned.
    TimeDependent td;
    td.f_ck = f_ck;
    td.rh = rh;
    td.h0 = h0;
    // An empty result means the word matched no cement class. The dereference on the next line
    // relies on raise_bare leaving the function in that case; the same holds for the silica parse
    // below.
    const auto c = rt::parse_cement(cement_w);
    if (!c) raise_bare(rt::unknown_cement_message(cement_w));
    td.cement = *c;
    const auto s = rt::parse_silica(silica_w);
    if (!s) raise_bare(rt::unknown_silica_message(silica_w));
    td.silica = *s;
    return td;
}

// The ages after conversion, refused with the engine's message naming the argument.
void check_ages(double t, const char* start_name, double start, bool ordered) {
    // age_error returns a message only when the ages are refused, and start_name lets that message
    // name `t0` or `ts`. With `ordered` true, `t` must not come before `start`. Shrinkage passes
    // false because an age before `ts` is allowed there and gives the autogenous part alone.
    if (auto e = rt::age_error(t, start_name, start, ordered)) raise_bare(*e);
}

}  // namespace

// pyb::is_final() stops Python code from subclassing the type. The properties expose only `h0`;
// the other inputs are held in the model but not read back.
VARNOK_CLASS(TimeDependent) {
    pyb::class_<TimeDependent>(
        m, "TimeDependent", pyb::is_final(),
        doc("TimeDependent(f_ck, rh=70.0, h0=200.0, cement=\"N\", silica=\"normal\")",
            "EN 1992 time-dependent model (creep / shrinkage / effective modulus).\n\n"
            "`f_ck` the grade (MPa) and `h0` the notional size 2 A_c / u (mm), both positive; `rh` the\n"
            "relative humidity, in [0, 100] %.\n"
            "`cement` is the EN 1992-1-1 3.1.2(6) class: \"S\" slow, \"N\" normal or \"R\" rapid hardening.\n"
            "`silica` selects the model: \"normal\" the EN 1992-1-1 Annex B creep and 3.1.4 shrinkage;\n"
            "\"with\" (or \"avec\", \"sfc\", \"silica\", \"with_silica_fume\") or \"without\" (or \"sans\",\n"
            "\"without_silica_fume\") the high-strength concrete model with or without silica fume.")
            .c_str())
        .def(pyb::init([](pyb::handle f_ck, pyb::handle rh, pyb::handle h0, pyb::handle cement,
                          pyb::handle silica) {
                 // Each conversion goes into its own named local because C++ leaves the order of
                 // argument evaluation unspecified. This fixes the order f_ck, rh, h0, so the
                 // first bad argument in that order is the one reported.
                 const double fck = to_f64(f_ck, "f_ck");
                 const double r = to_f64(rh, "rh");
                 // All three numbers are converted before model_of checks any range. So a
                 // non-numeric `h0` is reported ahead of a negative `f_ck`, and the words come
                 // last.
                 return model_of(fck, r, to_f64(h0, "h0"), cement, silica);
             }),
             pyb::arg("f_ck"), pyb::arg("rh") = 70.0, pyb::arg("h0") = 200.0, pyb::arg("cement") = "N",
             pyb::arg("silica") = "normal")
        .def_static(
            "from_mean_radius",
            [](pyb::handle f_ck, pyb::handle rh, pyb::handle rayon_moyen, pyb::handle cement,
               pyb::handle silica) {
                const double fck = to_f64(f_ck, "f_ck");
                const double r = to_f64(rh, "rh");
                // Only the notional size differs from the constructor: rayon_moyen = 100 mm gives
                // h0 = 200 mm, the constructor's default. A refusal from model_of names `h0`, not
                // `rayon_moyen`.
                return model_of(fck, r, 2.0 * to_f64(rayon_moyen, "rayon_moyen"), cement, silica);
            },
            pyb::arg("f_ck"), pyb::arg("rh"), pyb::arg("rayon_moyen"), pyb::arg("cement") = "N",
            pyb::arg("silica") = "normal",
            doc("from_mean_radius(f_ck, rh, rayon_moyen, cement=\"N\", silica=\"normal\")",
                "The model with the notional size `h0 = 2 rayon_moyen` (mm), `rayon_moyen` being the mean "
                "radius\nA_c / u. Other arguments as the constructor.")
                .c_str())
        .def_static(
            "from_area_perimeter",
            [](pyb::handle f_ck, pyb::handle rh, pyb::handle area, pyb::handle perimeter, pyb::handle cement,
               pyb::handle silica) {
                const double fck = to_f64(f_ck, "f_ck");
                const double r = to_f64(rh, "rh");
                const double a = to_f64(area, "area");
                const double u = to_f64(perimeter, "perimeter");
                // Area and perimeter are converted in this order, and the quotient is checked only
                // inside model_of, under the name `h0`. Example: a 300 x 500 mm section drying on
                // its whole 1600 mm perimeter has a = 150000 mm², so h0 = 2 * 150000 / 1600 =
                // 187.5 mm.
                return model_of(fck, r, 2.0 * a / u, cement, silica);
            },
            pyb::arg("f_ck"), pyb::arg("rh"), pyb::arg("area"), pyb::arg("perimeter"), pyb::arg("cement") = "N",
            pyb::arg("silica") = "normal",
            doc("from_area_perimeter(f_ck, rh, area, perimeter, cement=\"N\", silica=\"normal\")",
                "The model with the notional size `h0 = 2 area / perimeter` (mm), the perimeter being the "
                "part exposed to drying. `area` in mm², `perimeter` in mm; other arguments as the "
                "constructor.")
                .c_str())
        .def(
            "creep_coefficient",
            [](const TimeDependent& td, pyb::handle t, pyb::handle t0) {
                // Both ages are converted before they are checked together, so a non-numeric `t0`
                // is reported before an age order that would be refused.
                const double tt = to_f64(t, "t");
                const double start = to_f64(t0, "t0");
                check_ages(tt, "t0", start, true);
                return TimeDependent::creep_coefficient(td, tt, start);
            },
            pyb::arg("t"), pyb::arg("t0"),
            doc("creep_coefficient($self, t, t0)",
                "Creep coefficient `phi(t, t0)` at age `t` of a load applied at age `t0` (days); 0 for "
                "`t = t0`,\nthe notional coefficient `phi_0` (EN 1992-1-1 B.2) for `t = inf`. Ages are not "
                "negative, `t0`\nis finite and `t` is not before `t0`.")
                .c_str())
        .def(
            "shrinkage",
            [](const TimeDependent& td, pyb::handle t, pyb::handle ts) {
                const double tt = to_f64(t, "t");
                const double start = to_f64(ts, "ts");
                // `ordered` is false here, so `t < ts` passes the check and reaches the engine.
                check_ages(tt, "ts", start, false);
                return TimeDependent::shrinkage(td, tt, start);
            },
            pyb::arg("t"), pyb::arg("ts"),
            doc("shrinkage($self, t, ts)",
                "Total shrinkage strain `eps_cs(t, ts)` (autogenous plus drying from age `ts`, days), "
                "positive for a shortening;\nthe autogenous part alone before `ts`, the final value "
                "`eps_cs,inf` for `t = inf`. Ages are not\nnegative and `ts` is finite.")
                .c_str())
        .def(
            "e_c_eff",
            [](const TimeDependent& td, pyb::handle e_cm, pyb::handle t, pyb::handle t0, pyb::handle chi) {
                const double e = to_f64(e_cm, "e_cm");
                const double tt = to_f64(t, "t");
                const double t00 = to_f64(t0, "t0");
                const double c = to_f64(chi, "chi");
                check_ages(tt, "t0", t00, true);
                // phi is taken from the same engine call that creep_coefficient exposes, and the
                // modulus is divided by 1 + chi phi. Example: e_cm = 33000 MPa, phi = 2.0, chi =
                // 0.8 gives 33000 / 2.6 ≈ 12692 MPa; with chi = 1 it gives 11000 MPa.
                return e / (1.0 + c * TimeDependent::creep_coefficient(td, tt, t00));
            },
            pyb::arg("e_cm"), pyb::arg("t"), pyb::arg("t0"), pyb::arg("chi") = 1.0,
            doc("e_c_eff($self, e_cm, t, t0, chi=1.0)",
                "Effective modulus `e_cm / (1 + chi phi(t, t0))` (MPa), `chi` the ageing coefficient; the "
                "ages as for\n`creep_coefficient`.")
                .c_str())
        .def_property_readonly("h0", [](const TimeDependent& td) { return td.h0; });
}

VARNOK_FUNCTION(relaxation_loss) {
    m.def(
        "relaxation_loss",
        [](pyb::handle cls, pyb::handle sigma_pi, pyb::handle f_pk, pyb::handle t_hours) {
            // The class word is converted first but parsed only after the numeric checks. So a bad
            // stress or duration is reported before an unknown class name.
            const std::string word = to_str(cls, "class");
            const double s = to_finite_f64(sigma_pi, "sigma_pi");
            const double f = to_finite_f64(f_pk, "f_pk");
            // The guard that follows compares the stresses only when f_pk is positive. With f_pk =
            // 0 any sigma_pi passes on to the engine. With f_pk = 1860 MPa, sigma_pi = 1900 MPa is
            // refused and 1395 MPa passes.
            const double t = to_non_negative_f64(t_hours, "t_hours");
            // EN 1992-1-1 Eq 3.28-3.30 hold for mu = sigma_pi / f_pk up to 1.
            if (f > 0.0 && s > f)
                raise_bare(varnok::fmt::format("sigma_pi must not exceed f_pk ({}), got {}", f, s));
            const auto c = rt::parse_relaxation_class(word);
            if (!c) raise_bare(rt::unknown_relaxation_message(word));
            // The parsed class, both stresses and the duration go to the engine unchanged. The
            // returned loss is in MPa.
            return rt::relaxation_loss(*c, s, f, t);
        },
        pyb::arg("class"), pyb::arg("sigma_pi"), pyb::arg("f_pk"), pyb::arg("t_hours"),
        doc("relaxation_loss(class_, /, sigma_pi, f_pk, t_hours)",
            "EN 1992-1-1 3.3.2 relaxation loss (MPa) of a tendon tensioned to `sigma_pi` after `t_hours`\n"
            "hours (capped at 500000 h): `class` is \"1\", \"2\" or \"3\" (or \"class1\" ...), each with its\n"
            "default `rho_1000`; 0 when `sigma_pi <= 0` or `f_pk <= 0`. `t_hours` must not be negative,\n"
            "nor `sigma_pi` exceed `f_pk`.\n\n"
            "Classes (EN 1992-1-1 3.3.2(4)): \"1\" wires or strands of ordinary relaxation, \"2\" wires or\n"
            "strands of low relaxation, \"3\" hot rolled and processed bars. Stresses in MPa.")
            .c_str());
}
