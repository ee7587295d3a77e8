// Strict decimal number fields of the text file formats: the whole field must be
// the number, with no surrounding text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace varnok::io {

// Optional sign, digits with an optional point, optional exponent; or inf,
// infinity, nan in any case. Out-of-range magnitudes become inf or 0.
std::optional<double> parse_f64(std::string_view s);
// Optional sign then digits only.
std::optional<std::int64_t> parse_i64(std::string_view s);
std::optional<std::int32_t> parse_i32(std::string_view s);
// Optional plus then digits only.
std::optional<std::uint64_t> parse_u64(std::string_view s);

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
std::string_view trim(std::string_view s);

}  // namespace varnok::io
