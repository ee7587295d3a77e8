// The file importers: DXF drawings as a Geometry or a CompoundGeometry, gmsh meshes
// as a Mesh.
#include <pybind11/pybind11.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bind_geometry.hpp"
#include "convert.hpp"
#include "core/composite/region.hpp"
#include "core/format.hpp"
#include "core/io/dxf.hpp"
#include "core/io/dxf_geometry.hpp"
#include "core/io/gmsh.hpp"
#include "core/mesh/mesh.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace dxf = varnok::io::dxf;

namespace {

// An engine warning line as a UserWarning, so that a script can catch or silence it;
// the default filter still prints it on standard error.
void warn_line(std::string text) {
    // Empty text issues no warning, so callers can pass any engine message straight through
    // without testing it first.
    if (text.empty()) return;
    // Only one trailing newline is removed: the warning display ends its printed line itself, so a
    // message ending in a newline would leave a blank line on standard error.
    if (text.back() == '\n') text.pop_back();
    warn(text);
}

// Path arguments go through here. The text must be a str, and one holding a NUL character is
// refused with the same ValueError message Python's own file functions give, with the argument
// named in the note.
std::string to_path(pyb::handle obj, const char* name) {
    std::string path = to_str(obj, name);
    if (path.find('\0') != std::string::npos) raise_with_note(PyExc_ValueError, "embedded null byte", name);
    return path;
}

// Loads the drawing and issues its warnings: the unitless one, and the one on entities
// that may draw outlines but were not read as drawn (on the mapped layers only, when
// `layers` is set).
dxf::Layered load(const std::string& path, const dxf::DxfOptions& options,
                  const std::map<std::string, varnok::material::Material>* layers = nullptr) {
    // The load runs inside interruptible and its Result goes through unwrap, so a file that cannot
    // be read raises before the tolerance check and before any warning.
    dxf::Layered layered = unwrap(interruptible([&] { return dxf::load_layered(path, options); }));
    // A tolerance as wide as the open pieces would join any end to any other.
    const double reach = dxf::extent(layered.open);
    // The extent is zero when there are no open pieces, and then any merge_tol passes. Example:
    // open pieces spanning 50 drawing units refuse merge_tol = 50 but accept 49.9; the negated
    // comparison makes a tolerance equal to the extent fail.
    if (reach > 0.0 && !(options.merge_tol < reach))
        raise_bare(varnok::fmt::format("merge_tol must be below the extent of the open pieces ({:g}), got {:g}", reach,
                                       options.merge_tol));
    // Warnings follow the tolerance check, so a refused call issues none of them.
    if (layered.assumed_millimetres) warn_line(dxf::kUnitlessWarning);
    // With `layers` null, as from import_dxf, entities on every layer are considered; an empty
    // message issues nothing through warn_line.
    warn_line(dxf::unread_warning(layered, layers));
    return layered;
}

// The rings of one import, with the warning on open pieces left out.
dxf::Rings rings_of(std::vector<dxf::TaggedPath> closed, std::vector<dxf::TaggedPath> open, double tol) {
    // Both path lists are moved in; the callers pass members they do not touch afterwards.
    dxf::Rings rings =
        interruptible([&] { return dxf::assemble_rings(std::move(closed), std::move(open), tol); });
    // Issued once per call, so import_dxf_composite can give one such warning per layer.
    warn_line(dxf::unclosed_warning(rings));
    return rings;
}

// The three options convert in argument order, so with several wrong arguments the error names the
// first of arc_segments, merge_tol and unit_scale.
void read_options(dxf::DxfOptions& options, pyb::handle arc_segments, pyb::handle merge_tol,
                  pyb::handle unit_scale) {
    options.arc_segments = to_count(arc_segments, "arc_segments");
    // merge_tol must be finite here, so the comparison in load meets no NaN or infinity.
    options.merge_tol = to_finite_f64(merge_tol, "merge_tol");
    // None leaves unit_scale empty, which, as the import_dxf text says, lets the file's $INSUNITS
    // header choose the scale.
    options.unit_scale = optional_of(unit_scale, to_f64, "unit_scale");
}

}  // namespace

