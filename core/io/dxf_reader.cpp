/*
 * Turns the bytes of a DXF drawing into a Drawing: its entities with their layers and extrusions,
 * the $INSUNITS code, and a tally of entity kinds that were passed over. parse_drawing picks the
 * form from the opening bytes: byte-coded tags with 1-byte or 2-byte group codes, a DXB item
 * stream, or text tags. TagReader frames either tag form into Tags and can hold one tag back for a
 * second look. Parser walks the tags section by section; DxbParser decodes the DXB items itself.
 * Every error carries a line number or byte offset, and long offending values are cut short.
 */
#include "core/io/dxf_reader.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "core/cancel.hpp"
#include "core/format.hpp"
#include "core/io/file.hpp"
#include "core/io/numbers.hpp"

namespace varnok::io::dxf {

namespace {

// The lengths are given explicitly so that the trailing NUL is part of the compared prefix; built
// from a bare literal, the view would stop at the embedded NUL.
constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};
constexpr std::string_view kDxbSentinel{"AutoCAD DXB 1.0\r\n\x1a\0", 19};
constexpr std::string_view kBom{"\xEF\xBB\xBF", 3};

// Long values are cut in messages so a hostile file cannot make huge error texts.
std::string shown(std::string_view s) {
    constexpr std::size_t kMax = 40;
    // Values of up to 40 bytes are quoted whole; a 100-byte value shows its first 40 bytes
    // followed by "...".
    if (s.size() <= kMax) return fmt::quoted(s);
    return fmt::quoted(s.substr(0, kMax)) + "...";
}

// Every parse error in this file has the import-failed kind, so callers can tell a bad drawing
// from other failures.
Error fail(std::string detail) { return error::import_failed(std::move(detail)); }

// ---- tags ------------------------------------------------------------------------

enum class ValueType { Text, Real, Integer };

// Text-form tags always have type Text and keep the raw value line, to be parsed by Parser::real
// and Parser::integer. Byte-coded tags carry the type their code implies. `text` is a view into
// the input bytes, so a Tag is only valid while those bytes are alive.
struct Tag {
    int code = 0;
    ValueType type = ValueType::Text;
    std::string_view text;
    double real = 0.0;
    std::int64_t integer = 0;
    std::size_t where = 0;  // line number (text form) or byte offset (byte-coded forms)
};

// Value sizes of the byte-coded form, by group-code range. Codes 280-289 hold one
// byte in drawings before R13 and 16 bits from R13 on (`wide_28x`).
enum class BinType { String, Real, Int8, Int16, Int32, Int64, Chunk, Unknown };

// Returns how many bytes a byte-coded value takes: for example 1071 gives Int32 and 1070 gives
// Int16, while 282 gives Int16 only when `wide_28x` is set. Any code not listed is Unknown, and
// the reader stops there, because without the value's size the tags after it cannot be framed.
BinType bin_type(int c, bool wide_28x) {
    auto in = [c](int lo, int hi) { return c >= lo && c <= hi; };
    if (in(0, 9) || c == 100 || c == 102 || c == 105 || c == 999) return BinType::String;
    if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059))
        return BinType::Real;
    if (in(280, 289)) return wide_28x ? BinType::Int16 : BinType::Int8;
    if (in(60, 79) || in(170, 179) || in(270, 279) || in(370, 389) || in(400, 409) ||
        in(1060, 1070))
        return BinType::Int16;
    if (in(90, 99) || in(420, 429) || in(440, 459) || c == 1071) return BinType::Int32;
    if (in(160, 169)) return BinType::Int64;
    if (in(290, 299)) return BinType::Int8;
    if (in(310, 319) || c == 1004) return BinType::Chunk;
    if (in(300, 309) || in(320, 369) || in(390, 399) || in(410, 419) || in(430, 439) ||
        in(470, 481) || in(1000, 1003) || in(1005, 1009))
        return BinType::String;
    return BinType::Unknown;
}

