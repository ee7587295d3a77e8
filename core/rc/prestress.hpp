// The per-analysis prestress state of a section's tendons, its resolution into
// prestrains for the integrator, and the choice of long-term concrete modulus for
// the service analyses of a prestressed section.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "core/rc/effort.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc {

struct PrestressEntry {
    // Effective tendon stress (MPa).
    double tension = 0.0;
    // The share of the section's strain change that the tendon follows.
    double rho = 0.0;
};

struct PrestressState {
    // The section-wide weight on the tendon overstress; absent means 1.
    std::optional<double> xi_1;
    // Entry i belongs to tendon i of the section it is resolved against.
    std::vector<PrestressEntry> entries;

    static PrestressState uniform(std::size_t n_tendons, double tension, double rho);
    // Every tension times `r`; rho and xi_1 kept.
    PrestressState scaled(double r) const;
    // (sup, inf): the tensions times r_sup and r_inf (EN 1992-1-1 5.10.9).
    std::pair<PrestressState, PrestressState> dispersion_bounds(double r_sup, double r_inf) const;
};

struct ResolvedTendon {
    double prestrain = 0.0;
    double rho = 0.0;
    double xi_1 = 1.0;
    // The stress at zero section strain; `prestrain` is its strain on the characteristic law.
    double tension = 0.0;
};

// The strand's characteristic law (gamma_p = 1, no ultimate cap): what the service
// analyses and the losses read a tendon through.
material::StrandMaterial characteristic_strand(const material::StrandMaterial& strand);

// The largest tension the characteristic law of `strand` carries at one strain, so
// the largest a prestress state may give its tendon: f_p0.1k under a horizontal top,
// up to k f_p0.1k along an inclined one, never above f_pk.
double tension_limit(const material::StrandMaterial& strand);

// One record per tendon of the section, in tendon order. A tendon without an entry
// has no tension and follows the section fully when bonded, not at all when not.
// A tension is resolved with the characteristic law: on its elastic branch,
// prestrain = sigma / E_p, for jacking and effective stresses (EN 1992-1-1 5.10.2.1,
// 5.10.3(2)); the design law's f_pd is a resistance, not a cap on a given tension.
std::vector<ResolvedTendon> resolve(const ConcreteSection& section, const PrestressState& state);

// The tendon forces at zero section strain, F = sigma A_p cos, in the Python order
// (n, m_x, m_y) = (sum F, sum F y, sum F x); tension positive.
std::tuple<double, double, double> isostatic_action(const ConcreteSection& section,
                                                    std::span<const ResolvedTendon> resolved);

// How the service analyses of a prestressed section reconcile the short- and
// long-term concrete moduli.
struct Reconciliation {
    enum class Method : std::uint8_t { WeightedLaw = 0, ReturnToZero = 1 };
    enum class Variant : std::uint8_t { Instantane = 0, Identique = 1 };
    Method method = Method::ReturnToZero;
    Variant variant = Variant::Identique;
    // The short-term fraction of the weighted law.
    double pond = 0.25;

    // The service modulus for creep coefficient phi.
    double modulus(double e_cm, double phi) const;
};

}  // namespace varnok::rc
