// The frame in which efforts are given, and its option word.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnok::rc {

struct EffortFrame {
    enum class Kind { Gross = 0, Net = 1, Explicit = 2 };
    Kind kind = Kind::Net;
    // Meaningful for the explicit frame only.
    double x0 = 0.0;
    double y0 = 0.0;
    double angle = 0.0;
};

// Bytes 'A' to 'Z' lowered, every other byte (non-ASCII ones included) kept.
std::string ascii_lower(std::string_view word);
// Bytes 'a' to 'z' raised, every other byte kept.
std::string ascii_upper(std::string_view word);

// "brut"; "net", "geometric", "geometrique"; "section", "drawing" (ASCII case-folded,
// not trimmed). Nothing for any other word.
std::optional<EffortFrame> parse_frame(std::string_view word);
// The message that rejects `word`.
std::string unknown_frame_message(std::string_view word);

}  // namespace varnok::rc
