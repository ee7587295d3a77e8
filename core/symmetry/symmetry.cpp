/*
 * Parses a declared symmetry word and completes a half or quarter section by mirroring. parse
 * trims white space from UTF-8 input, lowers ASCII letters and matches the word. flips maps the
 * symmetry to an ordered list of reflections. complete_geometry mirrors the accumulated polygons
 * for each flip in turn, unites them with the accumulator, checks the net area and reorients
 * before the next flip.
 */
#include "core/symmetry/symmetry.hpp"

#include <cstdint>
#include <string>

#include "core/format.hpp"
#include "core/ops/ops.hpp"
#include "core/polygon/clipping.hpp"

namespace varnok::symmetry {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence starting with `lead` (1 for anything malformed).
std::size_t sequence_length(unsigned char lead) {
    // Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx give 1 to 4 bytes; a stray continuation
    // byte counts as one.
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

char32_t decode(std::string_view s, std::size_t pos, std::size_t len) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    if (len == 1) return b(0);
    // 0x7F >> len keeps the lead's payload bits: 5 for len 2, 4 for len 3, 3 for len 4. Bytes C2
    // A0 give (0x02 << 6) | 0x20 = 0xA0. Callers check that pos + len fits.
    char32_t c = b(0) & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (b(i) & 0x3F);
    return c;
}

std::string_view trim_white_space(std::string_view s) {
    // Leading: decode forwards.
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t len = sequence_length(static_cast<unsigned char>(s[begin]));
        // A sequence cut off by the string's end stops the trim, so a malformed head is kept.
        if (begin + len > s.size() || !is_white_space(decode(s, begin, len))) break;
        begin += len;
    }
    // Trailing: step back over continuation bytes to each lead byte.
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t lead = end - 1;
        while (lead > begin && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80 && end - lead < 4) --lead;
        const std::size_t len = sequence_length(static_cast<unsigned char>(s[lead]));
        // A lead whose length does not end exactly at end marks malformed bytes, which stop the
        // trim.
        if (lead + len != end || !is_white_space(decode(s, lead, len))) break;
        end = lead;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

Result<Symmetry> Symmetry::parse(std::string_view word) {
    std::string w(trim_white_space(word));
    // Only ASCII letters are lowered; the bytes of multi-byte characters stay as they are.
    for (char& c : w)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (w == "y") return Symmetry{Y};
    if (w == "z") return Symmetry{Z};
    if (w == "yz" || w == "zy") return Symmetry{YZ};
    // The message shows the word after trimming and lowering.
    return error::unsupported(fmt::format("unknown SYMETRIE {:?} (expected Y, Z, or YZ)", w));
}

std::vector<Flip> Symmetry::flips() const {
    switch (value) {
        case Y: return {Flip::NegateY};
        case Z: return {Flip::NegateX};
        case YZ: return {Flip::NegateX, Flip::NegateY};
    }
    // A value outside the enum yields no flips.
    return {};
}

Result<geometry::Geometry> complete_geometry(const geometry::Polygons& polygons, const std::vector<Flip>& flips) {
    using geometry::Geometry;
    // Mirrored through `transformed`, which checks the area and restores ring
    // directions; the accumulator itself is only checked after the first union.
    geometry::Polygons acc = polygons;
    // Each flip mirrors the whole accumulator, so YZ mirrors the half built by the first flip and
    // yields four quadrants. With no flips, the input polygons go straight to from_region.
    for (const Flip flip : flips) {
        const auto matrix = flip == Flip::NegateX ? ops::negate_x() : ops::negate_y();
        geometry::Polygons mirrored;
        mirrored.reserve(acc.size());
        for (const auto& poly : acc) {
            geometry::Polygon q;
            // Only entries 0 and 4 of the matrix are read, as the x and y scale factors.
            for (const auto& p : poly.exterior) q.exterior.push_back({matrix[0] * p.x, matrix[4] * p.y});
            for (const auto& h : poly.holes) {
                geometry::Ring r;
                r.reserve(h.size());
                for (const auto& p : h) r.push_back({matrix[0] * p.x, matrix[4] * p.y});
                q.holes.push_back(std::move(r));
            }
            mirrored.push_back(std::move(q));
        }
        VARNOK_TRY(Geometry image, Geometry::from_region(std::move(mirrored)));
        VARNOK_TRY(acc, polygon::boolean(acc, image.polygons(), geometry::BoolOp::Union));
        // The area is checked after each union, and the rings are reoriented before the next flip
        // reads them.
        if (polygon::unsigned_area(acc) <= 1e-9) return error::non_positive_area("net area <= 0");
        polygon::orient(acc);
    }
    return Geometry::from_region(std::move(acc));
}

Result<geometry::Geometry> complete_geometry(const geometry::Geometry& geometry, Symmetry symmetry) {
    return complete_geometry(geometry.polygons(), symmetry.flips());
}

}  // namespace varnok::symmetry
