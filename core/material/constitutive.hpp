// The one interface every uniaxial stress-strain law offers: the stress and the
// tangent modulus at a strain (MPa; compression negative, tension positive) and the
// strains where the law changes branch, so that integrators can cut there.
#pragma once

#include <cmath>
#include <concepts>
#include <span>
#include <string_view>

#include "core/error.hpp"

namespace varnok::material {

template <class L>
concept StressStrainProfile = requires(const L& law, double eps) {
    { law.stress(eps) } -> std::convertible_to<double>;
    { law.tangent(eps) } -> std::convertible_to<double>;
    { law.breakpoints() } -> std::convertible_to<std::span<const double>>;
};

// `Unsupported` "<subject> <name> must be a finite value, got <v>" for NaN and
// infinities: a card never stores a value its law would turn into NaN silently.
Status require_finite(std::string_view subject, std::string_view name, double v);

// `Unsupported` "<what> must be a finite positive value, got <v>" unless v is finite
// and greater than zero.
Status require_positive(std::string_view what, double v);

inline bool finite_positive(double v) { return std::isfinite(v) && v > 0.0; }

// The odd bilinear steel law: modulus e up to the strain eps_y, then f_y plus slope
// times the strain beyond it.
inline double bilinear_stress(double eps, double e, double eps_y, double f_y, double slope) noexcept {
    const double a = std::fabs(eps);
    const double s = a <= eps_y ? e * a : f_y + slope * (a - eps_y);
    return std::copysign(std::fabs(s), eps);
}
inline double bilinear_tangent(double eps, double e, double eps_y, double slope) noexcept {
    return std::fabs(eps) <= eps_y ? e : slope;
}

// A copy of `card` with `field` set to `value` and the card's derived fields refreshed
// (when `refresh` is given), once `value` passes `require_positive(what, value)`.
template <class Card, class Field>
Result<Card> with_positive(const Card& card, std::string_view what, double value, Field Card::*field,
                           void (Card::*refresh)() = nullptr) {
    VARNOK_CHECK(require_positive(what, value));
    Card c = card;
    c.*field = value;
    if (refresh) (c.*refresh)();
    return c;
}

}  // namespace varnok::material
