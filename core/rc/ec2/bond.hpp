// Bond of prestressing steel relative to ribbed reinforcement (EN 1992-1-1 Table 6.2) and
// the section-wide partial-prestress weight derived from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok::rc::ec2 {

enum class TendonKind : std::uint8_t { SmoothBarsWires = 0, Strands = 1, IndentedWires = 2, RibbedBars = 3 };

// ASCII lower-cased: smooth/wire/wires/smooth_bars_wires, strand/strands/toron/torons,
// indented/indented_wires, ribbed/ribbed_bars/ha.
std::optional<TendonKind> parse_tendon_kind(std::string_view word);
std::string unknown_bond_kind_message(std::string_view word);

// Table 6.2: the pre-tensioned column when pre_tensioned, else the bonded post-tensioned
// column for <= C50/60 or (high_strength) >= C70/85. NaN where the table says not applicable.
double xi_bond(TendonKind kind, bool pre_tensioned, bool high_strength);

// min(1, sqrt(xi phi_s / phi_p)); 1 when the quotient is NaN.
double xi_1(double xi, double phi_s, double phi_p);

}  // namespace varnok::rc::ec2
