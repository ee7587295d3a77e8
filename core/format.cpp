/*
 * Turns doubles, text and typed arguments into message text. `shortest` splits a double's shortest
 * round-trip scientific form into sign, digits and decimal exponent. `number` lays those digits
 * out without an exponent, and `general` adds one outside a fixed range. `quoted` decodes UTF-8
 * one code point at a time and escapes quotes, controls and unprintable points. `vformat` walks a
 * template, consumes the `Arg`s in order for each placeholder, and throws `std::logic_error` when
 * placeholders and arguments differ in count.
 */
#include "format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace varnok::fmt {

namespace {

// The shortest digits that read back, their sign and decimal exponent; they come
// from the scientific form, as fixed notation would print every digit of the exact
// binary value above 2^53.
struct Shortest {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

Shortest shortest(double v) {
    char buf[64];
    // Scientific form without a precision gives the shortest digits that read back; for example
    // -1.25 gives "-1.25e+00", which becomes negative, digits "125" and exponent 0.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    Shortest out;
    out.negative = sci.front() == '-';
    const auto e = sci.find('e');
    for (char c : sci.substr(out.negative ? 1 : 0, e - (out.negative ? 1 : 0)))
        if (c != '.') out.digits += c;
    // `from_chars` does not accept a leading '+', so the exponent is read from after it; a '-' is
    // kept so the exponent parses as negative.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), out.exponent);
    return out;
}

}  // namespace

std::string number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    const auto [negative, digits, exponent] = shortest(v);
    // The decimal point stands after `point` digits.
    const long point = static_cast<long>(exponent) + 1;
    const long n = static_cast<long>(digits.size());
    std::string out = negative ? "-" : "";
    if (point <= 0)
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (point >= n)
        out += digits + std::string(static_cast<std::size_t>(point - n), '0');
    else
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    return out;
}

std::string general(double v) {
    if (!std::isfinite(v)) return number(v);
    const auto [negative, digits, exponent] = shortest(v);
    // Decimal exponents from -4 through 15 print as `number`. Others get a mantissa and an
    // exponent of at least two digits, so 2.5e-7 becomes "2.5e-07" and 1e300 becomes "1e+300".
    if (exponent >= -4 && exponent < 16) return number(v);
    std::string out = negative ? "-" : "";
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    const int e = exponent < 0 ? -exponent : exponent;
    out += exponent < 0 ? "e-" : "e+";
    if (e < 10) out += '0';
    out += std::to_string(e);
    return out;
}

namespace {

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence; invalid bytes come back as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The length comes from the lead byte's high bits: 110 gives two bytes, 1110 three, 11110
    // four. A continuation byte, or a sequence running past the end, gives 0.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is tried again
            // as the start of the next one.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += len;
    return cp;
}

bool printable(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F) return false;
    if (cp >= 0x80 && cp < 0xA0) return false;   // C1 controls
    if (cp == 0xAD) return false;                // soft hyphen
    if (cp >= 0x200B && cp <= 0x200F) return false;  // zero-width and direction marks
    if (cp >= 0x2028 && cp <= 0x202E) return false;
    if (cp >= 0x2060 && cp <= 0x2064) return false;
    if (cp == 0xFEFF) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
    // Matches the last two code points of every plane: U+FFFE, U+FFFF, U+1FFFE and so on.
    if ((cp & 0xFFFE) == 0xFFFE) return false;       // noncharacters
    return cp <= 0x10FFFF;
}

}  // namespace

std::string quoted(std::string_view s) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = next_code_point(s, i);
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (printable(cp)) {
                    append_utf8(out, cp);
                } else {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
                    out += buf;
                }
        }
    }
    out += '"';
    return out;
}

namespace {

std::string plain(const Arg& a) {
    switch (a.type) {
        case Arg::Type::Text: return a.text;
        case Arg::Type::Float: return number(a.f);
        case Arg::Type::Signed: return std::to_string(a.i);
        case Arg::Type::Unsigned: return std::to_string(a.u);
    }
    return {};
}

// "{:.N}": a float with N decimals, rounded half to even, never with an exponent.
std::string fixed(const Arg& a, int decimals) {
    if (a.type != Arg::Type::Float || !std::isfinite(a.f)) return plain(a);
    char buf[512];
    // The decimals are one digit (0 to 9) as `vformat` parses them. A finite double has at most a
    // few hundred integer digits, which fits the buffer.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, a.f);
    return buf;
}

}  // namespace

std::string vformat(std::string_view tmpl, const std::vector<Arg>& args) {
    std::string out;
    out.reserve(tmpl.size() + 16 * args.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        char c = tmpl[i];
        // Doubled braces are checked before placeholders, so "{{}}" prints "{}" and consumes no
        // argument.
        if (c == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
            out += '{';
            ++i;
        } else if (c == '}' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
            out += '}';
            ++i;
        } else if (tmpl.substr(i, 2) == "{}") {
            if (next >= args.size()) throw std::logic_error("format: too few arguments");
            out += plain(args[next++]);
            ++i;
        } else if (tmpl.substr(i, 3) == "{:." && i + 4 < tmpl.size() && tmpl[i + 3] >= '0' &&
                   tmpl[i + 3] <= '9' && tmpl[i + 4] == '}') {
            if (next >= args.size()) throw std::logic_error("format: too few arguments");
            out += fixed(args[next++], tmpl[i + 3] - '0');
            i += 4;
        } else if (tmpl.substr(i, 4) == "{:g}") {
            if (next >= args.size()) throw std::logic_error("format: too few arguments");
            const Arg& a = args[next++];
            // A non-float under "{:g}", like a non-text under "{:?}", falls back to the plain
            // form.
            out += a.type == Arg::Type::Float ? general(a.f) : plain(a);
            i += 3;
        } else if (tmpl.substr(i, 4) == "{:?}") {
            if (next >= args.size()) throw std::logic_error("format: too few arguments");
            const Arg& a = args[next++];
            out += a.type == Arg::Type::Text ? quoted(a.text) : plain(a);
            i += 3;
        } else {
            out += c;
        }
    }
    // Arguments left unconsumed after the whole template is walked are an error, just like missing
    // ones.
    if (next != args.size()) throw std::logic_error("format: too many arguments");
    return out;
}

}  // namespace varnok::fmt
