#include "core/io/gmsh.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/cancel.hpp"
#include "core/format.hpp"
#include "core/io/file.hpp"
#include "core/io/numbers.hpp"
#include "core/mesh/import.hpp"
#include "core/mesh/mesh.hpp"

namespace varnok::io::gmsh {

namespace {

Error fail(std::string detail) { return error::import_failed(std::move(detail)); }

// Lines split at line feeds, a carriage return before a line feed dropped with it.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    std::optional<std::string_view> next() {
        if (pos_ >= text_.size()) return std::nullopt;
        std::size_t nl = text_.find('\n', pos_);
        std::string_view line;
        unterminated_ = nl == std::string_view::npos;
        if (nl == std::string_view::npos) {
            line = text_.substr(pos_);
            pos_ = text_.size();
        } else {
            line = text_.substr(pos_, nl - pos_);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            pos_ = nl + 1;
        }
        ++number_;
        return line;
    }

    // The 1-based number of the last line given.
    std::size_t number() const { return number_; }

    // Whether the last line given ended at the end of the text, without a line feed.
    bool unterminated() const { return unterminated_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
    bool unterminated_ = false;
};

void split(std::string_view line, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
}

Status mesh_format(std::optional<std::string_view> line) {
    if (!line) return fail("truncated $MeshFormat");
    std::vector<std::string_view> tok;
    split(*line, tok);
    std::optional<double> version;
    if (!tok.empty()) version = parse_f64(tok[0]);
    if (!version) return fail("missing mesh version");
    if (*version >= 3.0)
        return fail(fmt::format("Gmsh .msh format v{} is unsupported; export as version 2 ASCII", *version));
    if (tok.size() > 1) {
        auto file_type = parse_i32(tok[1]);
        if (file_type && *file_type != 0) return fail("binary .msh is unsupported; export as version 2 ASCII");
    }
    return {};
}

enum class Header { None, Format, Nodes, Elements };

Header header_of(std::string_view line) {
    std::string_view t = trim(line);
    if (t == "$MeshFormat") return Header::Format;
    if (t == "$Nodes") return Header::Nodes;
    if (t == "$Elements") return Header::Elements;
    return Header::None;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        if (n - i < static_cast<std::size_t>(len)) return false;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// Nodes no triangle uses (arc centres and other points of the drawing, the earlier of
// two lines of one id) would be separate parts of the section: they are dropped, the
// others keeping their order.
void drop_unused(Triangles& out, const std::vector<std::int64_t>& ids, const std::vector<std::size_t>& lines,
                 const NodeMap& map) {
    const std::size_t n = out.nodes.size();
    std::vector<std::uint64_t> index(n, 0);
    for (const auto& t : out.t3)
        for (std::uint64_t k : t) index[k] = 1;
    for (const auto& t : out.t6)
        for (std::uint64_t k : t) index[k] = 1;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (index[i]) {
            out.nodes[kept] = out.nodes[i];
            index[i] = kept++;
            continue;
        }
        if (out.unused.count++ == 0) {
            out.unused.first_id = ids[i];
            out.unused.first_line = lines[i];
            out.unused.first_redefined = map.at(ids[i]) != i;
        }
    }
    if (kept == n) return;
    out.nodes.resize(kept);
    for (auto& t : out.t3)
        for (std::uint64_t& k : t) k = index[k];
    for (auto& t : out.t6)
        for (std::uint64_t& k : t) k = index[k];
}

}  // namespace

std::string unused_warning(const UnusedNodes& unused) {
    if (unused.count == 0) return {};
    return fmt::format("varnok: gmsh nodes that no triangle uses were dropped: {} node{}; the first is node {} on "
                       "line {}{}\n",
                       unused.count, unused.count == 1 ? "" : "s", unused.first_id, unused.first_line,
                       unused.first_redefined ? ", whose id a later line defines again" : "");
}

Result<std::uint64_t> parse_count(std::optional<std::string_view> line, std::string_view section) {
    std::optional<std::uint64_t> v;
    if (line) v = parse_u64(trim(*line));
    if (!v) return fail(fmt::format("missing/!count after {}", section));
    return *v;
}

Result<std::size_t> look(std::string_view token, const NodeMap& nodes) {
    auto id = parse_i64(token);
    if (!id) return fail("bad node id in element");
    auto it = nodes.find(*id);
    if (it == nodes.end()) return fail(fmt::format("element references undefined node {}", *id));
    return it->second;
}

// A block of the lines its header counts, one item (a node, an element) a line.
struct CountedBlock {
    Lines& lines;
    std::string_view name;  // the header, "$Nodes"
    std::string_view item;  // "node"
    std::uint64_t count;

