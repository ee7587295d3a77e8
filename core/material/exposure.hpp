// The EN 1992-1-1 exposure classes (Table 4.1) and what Table 7.1N derives from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok::material {

enum class ExposureClass : std::uint8_t {
    X0, XC1, XC2, XC3, XC4, XD1, XD2, XD3, XS1, XS2, XS3,
    XF1, XF2, XF3, XF4, XA1, XA2, XA3,
};

inline constexpr int kExposureClassCount = 18;

// "XC4" and so on.
std::string_view exposure_name(ExposureClass c);
// The exact class name; the word must already be upper-cased.
std::optional<ExposureClass> parse_exposure(std::string_view upper);
std::string unknown_exposure_message(std::string_view upper);

// Table 7.1N: reinforced members, quasi-permanent combination (mm).
double exposure_w_max(ExposureClass c);
// Table 7.1N: bonded prestressed members (mm).
inline double exposure_w_max_prestressed(ExposureClass) { return 0.2; }
// Table 7.1N: the combination whose decompression is checked ("quasi_permanent" for
// XC2 to XC4, "frequent" for XD and XS), nothing otherwise.
std::optional<std::string_view> exposure_decompression(ExposureClass c);

}  // namespace varnok::material
