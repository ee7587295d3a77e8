/*
 * Maps option words to the fixed-component and tendon-bond enums, returning nullopt for any other
 * word, and builds the error text for an unrecognised word.
 */
#include "core/rc/words.hpp"

#include "core/format.hpp"
#include "core/rc/frame.hpp"

namespace varnok::rc {

std::optional<FixedComponent> parse_fixer(std::string_view word) {
    // Folds ASCII case only, so 'MX' and 'M_y' match, but surrounding spaces do not.
    const std::string w = ascii_lower(word);
    if (w == "n") return FixedComponent::N;
    if (w == "mx" || w == "m_x") return FixedComponent::Mx;
    if (w == "my" || w == "m_y") return FixedComponent::My;
    return std::nullopt;
}

std::string unknown_fixer_message(std::string_view word) {
    return "unknown fixed component '" + ascii_lower(word) + "' (expected 'n', 'mx', or 'my')";
}

std::optional<TendonBond> parse_bond(std::string_view w) {
    // Compared exactly as given, without folding: 'Bonded' is unknown here.
    if (w == "bonded" || w == "injected") return TendonBond::Bonded;
    if (w == "unbonded" || w == "external" || w == "non_injected") return TendonBond::Unbonded;
    return std::nullopt;
}

std::string unknown_bond_message(std::string_view lowered) {
    return "unknown bond state " + fmt::quoted(lowered);
}

}  // namespace varnok::rc
