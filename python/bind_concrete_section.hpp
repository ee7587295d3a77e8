// The Python ConcreteSection and PrestressState wrappers, their borrow flags and
// the argument helpers that every concrete analysis binding shares.
//
// Adding methods to ConcreteSection from another bind file: register them from the
// VARNOK_CLASS function of a class that comes after "ConcreteSection" in the module
// order (python/module.cpp, kClasses), where the class object already exists:
//
//     VARNOK_CLASS(UltimateResult) {
//         pyb::class_<PyUltimateResult>(m, "UltimateResult", ...)...;
//         concrete_section_class(m).def("ultimate_bending",
//             [](const PyConcreteSection& self, pyb::handle theta, ..., pyb::handle prestress) {
//                 SharedHold hold(self.flag);                  // first: held for the whole call
//                 const double t = to_f64(theta, "theta");
//                 PrestressArg ps(prestress, self.section);    // shared hold on the state too
//                 auto r = unwrap(without_gil([&] { return engine(self.section, ps.resolved(), t); }));
//                 return PyUltimateResult{std::move(r)};
//             }, pyb::arg("theta") = 0.0, ..., doc("ultimate_bending($self, theta=0.0, ...)", "...").c_str());
//     }
//
// A method that changes the section takes `ExclusiveHold hold(self.flag)` instead.
// Holds are scoped objects: keep them alive across any without_gil section.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <span>
#include <vector>

#include "borrow.hpp"
#include "core/rc/frame.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/section.hpp"

namespace varnok::py {

namespace pyb = pybind11;

struct PyConcreteSection {
    rc::ConcreteSection section;
    mutable BorrowFlag flag;
    // The bars' and tendons' area as of these counts, so that bars added one by one are
    // checked against the room left without summing them all each time.
    struct SteelTally {
        std::size_t bars = 0, tendons = 0;
        double area = 0.0;
    } steel;

    explicit PyConcreteSection(rc::ConcreteSection s) : section(std::move(s)) {}
};

struct PyPrestressState {
    rc::PrestressState state;
    mutable BorrowFlag flag;

    explicit PyPrestressState(rc::PrestressState s) : state(std::move(s)) {}
};

struct PyReconciliation {
    rc::Reconciliation r;
};

// One UserWarning when `frame` is a principal frame ("brut" or "geometrique") of
// `section` that a hair's change of the drawing can turn by a finite angle (near
// isotropy or near the 45-degree fold), naming the drawing's frame as the way out.
void warn_unsteady_frame(const rc::EffortFrame& frame, const rc::ConcreteSection& section);

// The registered ConcreteSection class, for adding methods from other bind files.
pyb::class_<PyConcreteSection> concrete_section_class(pyb::module_& m);

// A `prestress` argument (None or a PrestressState; a PrestressState only when
// `required`), held shared for the life of this object, its tensions, rho and xi_1
// checked finite and resolved against `section`. TypeError naming `name` for any
// other type.
class PrestressArg {
public:
    PrestressArg(pyb::handle prestress, const rc::ConcreteSection& section, const char* name = "prestress",
                 bool required = false);

    bool given() const noexcept { return state_ != nullptr; }
    // The held state (given() only).
    const rc::PrestressState& state() const { return state_->state; }
    // One record per tendon; empty when no state was given.
    std::span<const rc::ResolvedTendon> resolved() const noexcept { return resolved_; }

private:
    const PyPrestressState* state_ = nullptr;
    std::optional<SharedHold> hold_;
    std::vector<rc::ResolvedTendon> resolved_;
};

// A required PrestressState; TypeError naming `name` for any other type.
const PyPrestressState& prestress_state_arg(pyb::handle obj, const char* name = "prestress");

// None or a Reconciliation; TypeError naming `name` for any other type.
std::optional<rc::Reconciliation> reconciliation_arg(pyb::handle obj, const char* name = "reconciliation");

// A creep coefficient `phi`: finite and not negative (at -1 the long-term modulus is
// infinite, below it negative).
double creep_phi_arg(pyb::handle phi, const char* name = "phi");

// The Python effort (n, m_x, m_y), each finite, in the engine order (N, Sx, Sy).
rc::EffortTriple effort_args(pyb::handle n, pyb::handle m_x, pyb::handle m_y);

}  // namespace varnok::py