std::uint64_t load_le(const char* p, int bytes) {
    std::uint64_t v = 0;
    // Works from the last byte back to the first, so the first byte ends up least significant: the
    // bytes 34 12 give 0x1234.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

std::int64_t signed_le(const char* p, int bytes) {
    std::uint64_t v = load_le(p, bytes);
    // Sign-extends values narrower than 8 bytes by flipping the sign bit and then subtracting it.
    // For 2 bytes FE FF: v = 0xFFFE, sign = 0x8000, v ^ sign = 0x7FFE, and 0x7FFE − 0x8000 wraps
    // to the pattern of −2. An 8-byte value already fills the word and only needs the cast.
    if (bytes < 8) {
        std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
        v = (v ^ sign) - sign;
    }
    return static_cast<std::int64_t>(v);
}

double real_le(const char* p) {
    // The bits are assembled by value before memcpy moves them into the double, so the result does
    // not depend on the host's byte order; memcpy also avoids type-punning through pointers.
    std::uint64_t bits = load_le(p, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Holds a cursor into the whole input, not only the part after the sentinel, so byte offsets in
// messages count from the file's first byte. After `next` returns false, `failed` tells a clean
// end of data from an error.
class TagReader {
public:
    // Binary1 uses 1-byte group codes with an escape byte for larger codes; Binary2 always uses
    // 2-byte codes.
    enum class Form { Text, Binary1, Binary2 };

    // Without a $ACADVER the code width tells the release: 2-byte codes came with R13.
    TagReader(std::string_view data, Form form, std::size_t start)
        : data_(data), form_(form), pos_(start), wide_28x_(form == Form::Binary2) {}

    // Examples: "AC1015" parses to 1015 ≥ 1012, so codes 280-289 become 16-bit; "AC1009" makes
    // them 8-bit; "AC2.10" contains a non-digit, so they become 8-bit. A value that is shorter
    // than 3 bytes or lacks the "AC" prefix leaves the width as it was. A digit string that
    // parse_i64 rejects, such as one too long to fit, counts as a later release.
    void set_release(std::string_view acadver) {
        // "AC1012" (R13) and later; older drawings say "AC1009" and below, or "AC2.10".
        if (acadver.size() < 3 || acadver.substr(0, 2) != "AC") return;
        std::string_view digits = acadver.substr(2);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
            wide_28x_ = false;
            return;
        }
        auto n = parse_i64(digits);
        wide_28x_ = !n || *n >= 1012;
    }

    // The next tag; false at the end of the data or on an error (then failed()).
    bool next(Tag& t) {
        // The held tag is handed out before any new bytes are read. Only one tag can be held: a
        // second push_back before `next` would overwrite the first.
        if (pushed_) {
            t = *pushed_;
            pushed_.reset();
            return true;
        }
        return form_ == Form::Text ? next_text(t) : next_binary(t);
    }
    void push_back(const Tag& t) { pushed_ = t; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // The position is a line number in the text form and a byte offset in the byte-coded forms,
    // matching what `where` was filled with.
    std::string where(const Tag& t) const {
        return form_ == Form::Text ? fmt::format("line {}", t.where)
                                   : fmt::format("byte offset {}", t.where);
    }

private:
    // Splits on '\n' and drops one trailing '\r', so both line-ending styles are read; a final
    // line without a newline is still returned. line_ counts every line consumed, so it is the
    // 1-based number of the line just read.
    bool read_line(std::string_view& line) {
        if (pos_ >= data_.size()) return false;
        std::size_t nl = data_.find('\n', pos_);
        std::size_t end = nl == std::string_view::npos ? data_.size() : nl;
        line = data_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = nl == std::string_view::npos ? data_.size() : nl + 1;
        ++line_;
        return true;
    }

    // A text tag is two lines: a group-code line, which is trimmed before parsing, and a value
    // line, which is kept untrimmed. A code line with no value line after it is reported as
    // truncated rather than as a clean end.
    bool next_text(Tag& t) {
        std::string_view code_line;
        if (!read_line(code_line)) return false;
        t = Tag{};
        t.where = line_;
        auto code = parse_i32(trim(code_line));
        if (!code) {
            error_ = fmt::format("line {}: invalid group code {}", line_, shown(code_line));
            return false;
        }
        t.code = *code;
        if (!read_line(t.text)) {
            error_ = fmt::format("line {}: group code {} has no value line (truncated file?)",
                                 t.where, t.code);
            return false;
        }
        t.type = ValueType::Text;
        return true;
    }

    // pos_ never passes data_.size(), so the subtraction cannot wrap. `at` is the tag's start, so
    // a truncation is reported where the tag began, not where the data ran out.
    bool need(std::size_t n, std::size_t at) {
        if (data_.size() - pos_ >= n) return true;
        error_ = fmt::format("byte offset {}: unexpected end of data (truncated file?)", at);
        return false;
    }

    // In Binary2, and after the escape byte 255 in Binary1, the code is read as a signed 16-bit
    // value; the bytes FF FF therefore give −1, which bin_type maps to Unknown.
    bool next_binary(Tag& t) {
        if (pos_ >= data_.size()) return false;
        t = Tag{};
        t.where = pos_;
        int code = 0;
        if (form_ == Form::Binary1) {
            code = static_cast<unsigned char>(data_[pos_++]);
            if (code == 255) {  // escape: a 2-byte code follows
                if (!need(2, t.where)) return false;
                code = static_cast<int>(signed_le(data_.data() + pos_, 2));
                pos_ += 2;
            }
        } else {
            if (!need(2, t.where)) return false;
            code = static_cast<int>(signed_le(data_.data() + pos_, 2));
            pos_ += 2;
        }
        t.code = code;
        const char* p = data_.data() + pos_;
        const BinType bt = bin_type(code, wide_28x_);
        switch (bt) {
            case BinType::String: {
                // A string runs up to the next NUL, which is consumed but not kept in the value;
                // with no NUL before the end of the data, the file is reported as truncated.
                std::size_t nul = data_.find('\0', pos_);
                if (nul == std::string_view::npos) {
                    error_ = fmt::format("byte offset {}: unterminated string (truncated file?)",
                                         t.where);
                    return false;
                }
                t.type = ValueType::Text;
                t.text = data_.substr(pos_, nul - pos_);
                pos_ = nul + 1;
                return true;
            }
            case BinType::Real:
                if (!need(8, t.where)) return false;
                t.type = ValueType::Real;
                t.real = real_le(p);
                pos_ += 8;
                return true;
            case BinType::Int8:
            case BinType::Int16:
            case BinType::Int32:
            case BinType::Int64: {
                // Maps each integer type to its byte width; the value is then sign-extended, so
                // for example an Int8 byte FF reads as −1.
                int bytes = bt == BinType::Int8 ? 1 : bt == BinType::Int16 ? 2 : bt == BinType::Int32 ? 4 : 8;
                if (!need(static_cast<std::size_t>(bytes), t.where)) return false;
                t.type = ValueType::Integer;
                t.integer = signed_le(p, bytes);
                pos_ += static_cast<std::size_t>(bytes);
                return true;
            }
            // A chunk is one length byte (0 to 255) followed by that many raw bytes, which are
            // kept as text without further checks.
            case BinType::Chunk: {
                if (!need(1, t.where)) return false;
                std::size_t len = static_cast<unsigned char>(data_[pos_]);
                ++pos_;
                if (!need(len, t.where)) return false;
                t.type = ValueType::Text;
                t.text = data_.substr(pos_, len);
                pos_ += len;
                return true;
            }
            case BinType::Unknown:
                break;
        }
        // Reached only for BinType::Unknown; every other case returns inside the switch.
        error_ = fmt::format("byte offset {}: unknown group code {}", t.where, code);
        return false;
    }

    // data_ is the whole input, and pos_ is the offset of the next unread byte (text or binary).
    std::string_view data_;
    Form form_;
    std::size_t pos_;
    // Only the text form advances line_; the byte-coded forms report pos_ instead.
    std::size_t line_ = 0;
    // Must be set correctly before any tag with a code from 280 to 289 is read, otherwise that
    // value is framed at the wrong width and every later tag is misread.
    bool wide_28x_;
    // The single tag of lookahead; Parser::header uses it to re-examine a tag it has already
    // taken.
    std::optional<Tag> pushed_;
    std::string error_;
};

// ---- the DXF structure ---------------------------------------------------------------

std::string_view keyword(const Tag& t) { return t.type == ValueType::Text ? trim(t.text) : std::string_view{}; }

// Reads the tag stream into dwg_ in one pass. run dispatches each section; header and entities
// fill dwg_; every other section is passed over.
class Parser {
public:
    explicit Parser(TagReader reader) : rd_(std::move(reader)) {}

    // Top level is a series of 0/SECTION, 2/name … 0/ENDSEC blocks ended by 0/EOF; 999 comments
    // are skipped only here. `any` separates an empty input from one that stops before EOF.
    // Sections other than HEADER and ENTITIES, whatever their name, are skipped up to their
    // ENDSEC, so entities inside them are never read.
    Result<Drawing> run() {
        Tag t;
        bool any = false;
        for (;;) {
            cancel::poll();
            if (!rd_.next(t)) {
                if (rd_.failed()) return fail(rd_.error());
                return fail(any ? "missing EOF marker (truncated file?)" : "no DXF data (empty file)");
            }
            any = true;
            if (t.code == 999) continue;  // comment
            if (t.code != 0)
                return fail(fmt::format("{}: expected group code 0, found group code {}",
                                        rd_.where(t), t.code));
            std::string_view kw = keyword(t);
            if (kw == "EOF") break;
            if (kw != "SECTION")
                return fail(fmt::format("{}: expected SECTION or EOF, found {}", rd_.where(t),
                                        shown(kw)));
            if (!rd_.next(t)) {
                if (rd_.failed()) return fail(rd_.error());
                return fail("section without a name (truncated file?)");
            }
            if (t.code != 2)
                return fail(fmt::format("{}: expected the section name (group code 2), found group code {}",
                                        rd_.where(t), t.code));
            std::string name(keyword(t));
            Status st = name == "HEADER"     ? header()
                        : name == "ENTITIES" ? entities()
                                             : skip(name);
            if (!st) return std::move(st).error();
        }
        return std::move(dwg_);
    }

private:
    // A reader error is reported first, so a malformed tag keeps its exact position instead of the
    // general unclosed-section message.
    Error unclosed(const std::string& name) {
        if (rd_.failed()) return fail(rd_.error());
        return fail(fmt::format("section {} is not closed by ENDSEC (truncated file?)", shown(name)));
    }

    // A section end, or a structural keyword that means the section was never closed.
    // Returns 1 at ENDSEC, -1 when unclosed, 0 otherwise.
    static int section_mark(const Tag& t) {
        if (t.code != 0) return 0;
        std::string_view kw = keyword(t);
        if (kw == "ENDSEC") return 1;
        if (kw == "EOF" || kw == "SECTION") return -1;
        return 0;
    }

    // Accepts a Real tag, or a Text tag whose trimmed value parses as a number; non-finite values,
    // whether read as text or from real bits, are refused, so the shapes built from them hold only
    // finite numbers.
    Result<double> real(const Tag& t) {
        std::optional<double> v;
        if (t.type == ValueType::Real) v = t.real;
        else if (t.type == ValueType::Text) v = parse_f64(trim(t.text));
        if (!v)
            return fail(fmt::format("{}: group code {} value {} is not a number", rd_.where(t), t.code,
                                    shown(t.text)));
        if (!std::isfinite(*v))
            return fail(fmt::format("{}: group code {} value is not a finite number", rd_.where(t),
                                    t.code));
        return *v;
    }

    // Values outside the range of int are clamped rather than refused: "99999999999" gives INT_MAX
    // and "-99999999999" gives INT_MIN.
    Result<int> integer(const Tag& t) {
        std::optional<std::int64_t> v;
        if (t.type == ValueType::Integer) v = t.integer;
        else if (t.type == ValueType::Text) v = parse_i64(trim(t.text));
        if (!v)
            return fail(fmt::format("{}: group code {} value {} is not an integer", rd_.where(t),
                                    t.code, shown(t.text)));
        constexpr std::int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
        return static_cast<int>(*v < lo ? lo : *v > hi ? hi : *v);
    }

    // Only $ACADVER and $INSUNITS are read; other variables are passed over. The value has to be
    // the next tag, with code 1 for $ACADVER or 70 for $INSUNITS. $INSUNITS 4 is stored as 4,
    // while 99 or −1 is stored as 0, the same as when no unit is given.
    Status header() {
        Tag t;
        for (;;) {
            if (!rd_.next(t)) return unclosed("HEADER");
            int mark = section_mark(t);
            if (mark > 0) return {};
            if (mark < 0) return unclosed("HEADER");
            if (t.code != 9) continue;
            const std::string_view var = keyword(t);
            const bool version = var == "$ACADVER";
            if (!version && var != "$INSUNITS") continue;
            if (!rd_.next(t)) return unclosed("HEADER");
            // The tag is pushed back because it may be the next variable's 9 or the ENDSEC;
            // dropping it would lose that variable or leave the section unclosed.
            if (t.code != (version ? 1 : 70)) {
                rd_.push_back(t);
                continue;
            }
            if (version) {
                // The values after it are read at the widths of this release.
                rd_.set_release(keyword(t));
                continue;
            }
            VARNOK_TRY(int units, integer(t));
            dwg_.units = units >= 0 && units <= 24 ? units : 0;
        }
    }

    // Reads and discards tags up to the section's ENDSEC; an EOF or SECTION found first is
    // reported as an unclosed section.
    Status skip(const std::string& name) {
        Tag t;
        for (;;) {
            if (!rd_.next(t)) return unclosed(name);
            int mark = section_mark(t);
            if (mark > 0) return {};
            if (mark < 0) return unclosed(name);
        }
    }

    // Other is an entity kind that draws no outline, or no entity yet, and all its tags are
    // ignored; Unread is a kind that is not read but is tallied by name and layer; Vertex fills
    // the last vertex of the open POLYLINE.
    enum class Cur { Other, Unread, Arc, Circle, Line, Lw, Poly, Vertex, Spline };

    // The coordinates an entity gives: one left out would be read as 0, a point or
    // radius the drawing does not hold.
    struct Fields {
        // Holds one bit per code as given by bit() for the fixed-field kinds; for LWPOLYLINE only
        // bit 1 (value 2) is used, meaning the current vertex has its y.
        unsigned seen = 0;
        std::size_t vertices = 0;  // LWPOLYLINE vertices begun (by their x)
        std::size_t lacking_y = 0;  // the first vertex with an x and no y, counted from 1
        bool y_without_x = false;
        long long declared = -1;  // the LWPOLYLINE's vertex count (90), if given

        static int bit(int code) {
            switch (code) {
                case 10: return 0;
                case 20: return 1;
                case 11: return 2;
                case 21: return 3;
                case 40: return 4;
                case 50: return 5;
                case 51: return 6;
                default: return -1;
            }
        }
        // LWPOLYLINE trace for codes 10, 20, 10, 10, 20: the first 10 makes vertices 1 and clears
        // the y bit; 20 sets it; the next 10 finds a y, makes vertices 2 and clears the bit; the
        // following 10 finds no y, so lacking_y becomes 2 and vertices 3; the last 20 sets the
        // bit. missing then reports vertex 2.
        void add(Cur cur, int code) {
            if (cur == Cur::Lw) {
                if (code == 10) {
                    if (vertices > 0 && !(seen & 2u) && lacking_y == 0) lacking_y = vertices;
                    ++vertices;
                    seen &= ~2u;
                } else if (code == 20) {
                    if (vertices == 0 || (seen & 2u)) y_without_x = true;
                    seen |= 2u;
                }
                return;
            }
            if (const int b = bit(code); b >= 0) seen |= 1u << b;
        }
        // Reports one fault at a time: for LWPOLYLINE, first the earliest vertex without a y (or
        // the last vertex, if it lacks one), then a y with no x, then a count that does not match.
        // POLYLINE, SPLINE, Other and Unread match no table and `need` stays empty, so nothing is
        // checked for them.
        std::string missing(Cur cur) const {
            if (cur == Cur::Lw) {
                const std::size_t k = lacking_y ? lacking_y : (vertices > 0 && !(seen & 2u) ? vertices : 0);
                if (k) return fmt::format("no y (group code 20) for its vertex {}", k);
                if (y_without_x) return "a y (group code 20) that follows no x (10) of a vertex";
                if (declared >= 0 && static_cast<std::size_t>(declared) != vertices)
                    return fmt::format("{} vertices where its count (group code 90) says {}", vertices, declared);
                return {};
            }
            static constexpr std::pair<int, const char*> kLine[] = {
                {10, "start x"}, {20, "start y"}, {11, "end x"}, {21, "end y"}};
            static constexpr std::pair<int, const char*> kCircle[] = {
                {10, "centre x"}, {20, "centre y"}, {40, "radius"}};
            static constexpr std::pair<int, const char*> kArc[] = {
                {10, "centre x"}, {20, "centre y"}, {40, "radius"}, {50, "start angle"}, {51, "end angle"}};
            static constexpr std::pair<int, const char*> kVertex[] = {{10, "x"}, {20, "y"}};
            std::span<const std::pair<int, const char*>> need;
            if (cur == Cur::Line) need = kLine;
            else if (cur == Cur::Circle) need = kCircle;
            else if (cur == Cur::Arc) need = kArc;
            else if (cur == Cur::Vertex) need = kVertex;
            for (const auto& [code, name] : need)
                if (!(seen & (1u << bit(code)))) return fmt::format("no {} (group code {})", name, code);
            return {};
        }
    };

    // Kinds that draw no outline: text, dimensions, points, images and the like.
    static bool draws_no_outline(std::string_view kw) {
        for (const char* k : {"TEXT", "MTEXT", "ATTRIB", "ATTDEF", "RTEXT", "ARCALIGNEDTEXT", "DIMENSION",
                              "ARC_DIMENSION", "LARGE_RADIAL_DIMENSION", "LEADER", "MLEADER", "MULTILEADER",
                              "TOLERANCE", "POINT", "SEQEND", "VIEWPORT", "IMAGE", "PDFUNDERLAY", "DWFUNDERLAY",
                              "DGNUNDERLAY", "OLEFRAME", "OLE2FRAME", "SHAPE", "XLINE", "RAY", "LIGHT", "SUN",
                              "TABLE", "ACAD_TABLE"})
            if (kw == k) return true;
        return false;
    }
    // Every other kind not read may draw an outline, a misspelt name among them: it
    // is counted under its name as written (cut short when long).
    static std::string unread_kind(std::string_view kw) {
        // Bytes that are not printable ASCII, including spaces, become '?', and only the first 40
        // bytes are kept, so a tally key stays short and printable. An empty keyword is counted
        // under "(no name)".
        constexpr std::size_t kMax = 40;
        std::string name;
        for (char c : kw.substr(0, kMax)) {
            const auto u = static_cast<unsigned char>(c);
            name += u > 0x20 && u < 0x7f ? c : '?';
        }
        if (kw.size() > kMax) name += "...";
        if (name.empty()) name = "(no name)";
        return name;
    }
    // Marks that no POLYLINE is collecting VERTEX entities.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // std::get throws when the entity at `i` holds a different alternative; entities() keeps
    // `cur`, `idx` and `poly` in step so that the alternative always matches.
    template <class T>
    T& shape(std::size_t i) {
        return std::get<T>(dwg_.entities[i].shape);
    }

    // A code 0 tag closes the entity being read, by tallying it if it is unread and checking its
    // required fields, and then opens the next one. Other tags fill the open entity through
    // field(). Entities start on layer "0" until a code 8 tag names another layer.
    Status entities() {
        Tag t;
        Cur cur = Cur::Other;
        std::size_t idx = 0;                 // entity being read
        std::size_t poly = kNone;            // POLYLINE collecting VERTEX entities
        bool layer_seen = false;
        std::string unread;                  // kind of the unread entity being passed over
        std::string unread_layer;
        Fields fields;
        std::size_t started = 0;             // where the entity being read starts
        for (;;) {
            if (!rd_.next(t)) return unclosed("ENTITIES");
            if (t.code == 0) {
                // An unread entity is tallied only when it closes, so that its code 8 layer has
                // already been seen.
                if (cur == Cur::Unread) ++dwg_.unread[{unread, unread_layer}];
                if (auto missing = fields.missing(cur); !missing.empty()) {
                    Tag at = t;
                    // The error points at the entity's opening tag, not at the tag that closed it.
                    // For a VERTEX, `idx` is still the POLYLINE, so the message names that
                    // polyline's layer.
                    at.where = started;
                    const Entity& e = dwg_.entities[idx];
                    return fail(fmt::format("{}: {} on layer {:?} has {}", rd_.where(at),
                                            cur == Cur::Vertex ? "VERTEX" : kind_name(e.shape), e.layer, missing));
                }
                fields = Fields{};
                started = t.where;
                std::string_view kw = keyword(t);
                if (kw == "ENDSEC") return {};
                if (kw == "EOF" || kw == "SECTION") return unclosed("ENTITIES");
                // A VERTEX continues the polyline only directly after its POLYLINE or another
                // VERTEX. Any other keyword, including SEQEND, resets `poly`, so a later VERTEX
                // without a POLYLINE goes through the chain below and is tallied as unread under
                // "VERTEX".
                if (kw == "VERTEX" && poly != kNone) {
                    shape<PolylineEntity>(poly).vertices.push_back(Vertex{});
                    cur = Cur::Vertex;
                    continue;
                }
                poly = kNone;
                cur = Cur::Other;
                layer_seen = false;
                Shape s;
                if (kw == "ARC") cur = Cur::Arc, s = ArcEntity{};
                else if (kw == "CIRCLE") cur = Cur::Circle, s = CircleEntity{};
                else if (kw == "LINE") cur = Cur::Line, s = LineEntity{};
                else if (kw == "LWPOLYLINE") cur = Cur::Lw, s = LwPolylineEntity{};
                else if (kw == "POLYLINE") cur = Cur::Poly, s = PolylineEntity{};
                else if (kw == "SPLINE") cur = Cur::Spline, s = SplineEntity{};
                else if (!draws_no_outline(kw)) {
                    unread = unread_kind(kw);
                    cur = Cur::Unread;
                    unread_layer = "0";
                    continue;
                }
                if (cur != Cur::Other) {
                    dwg_.entities.push_back(Entity{"0", std::move(s)});
                    idx = dwg_.entities.size() - 1;
                    if (cur == Cur::Poly) poly = idx;
                }
                continue;
            }
            // Tags of kinds that draw no outline are ignored, including their layer.
            if (cur == Cur::Other) continue;
            if (cur == Cur::Unread) {
                if (t.code == 8) unread_layer.assign(t.text);
                continue;
            }
            // Code 8 inside a VERTEX does not change the layer; the vertex keeps its polyline's
            // layer.
            if (t.code == 8 && cur != Cur::Vertex) {
                dwg_.entities[idx].layer.assign(t.text);
                layer_seen = true;
                continue;
            }
            fields.add(cur, t.code);
            // The declared count is parsed separately, only for the check in Fields::missing. If
            // it cannot be parsed, `declared` stays −1 and the vertex count goes unchecked, since
            // field() ignores code 90.
            if (cur == Cur::Lw && t.code == 90) {
                auto count = integer(t);
                if (count) fields.declared = *count;
            }
            Status st = field(cur, idx, poly, t);
            // The entity's layer is named only after a code 8 tag has been seen; before that the
            // layer is just the default "0".
            if (!st) {
                const Entity& e = dwg_.entities[idx];
                return fail(layer_seen ? fmt::format("{} (in {} on layer {:?})", st.error().detail(),
                                                     kind_name(e.shape), e.layer)
                                       : fmt::format("{} (in {})", st.error().detail(), kind_name(e.shape)));
            }
        }
    }

    // Routes one value to the shape being read. Codes a kind does not use are ignored, and a value
    // that fails to parse or check is returned as an error, which entities() reports with its
    // context.
    Status field(Cur cur, std::size_t idx, std::size_t poly, const Tag& t) {
        const int c = t.code;
        auto set = [&](double& dst) -> Status {
            VARNOK_TRY(double v, real(t));
            dst = v;
            return {};
        };
        auto radius = [&](double& dst, const char* kind) -> Status {
            VARNOK_CHECK(set(dst));
            if (dst < 0.0) return fail(fmt::format("{}: {} radius {} is negative", rd_.where(t), kind, dst));
            return {};
        };
        // The extrusion is read only for ARC, CIRCLE, LWPOLYLINE and POLYLINE: 210 → index 0, 220
        // → 1, 230 → 2, from c / 10 − 21. LINE and SPLINE ignore it, and off_plane treats them as
        // in the plane.
        if ((c == 210 || c == 220 || c == 230) &&
            (cur == Cur::Arc || cur == Cur::Circle || cur == Cur::Lw || cur == Cur::Poly))
            return set(dwg_.entities[idx].extrusion[static_cast<std::size_t>(c / 10 - 21)]);
        switch (cur) {
            case Cur::Arc: {
                auto& a = shape<ArcEntity>(idx);
                if (c == 10) return set(a.cx);
                if (c == 20) return set(a.cy);
                // Negative radii are refused; a zero radius is accepted here.
                if (c == 40) return radius(a.r, "arc");
                if (c == 50) return set(a.start_deg);
                if (c == 51) return set(a.end_deg);
                return {};
            }
            case Cur::Circle: {
                auto& a = shape<CircleEntity>(idx);
                if (c == 10) return set(a.cx);
                if (c == 20) return set(a.cy);
                if (c == 40) return radius(a.r, "circle");
                return {};
            }
            case Cur::Line: {
                auto& l = shape<LineEntity>(idx);
                if (c == 10) return set(l.start.x);
                if (c == 20) return set(l.start.y);
                if (c == 11) return set(l.end.x);
                if (c == 21) return set(l.end.y);
                return {};
            }
            case Cur::Lw: {
                auto& p = shape<LwPolylineEntity>(idx);
                if (c == 70) {
                    VARNOK_TRY(p.flags, integer(t));
                    return {};
                }
                // Each 10 opens a new vertex, so the 20 and 42 that follow belong to it.
                if (c == 10) {
                    p.vertices.push_back(Vertex{});
                    return set(p.vertices.back().x);
                }
                // A 20 or 42 before any 10 has no vertex to fill and is ignored here; Fields has
                // already noted the stray y and reports it when the entity closes.
                if (p.vertices.empty()) return {};
                if (c == 20) return set(p.vertices.back().y);
                if (c == 42) return set(p.vertices.back().bulge);
                return {};
            }
            // Only the flags are taken from the POLYLINE itself; its points arrive in the VERTEX
            // entities that follow it.
            case Cur::Poly: {
                if (c == 70) {
                    VARNOK_TRY(shape<PolylineEntity>(idx).flags, integer(t));
                }
                return {};
            }
            case Cur::Vertex: {
                // `poly` is the collecting POLYLINE, and entities() pushed this VERTEX's empty
                // vertex before any of its tags, so back() exists.
                auto& v = shape<PolylineEntity>(poly).vertices.back();
                if (c == 10) return set(v.x);
                if (c == 20) return set(v.y);
                if (c == 42) return set(v.bulge);
                return {};
            }
            case Cur::Spline: {
                auto& s = shape<SplineEntity>(idx);
                if (c == 71) {
                    VARNOK_TRY(s.degree, integer(t));
                    return {};
                }
                // Knots (40) and weights (41) are collected in the order they appear.
                if (c == 40 || c == 41) {
                    VARNOK_TRY(double v, real(t));
                    (c == 40 ? s.knots : s.weights).push_back(v);
                    return {};
                }
                // Each 10 opens a control point and each 11 opens a fit point; the matching 20 or
                // 21 fills the last point of the same list and is dropped when that list is still
                // empty.
                if (c == 10 || c == 11) {
                    auto& pts = c == 10 ? s.control : s.fit;
                    pts.push_back(Point{});
                    return set(pts.back().x);
                }
                if (c == 20 || c == 21) {
                    auto& pts = c == 20 ? s.control : s.fit;
                    if (pts.empty()) return {};
                    return set(pts.back().y);
                }
                return {};
            }
            case Cur::Other:
            case Cur::Unread:
                break;
        }
        return {};
    }

    TagReader rd_;
    Drawing dwg_;
};

// ---- DXB ---------------------------------------------------------------------------
//
// Items: one type byte, then its fields. w: a coordinate (16-bit integer times the
// scale factor in integer mode, 8-byte real in real mode); a: an angle (32-bit integer
// in millionths of a degree, or real degrees); u: a bulge (32-bit integer over 2^24,
// or real); n: 16-bit integer; f: 8-byte real.
//   0 end of file            1 line (4w)            2 point (2w)
//   3 circle (3w)            8 arc (3w, 2a)         9 trace (8w)
//  10 3D line (6w)          11 solid (8w)          17 sequence end
//  19 polyline (n closed)   20 vertex (2w)         22 3D face (12w)
// 128 scale factor (f)     129 layer (NUL-terminated name)
// 130 line extension (2w)  131 trace extension (4w) 132 block base (2w)
// 133 bulge of the last vertex (u)  134 width (2w)  135 number mode (n: 0 integer, 1 real)
// 136 colour (n)           137 3D line extension (3w)
class DxbParser {
public:
    // Reading starts right after the sentinel, and byte offsets in messages count from the start
    // of the input.
    explicit DxbParser(std::string_view data) : d_(data), pos_(kDxbSentinel.size()) {}

    // at_ records where each item starts, for messages. Items are read until the type-0 end item;
    // running out of data before it counts as truncation.
    Result<Drawing> run() {
        for (;;) {
            if (pos_ >= d_.size()) return fail("DXB: missing end-of-file item (truncated file?)");
            at_ = pos_;
            int type = static_cast<unsigned char>(d_[pos_++]);
            Status st = item(type);
            if (!st) return std::move(st).error();
            if (type == 0) return std::move(dwg_);
        }
    }

private:
    // The offset is the start of the item being read, not the exact byte where the data ran out.
    Error truncated() const {
        return fail(fmt::format("DXB byte offset {}: unexpected end of data (truncated file?)", at_));
    }

    bool need(std::size_t n) const { return d_.size() - pos_ >= n; }

    Result<std::int64_t> integer(int bytes) {
        if (!need(static_cast<std::size_t>(bytes))) return truncated();
        std::int64_t v = signed_le(d_.data() + pos_, bytes);
        pos_ += static_cast<std::size_t>(bytes);
        return v;
    }

    Result<double> f8() {
        if (!need(8)) return truncated();
        double v = real_le(d_.data() + pos_);
        pos_ += 8;
        return v;
    }

    Result<double> finite(double v) const {
        if (!std::isfinite(v))
            return fail(fmt::format("DXB byte offset {}: value is not a finite number", at_));
        return v;
    }

    // integer_bytes and divisor give the integer-mode encoding.
    Result<double> number(int integer_bytes, double divisor, bool scaled) {
        if (real_mode_) {
            VARNOK_TRY(double v, f8());
            return finite(v);
        }
        VARNOK_TRY(std::int64_t i, integer(integer_bytes));
        double v = static_cast<double>(i) / divisor;
        return finite(scaled ? v * scale_ : v);
    }
    Result<double> w() { return number(2, 1.0, true); }
    Result<double> a() { return number(4, 1e6, false); }
    Result<double> u() { return number(4, 16777216.0, false); }

    // Values that are skipped are still read through w(), so a truncated or non-finite value fails
    // even though it is discarded.
    Status skip_w(int count) {
        for (int i = 0; i < count; ++i) VARNOK_CHECK(w());
        return {};
    }

    // Any new entity ends the current polyline, so vertex items count only while the polyline item
    // is the most recent entity.
    void add(Shape s) {
        poly_.reset();
        dwg_.entities.push_back(Entity{layer_, std::move(s)});
    }

    // last_ moves to the new end, so the extension items (130, 137) continue from the end of the
    // previous line.
    Status line_to(double x, double y) {
        add(LineEntity{last_, Point{x, y}});
        last_ = Point{x, y};
        return {};
    }

    Status item(int type) {
        switch (type) {
            case 0:
                return {};
            case 1:
            // The z of a 3D line (type 10) is read and dropped; the start becomes last_ before the
            // line is added.
            case 10: {
                const bool three = type == 10;
                VARNOK_TRY(double x1, w());
                VARNOK_TRY(double y1, w());
                if (three) VARNOK_CHECK(w());
                VARNOK_TRY(double x2, w());
                VARNOK_TRY(double y2, w());
                if (three) VARNOK_CHECK(w());
                last_ = Point{x1, y1};
                return line_to(x2, y2);
            }
            case 130:
            case 137: {
                VARNOK_TRY(double x, w());
                VARNOK_TRY(double y, w());
                if (type == 137) VARNOK_CHECK(w());
                return line_to(x, y);
            }
            // Points, block bases and widths draw no outline; their coordinates are read and
            // discarded.
            case 2:
            case 132:
            case 134:
                return skip_w(2);
            case 3: {
                VARNOK_TRY(double cx, w());
                VARNOK_TRY(double cy, w());
                VARNOK_TRY(double r, w());
                add(CircleEntity{cx, cy, r});
                return {};
            }
            case 8: {
                ArcEntity e;
                VARNOK_TRY(e.cx, w());
                VARNOK_TRY(e.cy, w());
                VARNOK_TRY(e.r, w());
                VARNOK_TRY(e.start_deg, a());
                VARNOK_TRY(e.end_deg, a());
                add(e);
                return {};
            }
            // Traces, solids and 3D faces are tallied as unread under fixed kind names on the
            // current layer.
            case 9:
            case 11:
                ++dwg_.unread[{type == 9 ? "TRACE" : "SOLID", layer_}];
                return skip_w(8);
            case 22:
                ++dwg_.unread[{"3DFACE", layer_}];
                return skip_w(12);
            case 131:
                return skip_w(4);
            case 17:
                poly_.reset();
                return {};
            // The 16-bit value is stored as the polyline's flags; its vertices arrive in the
            // type-20 items that follow.
            case 19: {
                VARNOK_TRY(std::int64_t closed, integer(2));
                add(PolylineEntity{static_cast<int>(closed), {}});
                poly_ = dwg_.entities.size() - 1;
                return {};
            }
            case 20: {
                VARNOK_TRY(double x, w());
                VARNOK_TRY(double y, w());
                if (poly_)
                    std::get<PolylineEntity>(dwg_.entities[*poly_].shape).vertices.push_back(Vertex{x, y, 0.0});
                return {};
            }
            // The bulge goes to the last vertex of the current polyline and is dropped when there
            // is no polyline or no vertex yet.
            case 133: {
                VARNOK_TRY(double b, u());
                if (poly_) {
                    auto& vs = std::get<PolylineEntity>(dwg_.entities[*poly_].shape).vertices;
                    if (!vs.empty()) vs.back().bulge = b;
                }
                return {};
            }
            // A new scale applies only to coordinates read after it, and only in integer mode.
            case 128: {
                VARNOK_TRY(double s, f8());
                VARNOK_TRY(scale_, finite(s));
                return {};
            }
            // The layer name runs up to the next NUL and applies to every item that follows, until
            // the next layer item.
            case 129: {
                std::size_t nul = d_.find('\0', pos_);
                if (nul == std::string_view::npos) return truncated();
                layer_.assign(d_.substr(pos_, nul - pos_));
                pos_ = nul + 1;
                return {};
            }
            // Any non-zero mode switches to reals; the mode affects every number read after it.
            case 135: {
                VARNOK_TRY(std::int64_t mode, integer(2));
                real_mode_ = mode != 0;
                return {};
            }
            // The colour is read only to move past it; a missing value counts as truncation.
            case 136:
                return integer(2).ok() ? Status{} : Status{truncated()};
            // An unknown type stops the read, because the size of its fields is not known and the
            // items after it could not be framed.
            default:
                return fail(fmt::format("DXB byte offset {}: unknown item type {}", at_, type));
        }
    }

    std::string_view d_;
    // pos_ is the offset of the next unread byte within the whole input.
    std::size_t pos_;
    std::size_t at_ = 0;
    Drawing dwg_;
    std::string layer_ = "0";
    bool real_mode_ = false;
    // Starts at 1.0, so integer-mode coordinates are taken as they are until a scale item arrives.
    double scale_ = 1.0;
    Point last_;
    // The index of the polyline collecting vertex and bulge items; it is empty after a sequence
    // end or after any other entity.
    std::optional<std::size_t> poly_;
};

}  // namespace

// Indexed by the variant index without a check, so the names must follow the order of Shape's
// alternatives, and a new alternative needs a name here.
const char* kind_name(const Shape& shape) {
    static constexpr const char* kNames[] = {"ARC", "CIRCLE", "LINE", "LWPOLYLINE", "POLYLINE", "SPLINE"};
    return kNames[shape.index()];
}

// An entity counts as in the plane when its extrusion points along +z within 1e-12 of z: (0, 0, 1)
// and (1e-13, 0, 1) are in the plane, while (0, 0, −1) and (1, 0, 1) are off it. Lines, splines
// and polylines with flag 8, 16 or 64 are never off the plane.
bool off_plane(const Entity& entity) {
    const Shape& s = entity.shape;
    if (std::holds_alternative<LineEntity>(s) || std::holds_alternative<SplineEntity>(s)) return false;
    // 3D polylines, meshes and polyface meshes hold world coordinates.
    if (auto* p = std::get_if<PolylineEntity>(&s); p && (p->flags & (8 | 16 | 64)) != 0) return false;
    const auto& [x, y, z] = entity.extrusion;
    return !(z > 0.0 && std::abs(x) <= 1e-12 * z && std::abs(y) <= 1e-12 * z);
}

// The byte-coded sentinel is checked first, then the DXB sentinel; anything else is read as text,
// after skipping the byte-order mark if one is present.
Result<Drawing> parse_drawing(std::string_view bytes) {
    if (bytes.substr(0, kBinarySentinel.size()) == kBinarySentinel) {
        std::size_t start = kBinarySentinel.size();
        // The first group is 0 (SECTION) or a 999 comment: as a 2-byte code that is
        // 00 00 or E7 03, which no valid 1-byte-code file starts with.
        std::string_view first = bytes.substr(start, 2);
        // Anything other than these two openings is read with 1-byte codes.
        bool two = first == std::string_view("\0\0", 2) || first == "\xE7\x03";
        return Parser(TagReader(bytes, two ? TagReader::Form::Binary2 : TagReader::Form::Binary1, start)).run();
    }
    if (bytes.substr(0, kDxbSentinel.size()) == kDxbSentinel) return DxbParser(bytes).run();
    std::size_t start = bytes.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
    return Parser(TagReader(bytes, TagReader::Form::Text, start)).run();
}

// The whole file is read into `data`, which outlives the parse, so the tag views into it stay
// valid. A read failure is reported with the quoted path.
Result<Drawing> read_drawing(const std::string& path) {
    std::string data, err;
    if (!read_regular_file(path, data, err)) return fail(fmt::format("{:?}: {}", path, err));
    return parse_drawing(data);
}

}  // namespace varnok::io::dxf