VARNOK_FUNCTION(import_dxf) {
    // Each argument is taken as a raw handle and converted by hand, so a wrong type raises the
    // module's own error with the argument named in its note rather than pybind11's overload
    // mismatch.
    m.def(
        "import_dxf",
        [](pyb::handle path, pyb::handle arc_segments, pyb::handle merge_tol, pyb::handle unit_scale) {
            dxf::DxfOptions options;
            // The path converts first, so a bad path is reported before any option.
            const std::string p = to_path(path, "path");
            read_options(options, arc_segments, merge_tol, unit_scale);
            // No layer map is given, so the unread-entity warning covers all layers.
            dxf::Layered layered = load(p, options);
            auto rings = rings_of(std::move(layered.closed), std::move(layered.open), options.merge_tol);
            // A drawing whose pieces form no closed ring fails here, before the geometry is built;
            // rings_of has already issued its unclosed-piece warning.
            if (rings.rings.empty())
                throw to_py_err(varnok::error::import_failed(
                    "no closed loops found in DXF (need closed polylines, circles, or stitchable arcs/lines)"));
            // Building the geometry can fail on its own, and unwrap raises that failure.
            auto geometry = unwrap(interruptible([&] { return dxf::rings_geometry(rings); }));
            // The rings are compared with the geometry built from them, so rings the geometry left
            // out can only be reported once it exists.
            warn_line(interruptible([&] { return dxf::left_out_warning(rings, geometry); }));
            return geometry_to_py(std::move(geometry));
        },
        pyb::arg("path"), pyb::arg("arc_segments") = 64, pyb::arg("merge_tol") = 1e-6,
        pyb::arg("unit_scale") = pyb::none(),
        doc("import_dxf(path, arc_segments=64, merge_tol=1e-6, unit_scale=None)",
            "Import a DXF file as a single multi-shape `Geometry`: every closed loop is assembled and "
            "holes are detected by nesting with the even-odd rule (material where an odd number of loops "
            "go round, so a loop drawn twice cancels itself).\n\n"
            "`arc_segments` sets the tessellation density of curves and arcs per full turn; `merge_tol` "
            "is the endpoint tolerance for stitching open LINE and ARC segments into loops. Coordinates "
            "are scaled to millimetres from the file's `$INSUNITS` header; `unit_scale` (mm per drawing "
            "unit) overrides that inference, and a unitless header otherwise assumes millimetres with "
            "a warning. Entities not read that may draw outlines (every kind but the six read and those of "
            "text, dimensions, points and the like: ELLIPSE, HATCH, INSERT, a kind the reader does not know "
            "or a misspelt name), arcs and polylines off the drawing plane, open pieces that close no loop "
            "and rings narrower than the touching tolerance (1e-7 of the largest distance between the "
            "drawing's points), which the geometry leaves out, are reported as `UserWarning`s through "
            "Python's `warnings` module (printed on standard error unless filtered).")
            .c_str());
}

