/*
 * Builds the Unsupported messages for the finite and finite-positive checks that the material
 * cards' builders run before they store a value.
 */
#include "core/material/constitutive.hpp"

#include "core/format.hpp"

namespace varnok::material {

Status require_finite(std::string_view subject, std::string_view name, double v) {
    // NaN and both infinities fail here, while zero and negative values pass.
    if (std::isfinite(v)) return {};
    return error::unsupported(fmt::format("{} {} must be a finite value, got {}", subject, name, v));
}

Status require_positive(std::string_view what, double v) {
    if (finite_positive(v)) return {};
    return error::unsupported(fmt::format("{} must be a finite positive value, got {}", what, v));
}

}  // namespace varnok::material
