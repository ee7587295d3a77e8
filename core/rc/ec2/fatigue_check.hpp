// Checks of a reinforced or prestressed section beyond the stress limits: the
// simplified fatigue check, the cover-zone tensile check of prestressed members
// (EN 1992-2) and the brittle-failure check of a prestressed section.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/rc/effort.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc::ec2 {

enum class FatigueDirection : std::uint8_t { Compression = 0, Traction = 1, Both = 2 };

// "compression", "compr", "c"; "traction", "tension", "t"; "tous", "both", "all"
// (ASCII case-folded).
std::optional<FatigueDirection> parse_fatigue_direction(std::string_view word);
std::string unknown_fatigue_direction_message(std::string_view word);

struct FatigueVerdict {
    double sigma_p = 0.0;  // largest |tendon stress|
    double sigma_p_limit = 0.0;
    double sigma_c = 0.0;  // the concrete compression nearest its grade's limit
    double sigma_c_limit = 0.0;
    double sigma_ct = 0.0;  // the concrete tension nearest its grade's limit
    double sigma_ct_limit = 0.0;
    double sigma_s = 0.0;  // largest |bar stress|
    double sigma_s_limit = 0.0;
    bool ok = false;
};

// Elastic stresses under `effort` (with `prestress` when given, at the service
// modulus of `reconciliation` and `phi`) against the caps: tendons 0.8 f_pk or their
// card's limit, concrete 0.6 f_ck in compression and `f_ct_limit` (default 0.7 f_ctm)
// in tension as `direction` asks, bars the card's fatigue cap. The uncracked section
// gives the concrete tension, and every other stress while its tension stays within
// f_ctm; past that the bars, tendons and compressed concrete are read on the cracked
// section.
Result<FatigueVerdict> fatigue(const ConcreteSection& section, const EffortTriple& effort,
                               const PrestressState* prestress, const Reconciliation& reconciliation,
                               FatigueDirection direction, double phi, std::optional<double> f_ct_limit);

struct CoverZoneVerdict {
    double sigma_t_zone = 0.0;     // largest stress within 100 mm of a tendon
    double f_tlim_ze = 0.0;
    double sigma_t_outside = 0.0;  // largest stress elsewhere
    double f_tlim_hze = 0.0;
    bool ok = false;
};

// The concrete stress sampled along the contour (at most 25 mm apart), at every
// tendon and 100 mm from it up the strain gradient.
Result<CoverZoneVerdict> cover_zone(const ConcreteSection& section, const EffortTriple& effort,
                                    const PrestressState& prestress, const Reconciliation& reconciliation,
                                    double phi, double f_tlim_ze, double f_tlim_hze);

struct BrittleFailureVerdict {
    double m_cr = 0.0;      // cracking moment with the precompression
    double m_rd = 0.0;      // ultimate moment with the prestress
    double sigma_cp = 0.0;  // precompression at the bottom fibre
    double a_s_min = 0.0;   // indicative, mm^2
    bool ok = false;
};

// The sagging cracking moment against the ultimate moment with the prestress.
Result<BrittleFailureVerdict> brittle_failure(const ConcreteSection& section, const PrestressState& prestress);

}  // namespace varnok::rc::ec2