    // The block whose header was just read: its count of lines.
    static Result<CountedBlock> open(Lines& lines, std::string_view name, std::string_view item) {
        VARNOK_TRY(const std::uint64_t count, parse_count(lines.next(), name));
        return CountedBlock{lines, name, item, count};
    }

    // Line i of `count`, split into `tok`. A line that runs into the end of the file
    // was cut there, maybe between two digits of a number; one that opens a section
    // ends the block early.
    Status line(std::uint64_t i, std::vector<std::string_view>& tok) const {
        auto l = lines.next();
        if (!l || lines.unterminated()) return fail(fmt::format("truncated {} block", name));
        if (trim(*l).starts_with('$'))
            return fail(fmt::format("truncated {} block: line {} ends it after {} of {} {}s", name, lines.number(), i,
                                    count, item));
        split(*l, tok);
        return {};
    }

    // The line just read does not hold one whole item.
    Error bad(std::string_view why) const {
        return fail(fmt::format("bad {} on line {}: {}", item, lines.number(), why));
    }
};

// The $Nodes block after its header: each node's point, and its id and line for the
// nodes no element uses.
Status read_nodes(Lines& lines, Triangles& out, NodeMap& map, std::vector<std::int64_t>& node_ids,
                  std::vector<std::size_t>& node_lines) {
    // Every counted line is one whole node (id, x, y, z), as for elements.
    VARNOK_TRY(const CountedBlock block, CountedBlock::open(lines, "$Nodes", "node"));
    std::vector<std::string_view> tok;
    // No reserve from the count: a file may claim any number of lines.
    for (std::uint64_t i = 0; i < block.count; ++i) {
        VARNOK_CHECK(block.line(i, tok));
        std::optional<std::int64_t> id;
        std::optional<double> x, y;
        if (tok.size() > 0) id = parse_i64(tok[0]);
        if (!id) return fail("bad node id");
        if (tok.size() > 1) x = parse_f64(tok[1]);
        if (!x) return fail("bad node x");
        if (tok.size() > 2) y = parse_f64(tok[2]);
        if (!y) return fail("bad node y");
        if (!std::isfinite(*x) || !std::isfinite(*y))
            return fail(fmt::format("node {} has a non-finite coordinate", *id));
        if (tok.size() != 4)
            return block.bad(fmt::format("a node needs 4 fields (id, x, y, z), got {}", tok.size()));
        if (!parse_f64(tok[3])) return block.bad(fmt::format("z {:?} is not a number", tok[3]));
        map[*id] = out.nodes.size();
        out.nodes.push_back(geometry::Point{*x, *y});
        node_ids.push_back(*id);
        node_lines.push_back(lines.number());
    }
    // A line past the count that opens no section is a node the count left out.
    Lines after = lines;
    if (auto l = after.next(); l && !trim(*l).starts_with('$'))
        return fail(fmt::format("$Nodes holds more lines than its count {}: line {} is not $EndNodes",
                                block.count, after.number()));
    return {};
}

// The $Elements block after its header: the triangles of either order, each with its
// first tag; other element types are passed over.
Status read_elements(Lines& lines, Triangles& out, const NodeMap& map, std::vector<std::int64_t>& t3_tags,
                     std::vector<std::int64_t>& t6_tags) {
    // Every counted line is one whole element: a line short of a field, or
    // one field too many (a byte that split a number), is refused, not skipped.
    VARNOK_TRY(const CountedBlock block, CountedBlock::open(lines, "$Elements", "element"));
    std::vector<std::string_view> tok;
    for (std::uint64_t i = 0; i < block.count; ++i) {
        VARNOK_CHECK(block.line(i, tok));
        if (tok.size() < 3)
            return block.bad(fmt::format("an element needs at least 3 fields (id, type, tag count), got {}",
                                   tok.size()));
        auto type = parse_i32(tok[1]);
        if (!type) return fail("bad element type");
        auto ntags = parse_u64(tok[2]);
        if (!ntags) return fail("bad element tag count");
        if (*ntags > tok.size() - 3)
            return block.bad(fmt::format("tag count {} but {} fields follow it", *ntags, tok.size() - 3));
        std::int64_t tag = 0;
        if (*ntags != 0) tag = parse_i64(tok[3]).value_or(0);
        const std::size_t start = static_cast<std::size_t>(*ntags) + 3;
        const std::size_t need = *type == 2 ? 3 : *type == 9 ? 6 : 0;
        if (need == 0) continue;
        if (tok.size() - start != need)
            return block.bad(fmt::format("a type {} triangle needs {} node ids after its tags, got {}", *type,
                                   need, tok.size() - start));
        std::array<std::uint64_t, 6> idx{};
        for (std::size_t k = 0; k < need; ++k) {
            VARNOK_TRY(idx[k], look(tok[start + k], map));
        }
        if (out.first_line == 0) out.first_line = lines.number();
        if (need == 3) {
            out.t3.push_back({idx[0], idx[1], idx[2]});
            t3_tags.push_back(tag);
        } else {
            out.t6.push_back(idx);
            t6_tags.push_back(tag);
        }
    }
    // A line past the count that is not the section's end is an element
    // the count left out.
    if (auto l = lines.next(); l && trim(*l) != "$EndElements")
        return fail(fmt::format("$Elements holds more lines than its count {}: line {} is not $EndElements",
                                block.count, lines.number()));
    return {};
}

