// Mesh: a mesh made by an outside tool, measured and solved here.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <unordered_set>

#include "bind_mesh.hpp"
#include "bind_properties.hpp"
#include "convert.hpp"
#include "core/mesh/mesh.hpp"
#include "core/properties/warping.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
using varnok::mesh::Mesh;

namespace varnok::py {

// Lays the points out row by row as x then y, so 3 nodes fill 6 doubles viewed as shape (3, 2); an
// empty span gives an empty (0, 2) array.
pyb::array_t<double> nodes_to_numpy(std::span<const geometry::Point> nodes) {
    std::vector<double> flat(nodes.size() * 2);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        flat[2 * i] = nodes[i].x;
        flat[2 * i + 1] = nodes[i].y;
    }
    // The buffer is moved into to_numpy, and the shape pairs the node count with the two columns.
    return to_numpy(std::move(flat), {static_cast<pyb::ssize_t>(nodes.size()), 2});
}

}  // namespace varnok::py

// Registers Mesh as a final class with read-only counts, area, geometric properties, a warping
// solve and the node array.
VARNOK_CLASS(Mesh) {
    pyb::class_<Mesh>(m, "Mesh", pyb::is_final(),
                      "A triangular finite-element mesh imported from an external tool (Gmsh `.msh`).\n\n"
                      "Exposes the mesh-derived geometric properties and a warping solve, so that a "
                      "section meshed elsewhere can be analysed by the Varnok solver.")
        .def_property_readonly("n_nodes", [](const Mesh& s) { return s.nodes.size(); })
        .def_property_readonly("n_elements", [](const Mesh& s) { return s.elements.size(); })
        .def_property_readonly(
            "n_regions",
            [](const Mesh& s) {
                // Duplicate tags collapse in the set, so regions tagged [1, 1, 2] give 2; the set
                // is rebuilt on every read.
                return std::unordered_set<std::uint64_t>(s.regions.begin(), s.regions.end()).size();
            },
            "Number of distinct region (physical) tags.")
        .def_property_readonly(
            "area", [](const Mesh& s) { return varnok::mesh::area_moments(s)[0]; },
            "Material area integrated from the mesh.")
        .def(
            "geometric", [](const Mesh& s) { return geometric_to_py(varnok::mesh::geometric(s)); },
            doc("geometric($self)",
                "Geometric properties integrated from the mesh (area, centroid, second moments, principal,\n"
                "section moduli, radii, boundary perimeter).")
                .c_str())
        .def(
            "warping",
            [](const Mesh& s, pyb::handle poissons_ratio) {
                // Converted while the GIL is still held, because it reads a Python object and the
                // solve below runs without the GIL.
                const double nu = to_f64(poissons_ratio, "poissons_ratio");
                // Only the Mesh and the converted ratio are read inside the lambda, so no Python
                // object is touched while the GIL is released; unwrap then handles the result with
                // the GIL back.
                return unwrap(without_gil([&] {
                    // The area moments are recomputed from the mesh on each call and handed to the
                    // solver with nu.
                    return varnok::properties::warping(s, varnok::mesh::area_moments(s), nu);
                }));
            },
            pyb::arg("poissons_ratio") = 0.0,
            doc("warping($self, poissons_ratio=0.0)",
                "Solve the full warping property set on this mesh with Poisson's ratio `poissons_ratio`.")
                .c_str())
        .def(
            "mesh_nodes", [](const Mesh& s) { return nodes_to_numpy(s.nodes); },
            doc("mesh_nodes($self)", "Mesh node coordinates as an `(n_nodes, 2)` numpy array.").c_str());
}
