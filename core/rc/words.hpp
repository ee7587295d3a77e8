// Option words of the concrete analyses besides the effort frame: the component held
// fixed when a utilisation is read, and the bond state of a tendon.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok::rc {

enum class FixedComponent : std::uint8_t { N = 0, Mx = 1, My = 2 };
enum class TendonBond : std::uint8_t { Bonded = 0, Unbonded = 1 };

// "n"; "mx", "m_x"; "my", "m_y" (ASCII case-folded, not trimmed).
std::optional<FixedComponent> parse_fixer(std::string_view word);
std::string unknown_fixer_message(std::string_view word);

// "bonded", "injected"; "unbonded", "external", "non_injected". The word must already
// be lower-cased (full Unicode folding is the caller's).
std::optional<TendonBond> parse_bond(std::string_view lowered);
std::string unknown_bond_message(std::string_view lowered);

}  // namespace varnok::rc