Result<Triangles> parse_triangles(std::string_view text) {
    Triangles out;
    NodeMap map;
    std::vector<std::int64_t> t3_tags, t6_tags;
    std::vector<std::int64_t> node_ids;   // per node, its id
    std::vector<std::size_t> node_lines;  // and the line it was read from
    Lines lines(text);
    while (auto line = lines.next()) {
        cancel::poll();
        switch (header_of(*line)) {
            case Header::None:
                break;
            case Header::Format:
                VARNOK_CHECK(mesh_format(lines.next()));
                break;
            case Header::Nodes:
                VARNOK_CHECK(read_nodes(lines, out, map, node_ids, node_lines));
                break;
            case Header::Elements:
                VARNOK_CHECK(read_elements(lines, out, map, t3_tags, t6_tags));
                break;
        }
    }
    if (out.t3.empty() && out.t6.empty())
        return fail("no triangular elements (type 2 or 9) found in the .msh");
    if (!out.t3.empty() && !out.t6.empty())
        return fail("mixed T3 and T6 elements in one mesh are unsupported; use a single element order");
    drop_unused(out, node_ids, node_lines, map);
    const auto& tags = out.t3.empty() ? t6_tags : t3_tags;
    std::vector<std::int64_t> sorted(tags);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    out.regions.reserve(tags.size());
    for (std::int64_t t : tags)
        out.regions.push_back(static_cast<std::uint64_t>(std::lower_bound(sorted.begin(), sorted.end(), t) -
                                                       sorted.begin()));
    return out;
}

Status check_format(std::string_view bytes) {
    Lines lines(bytes);
    while (auto line = lines.next()) {
        Header h = header_of(*line);
        if (h == Header::Format) return mesh_format(lines.next());
        if (h != Header::None) return {};
    }
    return {};
}

Result<std::string> read_text(const std::string& path) {
    std::string data, err;
    if (!read_regular_file(path, data, err)) return fail(fmt::format("Gmsh read failed: {}", err));
    VARNOK_CHECK(check_format(data));
    if (!valid_utf8(data)) return fail("Gmsh read failed: stream did not contain valid UTF-8");
    return data;
}

}  // namespace varnok::io::gmsh

namespace varnok::io::gmsh {

Result<mesh::Mesh> parse_gmsh(std::string_view text, std::string* warning) {
    VARNOK_TRY(Triangles t, parse_triangles(text));
    if (warning) *warning = unused_warning(t.unused);
    const std::size_t first_line = t.first_line;
    VARNOK_TRY(mesh::Mesh m, !t.t3.empty() ? mesh::from_t3(std::move(t.nodes), t.t3, std::move(t.regions))
                                           : mesh::from_tri6(std::move(t.nodes), std::move(t.t6), std::move(t.regions)));
    const std::array<double, 6> am = mesh::area_moments(m);
    if (am[0] == 0.0)
        return fail(fmt::format("mesh has no area: the corners of every triangle coincide or lie on one line (the "
                                "first triangle is on line {})",
                                first_line));
    if (am[0] < 0.0)
        return fail(fmt::format("mesh area {} is negative: midside nodes turn its triangles inside out", am[0]));
    // Finite coordinates can still give an infinite area or moment (1e300 and up).
    constexpr const char* names[] = {"area", "centroid x", "centroid y", "second moment ixx", "second moment iyy",
                                     "product moment ixy"};
    for (std::size_t k = 0; k < am.size(); ++k)
        if (!std::isfinite(am[k]))
            return fail(fmt::format("mesh {} is not finite ({}): coordinates beyond double precision", names[k], am[k]));
    return m;
}

Result<mesh::Mesh> import_gmsh(const std::string& path, std::string* warning) {
    VARNOK_TRY(std::string text, read_text(path));
    return parse_gmsh(text, warning);
}

}  // namespace varnok::io::gmsh
