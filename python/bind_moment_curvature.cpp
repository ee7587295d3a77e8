// MomentCurvature and the ConcreteSection method that returns it.
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "bind_concrete_section.hpp"
#include "convert.hpp"
#include "core/rc/curvature.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace rc = varnok::rc;

namespace {

// Python holds this wrapper, not the core result, so the properties and moment_at read through its
// single field.
struct PyMomentCurvature {
    rc::MomentCurvature value;
};

// An empty marker becomes None; otherwise the pair becomes a (kappa, moment) tuple.
pyb::object optional_pair(const std::optional<std::pair<double, double>>& p) {
    if (!p) return pyb::none();
    return pyb::make_tuple(p->first, p->second);
}

}  // namespace

VARNOK_CLASS(MomentCurvature) {
    using R = PyMomentCurvature;
    // The curve arrays are copied into new numpy arrays on each property read, so changing a
    // returned array does not change the stored curve.
    pyb::class_<R>(m, "MomentCurvature", pyb::is_final(),
                   "Moment-curvature response.\n\n"
                   "Curvatures (1/mm) and moments (N mm, about the gross centroid) are magnitudes; `n` is "
                   "signed,\ncompression negative.")
        .def_property_readonly("kappa", [](const R& r) { return copy_to_numpy(r.value.kappa, {static_cast<pyb::ssize_t>(r.value.kappa.size())}); },
                               "Curvature of each point (1/mm), ascending from 0.")
        .def_property_readonly("moment", [](const R& r) { return copy_to_numpy(r.value.moment, {static_cast<pyb::ssize_t>(r.value.moment.size())}); },
                               "Moment magnitude of each point about the gross centroid (N mm).")
        .def_property_readonly("n", [](const R& r) { return r.value.n; }, "The axial force of the analysis (N).")
        .def_property_readonly("kappa_ult", [](const R& r) { return r.value.kappa_ult; },
                               "Curvature of the ultimate strain plane (1/mm).")
        .def_property_readonly("moment_ult", [](const R& r) { return r.value.moment_ult; },
                               "Ultimate moment magnitude about the gross centroid (N mm).")
        .def_property_readonly("cracking", [](const R& r) { return optional_pair(r.value.cracking); },
                               "Cracking marker `(kappa_cr, M_cr)` or `None` (gross-section `M_cr = f_ctm * W`).")
        .def_property_readonly("first_yield", [](const R& r) { return optional_pair(r.value.first_yield); },
                               "First-yield marker `(kappa_y, M_y)` or `None` (governing bar reaches `eps_yd`).")
        .def("moment_at",
             [](const R& r, pyb::handle kappa) {
                 const double k = to_f64(kappa, "kappa");
                 // Every comparison with NaN fails, which would read as "beyond the end".
                 if (std::isnan(k)) raise_bare("kappa must not be NaN");
                 // Interpolation and the out-of-range and empty cases are handled by the core
                 // moment_at.
                 return r.value.moment_at(k);
             },
             pyb::arg("kappa"),
             doc("moment_at($self, kappa)",
                 "The moment at curvature kappa, interpolated linearly: the first moment at or "
                 "below the first curvature, the last beyond the end, 0 for an empty curve.")
                 .c_str());

    // Adds moment_curvature to the ConcreteSection class registered elsewhere.
    concrete_section_class(m).def(
        "moment_curvature",
        [](const PyConcreteSection& self, pyb::handle theta, pyb::handle n, pyb::handle steps,
           pyb::handle prestress, pyb::handle reconciliation) {
            SharedHold hold(self.flag);  // first: held for the whole call
            // Theta and n are converted before steps, matching the order of the signature.
            const double t = to_finite_f64(theta, "theta");
            const double vn = to_finite_f64(n, "n");
            // The step count is unsigned and checked by count_arg with a lower bound of 2,
            // matching the documented minimum.
            const std::uint64_t k = count_arg(to_u64(steps, "steps"), "steps", 2);
            reconciliation_arg(reconciliation);  // type-checked; no effect
            // Unlike the losses methods, this PrestressArg is built without the extra flag, and
            // None is allowed: given() tells whether a state was passed.
            PrestressArg ps(prestress, self.section);
            auto r = interruptible([&] {
                // The prestressed solver is used only when a prestress state was passed; otherwise
                // the plain solver runs with the same step count, theta and n.
                return ps.given() ? rc::moment_curvature_prestressed(self.section, k, ps.state(), t, vn)
                                  : rc::moment_curvature(self.section, k, t, vn);
            });
            // The result is moved into the wrapper that the MomentCurvature class binds.
            return PyMomentCurvature{unwrap(std::move(r))};
        },
        pyb::arg("theta") = 0.0, pyb::arg("n") = 0.0, pyb::arg("steps") = 40,
        pyb::arg("prestress") = pyb::none(), pyb::arg("reconciliation") = pyb::none(),
        doc("moment_curvature($self, theta=0.0, n=0.0, steps=40, prestress=None, reconciliation=None)",
            "The moment-curvature response at axial force n and neutral-axis orientation theta: "
            "the curvature grows in `steps` equal steps (at least 2, at most 100000) up to that "
            "of the ultimate state, the axial force held at n; moments are taken about the "
            "gross centroid. The curve marks first yield and, without prestress, cracking of "
            "the gross section. `reconciliation` has no effect.")
            .c_str());
    // Looked up by name on the module, so this must run after the class_ above has been
    // registered.
    add_value_protocols<R>(m.attr("MomentCurvature"));
}

