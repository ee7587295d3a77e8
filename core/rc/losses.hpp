// Time-dependent losses of prestress of a section (EN 1992-1-1 Eq 5.46: creep,
// shrinkage and relaxation, each eased by the concrete under all the tendons' losses),
// the elastic shortening of Eq 5.44/5.45, and the prestress states of successive ages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/rc/effort.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/section.hpp"
#include "core/rc/time.hpp"

namespace varnok::rc::losses {

enum class Tensioning : std::uint8_t { Pretension = 0, PostTension = 1 };

// Lower-cased: "pre", "pretension", "pretensioning"; "post", "posttension",
// "post_tension", "posttensioning".
std::optional<Tensioning> parse_tensioning(std::string_view word);
std::string unknown_tensioning_message(std::string_view word);

// Stress losses (MPa), positive when they reduce the prestress.
struct PrestressLosses {
    double elastic_shortening = 0.0;  // concrete stress at the tendon under the prestress alone x E_p / E_cm
    double creep = 0.0;
    double shrinkage = 0.0;
    double relaxation = 0.0;
    double total = 0.0;  // creep + shrinkage + relaxation

    // Eq 5.45 (pretension, j = 1) or the Eq 5.44 mean over n tendons tensioned one
    // after the other: (n - 1) / (2 n).
    double elastic_shortening_for(Tensioning tensioning, std::uint64_t n_tendons) const;
    double total_with_elastic_shortening(Tensioning tensioning, std::uint64_t n_tendons) const;
};

struct PhaseState {
    PrestressState state;
    double age = 0.0;  // days
};

// Ages in days: t the age considered, t0 at loading, ts at the start of drying.
// `sustained` the quasi-permanent action (N, Sx, Sy) besides the prestress.
Result<std::vector<PrestressLosses>> prestress_losses_per_tendon(const ConcreteSection& section,
                                                                 const PrestressState& state,
                                                                 const time::TimeDependent& model,
                                                                 time::RelaxationClass relaxation,
                                                                 const EffortTriple& sustained, double t, double t0,
                                                                 double ts);

// The losses of the tendon with the largest initial tension (the later one on a tie).
Result<PrestressLosses> prestress_losses(const ConcreteSection& section, const PrestressState& state,
                                         const time::TimeDependent& model, time::RelaxationClass relaxation,
                                         const EffortTriple& sustained, double t, double t0, double ts);

// The state with every tendon's tension reduced by its total loss (never below 0).
Result<PrestressState> after_losses(const ConcreteSection& section, const PrestressState& state,
                                    const time::TimeDependent& model, time::RelaxationClass relaxation,
                                    const EffortTriple& sustained, double t, double t0, double ts);

// The most ages one phase sequence takes: each age costs two elastic analyses and a
// state, so a count far beyond any construction schedule is refused before any work.
inline constexpr std::uint64_t kMaxPhaseAges = 100000;
Status check_phase_ages(std::uint64_t count);

// after_losses at each age, each from the given state (the phases are not cumulative);
// polls for cancellation between ages.
Result<std::vector<PhaseState>> phase_sequence(const ConcreteSection& section, const PrestressState& state,
                                               const time::TimeDependent& model, time::RelaxationClass relaxation,
                                               const EffortTriple& sustained, std::span<const double> ages,
                                               double t0, double ts);

}  // namespace varnok::rc::losses
