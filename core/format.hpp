// Message formatting: "{}" inserts a value plainly, "{:?}" a word or path quoted,
// "{:.N}" (N one digit) a float with N decimals, "{:g}" a float of any size briefly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace varnok::fmt {

// Shortest decimal that reads back to the same double, never with an exponent;
// whole values without a decimal point; NaN, inf, -inf.
std::string number(double v);

// As number, but with an exponent (1e+300, 2.5e-07) when the decimal exponent is
// below -4 or above 15, so that no value prints more than 17 digits.
std::string general(double v);

// The quoted-string form: "..." with \" \\ \t \r \n \0 and \u{hex} escapes.
std::string quoted(std::string_view s);

struct Arg {
    enum class Type { Text, Float, Signed, Unsigned } type;
    std::string text;
    double f = 0.0;
    std::int64_t i = 0;
    std::uint64_t u = 0;

    Arg(std::string_view s) : type(Type::Text), text(s) {}
    Arg(const std::string& s) : type(Type::Text), text(s) {}
    Arg(const char* s) : type(Type::Text), text(s) {}
    template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    Arg(T v) : type(Type::Float), f(static_cast<double>(v)) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    Arg(T v) : type(Type::Signed), i(v) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                            !std::is_same_v<T, bool>, int> = 0>
    Arg(T v) : type(Type::Unsigned), u(v) {}
};

std::string vformat(std::string_view tmpl, const std::vector<Arg>& args);

template <class... A>
std::string format(std::string_view tmpl, const A&... args) {
    return vformat(tmpl, std::vector<Arg>{Arg(args)...});
}

}  // namespace varnok::fmt
