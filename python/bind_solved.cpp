// SolvedSection: one mesh and warping solve of a section, reused across requests.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "bind_mesh.hpp"
#include "bind_properties.hpp"
#include "bind_stress.hpp"
#include "convert.hpp"
#include "core/properties/properties.hpp"
#include "core/section/analysis.hpp"
#include "docs.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
using varnok::section::SolvedSection;

// SolvedSection is bound directly as the core type, without a Py wrapper, and is final.
VARNOK_CLASS(SolvedSection) {
    pyb::class_<SolvedSection>(m, "SolvedSection", pyb::is_final(),
                               "A solved cross-section: owns one mesh + warping solve, reused across load cases.")
        .def(
            "geometric", [](const SolvedSection& s) { return geometric_to_py(s.geometric); },
            doc("geometric($self)", "Exact geometric properties (mesh-free), as stored at analysis time.")
                .c_str())
        .def(
            "plastic",
            [](const SolvedSection& s) {
                // The plastic properties are recomputed on every call from the stored geometry and
                // geometric properties rather than read from a stored field.
                return plastic_to_py(varnok::properties::plastic(s.geometry, s.geometric));
            },
            doc("plastic($self)", "Plastic properties (mesh-free).").c_str())
        .def(
            "warping", [](const SolvedSection& s) { return s.warping; },
            doc("warping($self)", "The full warping property set.").c_str())
        .def("stress", &solved_stress, pyb::arg("n") = 0.0, pyb::arg("vx") = 0.0, pyb::arg("vy") = 0.0,
             pyb::arg("mxx") = 0.0, pyb::arg("myy") = 0.0, pyb::arg("m11") = 0.0, pyb::arg("m22") = 0.0,
             pyb::arg("mzz") = 0.0,
             doc("stress($self, n=0.0, vx=0.0, vy=0.0, mxx=0.0, myy=0.0, m11=0.0, m22=0.0, mzz=0.0)",
                 std::string("Per-node 25-key stress field for a load case (all actions default to 0).") + kMomentSigns)
                 .c_str())
        .def("stress_at", &solved_stress_at, pyb::arg("points"), pyb::arg("n") = 0.0, pyb::arg("vx") = 0.0,
             pyb::arg("vy") = 0.0, pyb::arg("mxx") = 0.0, pyb::arg("myy") = 0.0, pyb::arg("m11") = 0.0,
             pyb::arg("m22") = 0.0, pyb::arg("mzz") = 0.0,
             doc("stress_at($self, points, n=0.0, vx=0.0, vy=0.0, mxx=0.0, myy=0.0, m11=0.0, m22=0.0, mzz=0.0)",
                 std::string("Combined stress at arbitrary GLOBAL `(x, y)` points for a load case.") + kMomentSigns)
                 .c_str())
        .def(
            "mesh_nodes", [](const SolvedSection& s) { return nodes_to_numpy(s.mesh.nodes); },
            doc("mesh_nodes($self)",
                "Mesh node coordinates in the section's own (global) frame as a new `(n_nodes, 2)` numpy array.")
                .c_str())
        .def_property_readonly(
            "n_elements", [](const SolvedSection& s) { return s.mesh.elements.size(); },
            "Number of Tri6 elements in the solved mesh (a problem-size metric).")
        .def(
            "mesh_elements",
            [](const SolvedSection& s) {
                // Flattens the per-element index arrays into one row-major buffer for a
                // two-dimensional array.
                const auto& el = s.mesh.elements;
                std::vector<std::uint64_t> flat;
                // Reserving six slots per element fits the loop below, which appends exactly six
                // indices per element.
                flat.reserve(el.size() * 6);
                // Each element's six indices are appended in their stored order (corners c0, c1,
                // c2, then midsides m01, m12, m20), so row i of the array is element i.
                for (const auto& e : el) flat.insert(flat.end(), e.begin(), e.end());
                // flat is moved into to_numpy with the shape (n_elements, 6); a mesh without
                // elements gives a (0, 6) array.
                return to_numpy(std::move(flat), {static_cast<pyb::ssize_t>(el.size()), 6});
            },
            doc("mesh_elements($self)",
                "Element connectivity [c0, c1, c2, m01, m12, m20] per row as a new `(n_elements, 6)` uint64 "
                "numpy array of indices into `mesh_nodes()`.")
                .c_str())
        .def(
            "warping_field",
            [](const SolvedSection& s) {
                // omega stays owned by the solved section, so it goes through copy_to_numpy with a
                // one-dimensional shape of its own length, indexed like mesh_nodes().
                return copy_to_numpy(s.solve.omega, {static_cast<pyb::ssize_t>(s.solve.omega.size())});
            },
            doc("warping_field($self)", "The nodal warping function omega as a new 1-D numpy array, in node order.")
                .c_str())
        .def_property_readonly(
            "min_angle_deg", [](const SolvedSection& s) { return s.mesh.min_angle_deg; },
            "The achieved minimum interior angle (degrees) over all Tri6 elements (mesh quality).");
}
