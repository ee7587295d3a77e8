/*
 * Maps each exposure class to its name and to its Table 7.1N values by the enum's index. kNames
 * follows the enum's order, so entry i names class i, and parsing is a linear search for an exact
 * match.
 */
#include "core/material/exposure.hpp"

#include <array>

#include "core/format.hpp"

namespace varnok::material {

namespace {

constexpr std::array<std::string_view, kExposureClassCount> kNames = {
    "X0",  "XC1", "XC2", "XC3", "XC4", "XD1", "XD2", "XD3", "XS1",
    "XS2", "XS3", "XF1", "XF2", "XF3", "XF4", "XA1", "XA2", "XA3",
};

}  // namespace

std::string_view exposure_name(ExposureClass c) { return kNames[static_cast<std::size_t>(c)]; }

std::optional<ExposureClass> parse_exposure(std::string_view upper) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == upper) return static_cast<ExposureClass>(i);
    return std::nullopt;
}

std::string unknown_exposure_message(std::string_view upper) {
    return "unknown exposure class " + fmt::quoted(upper);
}

// Indices 0 and 1 are X0 and XC1; every later class gets 0.3.
double exposure_w_max(ExposureClass c) { return static_cast<int>(c) < 2 ? 0.4 : 0.3; }

std::optional<std::string_view> exposure_decompression(ExposureClass c) {
    const int i = static_cast<int>(c);
    // Indices 2 to 4 are XC2 to XC4, and 5 to 10 are XD1 to XS3.
    if (i >= 2 && i <= 4) return "quasi_permanent";
    if (i >= 5 && i <= 10) return "frequent";
    return std::nullopt;
}

}  // namespace varnok::material
