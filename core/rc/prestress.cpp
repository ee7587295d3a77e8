/*
 * Holds the tendon tensions of one analysis and turns them into prestrains on each strand's
 * characteristic law for the section integrator. It also gives the tendon forces at zero strain
 * and the service concrete modulus. resolve pairs state entries with the section's tendons by
 * index and fills in tendons that have none. characteristic_strand yields the card that both
 * tension_limit and the prestrain conversion read.
 */
#include "core/rc/prestress.hpp"

#include <algorithm>
#include <cmath>


namespace varnok::rc {

PrestressState PrestressState::uniform(std::size_t n_tendons, double tension, double rho) {
    PrestressState s;
    // xi_1 stays absent, which resolve reads as 1.
    s.entries.assign(n_tendons, PrestressEntry{tension, rho});
    return s;
}

PrestressState PrestressState::scaled(double r) const {
    PrestressState s = *this;
    for (auto& e : s.entries) e.tension *= r;
    return s;
}

std::pair<PrestressState, PrestressState> PrestressState::dispersion_bounds(double r_sup, double r_inf) const {
    return {scaled(r_sup), scaled(r_inf)};
}

material::StrandMaterial characteristic_strand(const material::StrandMaterial& strand) {
    material::StrandMaterial c = strand;
    // The design factor becomes 1 and the ultimate cap is dropped before refresh, so the card read
    // afterwards is the characteristic law.
    c.gamma_p = 1.0;
    c.uls_perfect_stress.reset();
    c.refresh();
    return c;
}

double tension_limit(const material::StrandMaterial& strand) {
    const material::StrandMaterial c = characteristic_strand(strand);
    switch (c.law) {
        case material::StrandLaw::HorizontalTop: return std::min(c.sigma_cap, c.f_pk);
        // With a zero slope the limit falls back to f_pd, which on this card already has gamma_p
        // 1.
        case material::StrandLaw::InclinedTop: return std::min(c.slope > 0.0 ? c.k * c.f_pd : c.f_pd, c.f_pk);
        case material::StrandLaw::Nonlinear: break;
    }
    return c.f_pk;
}

namespace {

// The strain at which the characteristic law carries `tension`: its elastic branch
// for the usual stresses, where the law still rises beyond it, and the elastic line
// past a horizontal top, which gives no one strain.
double prestrain_of(const material::StrandMaterial& strand, double tension) {
    const material::StrandMaterial c = characteristic_strand(strand);
    const double m = std::abs(tension);
    // Resolved on the magnitude, then the sign is restored. Example: 1000 MPa over a horizontal
    // top with e_p 195000 gives about 0.00513.
    return std::copysign(c.law == material::StrandLaw::HorizontalTop ? m / c.e_p : c.strain_at(m), tension);
}

}  // namespace

std::vector<ResolvedTendon> resolve(const ConcreteSection& section, const PrestressState& state) {
    const double xi = state.xi_1.value_or(1.0);
    std::vector<ResolvedTendon> out;
    out.reserve(section.tendons.size());
    for (std::size_t i = 0; i < section.tendons.size(); ++i) {
        const Tendon& t = section.tendons[i];
        double tension = 0.0;
        double rho = t.bond == TendonBond::Bonded ? 1.0 : 0.0;
        if (i < state.entries.size()) {
            tension = state.entries[i].tension;
            rho = state.entries[i].rho;
        }
        out.push_back(ResolvedTendon{prestrain_of(t.strand, tension), rho, xi, tension});
    }
    return out;
}

std::tuple<double, double, double> isostatic_action(const ConcreteSection& section,
                                                    std::span<const ResolvedTendon> resolved) {
    double n = 0.0, mx = 0.0, my = 0.0;
    const std::size_t count = std::min(section.tendons.size(), resolved.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Tendon& t = section.tendons[i];
        const double f = resolved[i].tension * t.area * t.normal_cosine();
        n += f;
        mx += f * t.y;
        my += f * t.x;
    }
    return {n, mx, my};
}

double Reconciliation::modulus(double e_cm, double phi) const {
    // Example: E_cm 35000, phi 2, pond 0.25 gives 0.75 x 11667 + 0.25 x 35000 = 17500. Otherwise,
    // Instantane keeps 35000 and Identique gives 11667.
    if (method == Method::WeightedLaw) return (1.0 - pond) * e_cm / (1.0 + phi) + pond * e_cm;
    return variant == Variant::Instantane ? e_cm : e_cm / (1.0 + phi);
}

}  // namespace varnok::rc