VARNOK_FUNCTION(import_dxf_composite) {
    m.def(
        "import_dxf_composite",
        [](pyb::handle path, pyb::handle layer_materials, pyb::handle arc_segments, pyb::handle merge_tol,
           pyb::handle unit_scale) {
            dxf::DxfOptions options;
            const std::string p = to_path(path, "path");
            // PyDict_Check also accepts dict subclasses; any other mapping is refused with a
            // TypeError naming layer_materials.
            if (!PyDict_Check(layer_materials.ptr())) raise_not_instance(layer_materials, "dict", "layer_materials");
            // Each key must be a str and each value a Material; the Material is copied into the
            // options' map, whose value type is Material.
            for (auto [key, value] : pyb::reinterpret_borrow<pyb::dict>(layer_materials))
                options.layer_materials.insert_or_assign(
                    to_str(key, "layer_materials"),
                    to_instance<varnok::material::Material>(value, "layer_materials", "Material"));
            // The map is read before the numeric options, so a bad map is reported before a bad
            // arc_segments.
            read_options(options, arc_segments, merge_tol, unit_scale);
            // Passing the map limits the unread-entity warning to mapped layers. The drawing is
            // then split per layer into a pair of closed and open paths.
            auto groups = dxf::group_by_layer(load(p, options, &options.layer_materials));
            // Unmapped layer names gather here for one warning after the loop.
            std::vector<std::string> skipped;
            varnok::composite::CompositeGeometry composite;
            for (auto& [layer, paths] : groups) {
                auto it = options.layer_materials.find(layer);
                // A layer present in the drawing but absent from the map is skipped, not refused.
                if (it == options.layer_materials.end()) {
                    skipped.push_back(layer);
                    continue;
                }
                // Open pieces are stitched within their own layer only.
                auto rings = rings_of(std::move(paths.first), std::move(paths.second), options.merge_tol);
                // A mapped layer with no closed ring adds no region and raises nothing; only a
                // result with no region at all is refused below.
                if (rings.rings.empty()) continue;
                auto geometry = unwrap(interruptible([&] { return dxf::rings_geometry(rings); }));
                warn_line(interruptible([&] { return dxf::left_out_warning(rings, geometry); }));
                // The region pairs the layer's polygons with a copy of its mapped Material;
                // regions follow the order in which groups yields layers.
                composite.regions.push_back(varnok::composite::MaterialRegion{geometry.polygons(), it->second});
            }
            // One warning lists every skipped layer, after the per-layer ones.
            if (!skipped.empty()) warn_line(dxf::skipped_layers_warning(skipped));
            // Example: a map that names only a layer absent from the drawing, or one holding only
            // open pieces, leaves regions empty and raises.
            if (composite.regions.empty())
                throw to_py_err(varnok::error::non_positive_area(
                    "no DXF layer with closed loops matched a material in layer_materials"));
            return pyb::cast(std::move(composite));
        },
        pyb::arg("path"), pyb::arg("layer_materials"), pyb::arg("arc_segments") = 64, pyb::arg("merge_tol") = 1e-6,
        pyb::arg("unit_scale") = pyb::none(),
        doc("import_dxf_composite(path, layer_materials, arc_segments=64, merge_tol=1e-6, unit_scale=None)",
            "Import a DXF file as a multi-material `CompoundGeometry`: closed loops are grouped by their "
            "DXF layer and each layer is filled with the `Material` mapped to it in `layer_materials` (a "
            "dict of layer name to `Material`).\n\n"
            "One material region per mapped layer, in sorted layer-name order; layers absent from the map "
            "are skipped. `arc_segments`, `merge_tol` and `unit_scale` behave as in `import_dxf`.")
            .c_str());
}

VARNOK_FUNCTION(import_gmsh) {
    m.def(
        "import_gmsh",
        [](pyb::handle path) {
            const std::string p = to_path(path, "path");
            // The importer writes its note here; warn_line issues it only if it is not empty.
            std::string warning;
            auto mesh = unwrap(interruptible([&] { return varnok::io::gmsh::import_gmsh(p, &warning); }));
            // Issued only after the mesh was read, since a failed import raises at unwrap first.
            warn_line(std::move(warning));
            return pyb::cast(std::move(mesh));
        },
        pyb::arg("path"),
        doc("import_gmsh(path)",
            "Import a gmsh `.msh` triangular mesh in the version 2 text format (3-node or 6-node "
            "triangles, with physical or region tags) as a solvable `Mesh`. A node where triangles meet "
            "without sharing an edge is split, one copy per group of triangles: parts meeting at a point "
            "warp apart.\n\n"
            "Nodes that no triangle uses (an arc's centre, a point of the drawing, the earlier line of a "
            "node id given twice) are dropped with a `UserWarning` that counts them and names the first by "
            "its id and line. The mesh's nodes are the used nodes in the file's order, then, for 3-node "
            "triangles, the added midside nodes: node i of the mesh is the i-th used node of the file. A "
            "malformed file is refused with the line and the reason: every counted node line holds id, x, "
            "y and z, every counted element line one whole element, and a block holds as many lines as "
            "its count.")
            .c_str());
}
