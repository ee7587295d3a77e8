/*
 * Turns tendon-kind words into a TendonKind, reads the bond ratio xi from a table row chosen by
 * that kind and a column chosen by the tensioning and the concrete class, and reduces xi with the
 * steel and tendon diameters to the weight xi_1.
 */
#include "core/rc/ec2/bond.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "core/format.hpp"
#include "core/rc/frame.hpp"

namespace varnok::rc::ec2 {

std::optional<TendonKind> parse_tendon_kind(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w == "smooth" || w == "wire" || w == "wires" || w == "smooth_bars_wires") return TendonKind::SmoothBarsWires;
    if (w == "strand" || w == "strands" || w == "toron" || w == "torons") return TendonKind::Strands;
    if (w == "indented" || w == "indented_wires") return TendonKind::IndentedWires;
    if (w == "ribbed" || w == "ribbed_bars" || w == "ha") return TendonKind::RibbedBars;
    return std::nullopt;
}

std::string unknown_bond_kind_message(std::string_view word) {
    return fmt::format("unknown bond kind {:?}", ascii_lower(word));
}

double xi_bond(TendonKind kind, bool pre_tensioned, bool high_strength) {
    constexpr double kNotApplicable = std::numeric_limits<double>::quiet_NaN();
    // Columns: pre-tensioned, post-tensioned <= C50/60, post-tensioned >= C70/85.
    constexpr std::array<std::array<double, 3>, 4> kTable62 = {{
        {kNotApplicable, 0.3, 0.15},
        {0.6, 0.5, 0.25},
        {0.7, 0.6, 0.3},
        {0.8, 0.7, 0.35},
    }};
    // The enum values 0 to 3 index the rows directly, so the enum order and the row order must
    // stay the same.
    const auto& row = kTable62[static_cast<std::size_t>(kind)];
    if (pre_tensioned) return row[0];
    return high_strength ? row[2] : row[1];
}

double xi_1(double xi, double phi_s, double phi_p) {
    const double root = std::sqrt(xi * phi_s / phi_p);
    // A NaN xi (pre-tensioned smooth wires), a negative quotient or 0/0 gives the weight 1.
    // Example: xi 0.5, phi_s 16, phi_p 12.5 gives sqrt(0.64) = 0.8.
    if (std::isnan(root) || root > 1.0) return 1.0;
    return root;
}

}  // namespace varnok::rc::ec2
