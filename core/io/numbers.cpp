/*
 * Parses the number fields of the text importers strictly: each parser returns a value only when
 * the whole field has the expected shape, and an empty optional otherwise. parse_f64 checks the
 * decimal shape by hand and only then hands the text to std::from_chars, mapping out-of-range
 * results to infinity or zero. The integer parsers accept a sign and digits only and convert with
 * std::from_chars. parse_i32 narrows the result of parse_i64, and trim strips the same whitespace
 * set that is_space tests.
 */
#include "core/io/numbers.hpp"

#include <charconv>
#include <limits>

namespace varnok::io {

namespace {

// Only `a` is lowered, so `b` must already be lower case; every caller passes a lower-case
// literal.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// The sign is taken off first, so "-inf" gives minus infinity. "-nan" still gives a plain quiet
// NaN, because the sign is not applied to it.
std::optional<double> parse_f64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (iequals(s, "inf") || iequals(s, "infinity")) return negative ? -inf : inf;
    if (iequals(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // from_chars alone would also take "nan(...)" and hex forms: check the shape first.
    std::size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    bool negative_exponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative_exponent = s[i++] == '-';
        std::size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == start) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double v = 0.0;
    // A magnitude past double's range keeps its exponent's sign: "1e400" gives infinity, "1e-400"
    // gives 0, and "-1e-400" gives -0.0.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range) {
        v = negative_exponent ? 0.0 : inf;
    } else if (ec != std::errc() || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
    // Only a plus sign is stripped, so "-0" and every negative field are refused.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!is_digit(c)) return std::nullopt;
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!is_digit(c)) return std::nullopt;
    // The magnitude is read unsigned so that "-9223372036854775808", one past the positive
    // maximum, can still map to the int64 minimum.
    std::uint64_t mag = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    constexpr std::uint64_t max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (mag > max + 1) return std::nullopt;
        return mag == max + 1 ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(mag);
    }
    if (mag > max) return std::nullopt;
    return static_cast<std::int64_t>(mag);
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
    // A value outside int32 is refused rather than wrapped: "2147483648" gives nullopt.
    auto v = parse_i64(s);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() ||
        *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

}  // namespace varnok::io
