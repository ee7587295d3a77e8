// Service checks of a concrete section under one service effort (EN 1992-1-1 7.2,
// 7.3): the stress limits per combination and the section-derived inputs of the
// direct crack width.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/rc/ec2/crack.hpp"
#include "core/rc/ec2/params.hpp"
#include "core/rc/effort.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/stress.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc::ec2 {

// Of stresses each held to its own limit, keeps (stress, limit) where the ratio is the
// worst so far (start `worst` below 0); among equal ratios the tighter limit, then the
// larger stress. A NaN ratio counts as infinitely bad.
inline void keep_nearest_limit(double stress, double limit, double& worst, double& kept_stress, double& kept_limit) {
    const double ratio = stress > 0.0 ? stress / limit : 0.0;
    if (ratio > worst || std::isnan(ratio) ||
        (ratio == worst && (limit < kept_limit || (limit == kept_limit && stress > kept_stress)))) {
        worst = std::isnan(ratio) ? std::numeric_limits<double>::infinity() : ratio;
        kept_stress = stress;
        kept_limit = limit;
    }
}

// A user-law card has no grade: its f_ck and f_ctm are 0, not strengths, so a limit
// drawn from them is undefined. `check` names the check, `limit` what it cannot form.
Status require_f_ck(const material::ConcreteMaterial& card, std::string_view check, std::string_view limit);
Status require_f_ctm(const material::ConcreteMaterial& card, std::string_view check, std::string_view limit);
// The same for every card that meets at a vertex of the outline or of a region, the
// points at which the stress checks read each concrete against its own grade.
Status require_f_ck_at_vertices(const ConcreteSection& section, std::string_view check, std::string_view limit);
Status require_f_ctm_at_vertices(const ConcreteSection& section, std::string_view check, std::string_view limit);
// The service stress limits of `sls_stress`.
Status require_sls_limits(const ConcreteSection& section, std::string_view check, std::string_view limit);

enum class SlsCombination : std::uint8_t { Characteristic = 0, Frequent = 1, QuasiPermanent = 2 };

// "characteristic", "char"; "frequent", "freq"; "quasi_permanent", "quasi-permanent",
// "qp" (ASCII case-folded).
std::optional<SlsCombination> parse_sls_combination(std::string_view word);
std::string unknown_sls_combination_message(std::string_view word);

// Compressions as positive magnitudes.
struct SlsStressVerdict {
    double sigma_c = 0.0;
    double sigma_c_limit = 0.0;
    double sigma_c_mean = 0.0;        // piles only
    double sigma_c_mean_limit = 0.0;  // +inf except for a pile
    double sigma_s = 0.0;             // largest bar tension
    double sigma_s_limit = 0.0;
    bool ok = false;
};

// The elastic service stresses (cracked: concrete without tension) against the
// limits of `combination`.
Result<SlsStressVerdict> sls_stress(const ConcreteSection& section, const Ec2Params& params,
                                    const EffortTriple& effort, SlsCombination combination, bool cracked);

// The same with the tendons of `state` carrying their prestress, concrete at E_cm.
Result<SlsStressVerdict> sls_stress_prestressed(const ConcreteSection& section, const Ec2Params& params,
                                                const EffortTriple& effort, SlsCombination combination,
                                                bool cracked, const PrestressState& state);

// The limits of `combination` against a solved service stress state.
SlsStressVerdict sls_verdict(const ConcreteSection& section, const Ec2Params& params, const StressState& state,
                             SlsCombination combination);

// Everything the direct crack width takes from the section under a service effort.
struct CrackGeometry {
    double sigma_s = 0.0;    // largest stress of the tension bars within A_c,eff (cracked section)
    double a_c_eff = 0.0;    // 7.3.2(3) along the face
    double rho_p_eff = 0.0;  // A_s / A_c,eff
    double h_c_ef = 0.0;
    double cover = 0.0;      // clear cover to the face's nearest bar
    double phi_eq = 0.0;     // Eq 7.12
    double a_s = 0.0;        // the tension bars within A_c,eff (half of one on the mid-line of a tie)
    double d = 0.0;
    double alpha_e = 0.0;    // E_s / E_cm
    double f_ct_eff = 0.0;   // f_ctm
    double e_s = 0.0;
    double eps_1 = 0.0;      // greater and lesser strains at the section's boundaries, 7.3.4(3)
    double eps_2 = 0.0;
};

// The strips a crack width is read on; none when no reinforcement is in tension. Bent
// (some of the section compressed), one strip along the face the internal lever arm
// points to; d at the resultant of the tension bars' forces, so a bar on the neutral axis
// does not move it, and A_s the tension bars within the strip. All in tension, one strip
// per face of the outline's hull that has tension bars near it (Figure 7.1(c)), d at
// theirs. Where the tension bars lie on one line and the compressed concrete carries
// nothing, the plane's rotation about the line, left undetermined, is dropped. A bar on a
// strip's edge or on the neutral axis within it gives a strip for each way it can be read. Depths
// are measured across the face, so a section turned, mirrored or moved with its effort
// gives the same strips. An error when a strip's bars lie on or beyond its face.
Result<std::vector<CrackGeometry>> crack_geometry(const ConcreteSection& section, const EffortTriple& effort);

// Eq 7.8-7.11 on each strip, the widest reported; no strip is no crack (all zero). `k.k2`
// is the bending value; where the whole section is in tension k2 follows Eq 7.13.
CrackWidth crack_width_of(const std::vector<CrackGeometry>& faces, const CrackCoefficients& k, double kt,
                          double w_max);

}  // namespace varnok::rc::ec2
