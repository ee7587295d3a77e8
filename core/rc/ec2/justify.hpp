// Justification of a concrete section under every combination of an action set:
// ultimate combinations read against the biaxial diagram at their axial force and
// checked for strain limits, service combinations against the stress limits and,
// on request, the direct crack width. Also the split of a supplied total prestress
// action into the tendons' isostatic part and the hyperstatic remainder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/rc/combination.hpp"
#include "core/rc/ec2/params.hpp"
#include "core/rc/effort.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/section.hpp"
#include "core/rc/words.hpp"

namespace varnok::rc::ec2 {

struct JustifyOptions {
    std::uint64_t n_points = 24;  // rays of each biaxial diagram (at least 8 are cast)
    Ec2Params params;
    FixedComponent fixer = FixedComponent::N;
    bool unbounded = false;  // strain limits and equilibrium reported but not counted
    bool pivot_c = true;
    bool crack = false;  // crack width of cracked service combinations (sections without tendons)
};

struct EffortVerdict {
    std::string label;
    std::vector<std::string> exceeded;  // strain limits passed (ultimate only)
    EffortTriple target;                // analysis frame, engine order
    double ratio = 0.0;
    double delta_m = 0.0;  // N mm, negative with reserve
    combination::LimitState limit_state;
    bool equilibrium = false;
    bool justified = false;
    combination::Situation situation = combination::Situation::Service;
    // Why the combination could not be analysed (then never justified); empty otherwise.
    std::string reason;
};

struct JustificationResult {
    std::vector<EffortVerdict> verdicts;  // combination order
    std::optional<std::string> section;
    double max_ratio = 0.0;
    bool justified = true;
};

// "bornees", "bounded" (false); "non_bornees", "nonbornees", "unbounded" (true);
// ASCII case-folded. Nothing for any other word.
std::optional<bool> parse_deformation(std::string_view word);
std::string unknown_deformation_message(std::string_view word);

// Every combination of `sollicitation`, moved into the analysis frame and judged.
// Ultimate ratios are read along the ray from the combination's N acting alone at the
// gross centroid where that point lies inside the diagram, else from the diagram's
// centre at that N, in every frame; service margins about the gross centroid; so a
// section and its actions moved together give the same verdicts. With `prestress` the tendons carry
// it in every combination, their overstress weighted by the combination's rho.
// A combination whose analysis fails is a verdict that is not justified, with an
// infinite ratio and the error as its reason; the others are kept. Fails only when
// the combinations cannot be formed.
Result<JustificationResult> justify_inner(const ConcreteSection& section,
                                          const combination::Sollicitation& sollicitation,
                                          const JustifyOptions& options, const PrestressState* prestress);

// Python order (n, m_x, m_y), section frame.
using ActionTriple = std::array<double, 3>;

struct PrestressDecomposition {
    ActionTriple total;
    ActionTriple isostatic;
    ActionTriple hyperstatic;  // total - isostatic
};

// The tendon forces of `state` at zero section strain (n, m_x, m_y).
ActionTriple prestress_isostatic_action(const ConcreteSection& section, const PrestressState& state);

PrestressDecomposition decompose_total_prestress(const ConcreteSection& section, const PrestressState& state,
                                                 const ActionTriple& total);

// The hyperstatic remainder of `total` added as one pre-weighted P action to every
// (situation, limit state) group of a copy of `sollicitation`, then the section
// justified with the tendons carrying `state`.
Result<std::pair<JustificationResult, PrestressDecomposition>> justify_total_prestress(
    const ConcreteSection& section, const combination::Sollicitation& sollicitation, const PrestressState& state,
    const ActionTriple& total, const JustifyOptions& options);

}  // namespace varnok::rc::ec2
