// gmsh meshes in the version 2 text format: 3-node (type 2) or 6-node (type 9)
// triangles, the first tag of each as its region.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/point.hpp"
#include "core/mesh/mesh.hpp"

namespace varnok::io::gmsh {

using NodeMap = std::unordered_map<std::int64_t, std::size_t>;

// The nodes that no triangle uses, left out of the mesh.
struct UnusedNodes {
    std::size_t count = 0;
    std::int64_t first_id = 0;     // the first of them in file order
    std::size_t first_line = 0;
    bool first_redefined = false;  // a later line gives its id to another node
};

// The triangles of a file, before they become a mesh. Exactly one of t3 and t6 is
// non-empty; `regions` has one index per element of that list. `nodes` holds the
// nodes that some triangle uses, in file order.
struct Triangles {
    std::vector<geometry::Point> nodes;
    std::vector<std::array<std::uint64_t, 3>> t3;
    std::vector<std::array<std::uint64_t, 6>> t6;
    std::vector<std::uint64_t> regions;
    UnusedNodes unused;
    std::size_t first_line = 0;  // of the first triangle
};

// The warning line on dropped nodes; empty when there are none.
std::string unused_warning(const UnusedNodes& unused);

// The count on the line after "$Nodes" or "$Elements".
Result<std::uint64_t> parse_count(std::optional<std::string_view> line, std::string_view section);
// A node token of an element line, as a node index.
Result<std::size_t> look(std::string_view token, const NodeMap& nodes);

Result<Triangles> parse_triangles(std::string_view text);

// The triangles as a solvable mesh (midside nodes added to 3-node triangles); the
// warning on dropped nodes goes to `warning` when given (empty for none).
Result<mesh::Mesh> parse_gmsh(std::string_view text, std::string* warning = nullptr);
// read_text, then parse_gmsh.
Result<mesh::Mesh> import_gmsh(const std::string& path, std::string* warning = nullptr);

// The $MeshFormat check alone, on the raw bytes: a binary or version 3+ file is
// refused by its header before its body is decoded as text.
Status check_format(std::string_view bytes);

// The file's text: a regular file, valid UTF-8, its header acceptable.
Result<std::string> read_text(const std::string& path);

}  // namespace varnok::io::gmsh
