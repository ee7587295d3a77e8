// Interaction diagrams of a concrete section: the N-M diagrams for one neutral-axis
// direction (plastic and bounded-strain) and the Mx-My diagram at one axial force,
// with the capacity queries that read them. The points are computed on the
// process-wide pool and kept in point order, so the diagrams do not depend on the
// number of threads; they may be built from inside pool tasks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/rc/words.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc {

// More points than this describe no diagram better and could exhaust memory.
inline constexpr std::uint64_t kMaxDiagramPoints = 100000;

// The error that refuses a point count above kMaxDiagramPoints.
Status check_diagram_points(std::uint64_t n_points);

// N-M diagram for one neutral-axis direction theta. Moments are signed about the gross
// centroid in the direction's own sense: c M_x - s M_y (c = cos theta, s = sin theta),
// so for theta = 0 the moment m_x. The diagram keeps both branches on one grid of axial
// forces: `m`, the planes that compress the side theta compresses (for theta = 0 the
// top, sagging, mostly negative moments), and `m_opposite`, the planes that compress
// the other side. At each axial force the admissible moments run from the lower to
// the higher of the two.
struct MomentInteraction {
    std::vector<double> n;
    std::vector<double> m;
    std::vector<double> m_opposite;

    // The signed moment of the direction's own branch at `axial` (what ultimate bending
    // gives there), linearly interpolated; 0 outside [n.front(), n.back()].
    double capacity(double axial) const;
    // Whether `axial` lies within the diagram's axial range.
    bool holds_axial(double axial) const;
    // The admissible moments [low, high] at `axial`; requires holds_axial.
    std::pair<double, double> band(double axial) const;
    // Where the band holds m = 0: |m| - the edge on the side of m's sign (+inf when that
    // edge is 0 and m is not). Elsewhere measured from the band's middle: |m - mid| -
    // half its width. +inf outside the axial range.
    double delta_m(double axial, double moment) const;
    // The same as a ratio: |m| / |edge|, or |m - mid| / half-width; <= 1 exactly inside.
    double utilization(double axial, double moment) const;
    bool point_in_diagram(double axial, double moment) const;
};

// Plastic diagram: for each branch, pivot-B planes over a geometric series of
// neutral-axis depths (0.02 h to h, h across the outer contour; n / 4 more, at least
// 2, from 0.02 h down to 2e-5 h), pivot-C planes
// (n / 4 of them, at least 2) on to the compression end of pivot_c_end, and the
// uniform-tension end. No steel strain bounds a plane (no pivot A): a bar or tendon
// past its card's eps_ud is read at eps_ud. So where no bar card sets an ultimate
// strain (and the section is no caisson) each branch is ultimate bending's moment at
// its axial force; with hardening or with_eps_ud cards it lies slightly outside it.
Result<MomentInteraction> moment_interaction_inner(const ConcreteSection& section, std::uint64_t n_points,
                                                   std::span<const ResolvedTendon> prestress, double theta);

// Bounded-strain diagram: for each branch the neutral axis swept from the far fibre
// to a quarter of the depth beyond the compressed one, each plane's curvature the
// largest that keeps each compressed concrete within its own eps_cu and every bar
// within +-eps_ud whatever its card, then the uniform -eps_c (the least of the
// concretes') and the uniform tension at the least eps_ud. No pivot C: from the plane with its neutral axis at the far fibre to
// the uniform -eps_c, which ends both branches, the diagram is the straight chord.
// Tendons left out.
Result<MomentInteraction> bounded_strain_interaction(const ConcreteSection& section, std::uint64_t n_points,
                                                     double theta);

// Mx-My diagram at one axial force: the vertices of a closed polygon, moments about
// the section origin.
struct BiaxialDiagram {
    std::vector<double> m_x;
    std::vector<double> m_y;
    double n = 0.0;
    // The point (m_x, m_y) from which utilisations and margins are measured along the
    // moment's ray (see measure_from).
    double origin_x = 0.0;
    double origin_y = 0.0;

    // Distance from the origin to the nearest edge along the direction of (m_x, m_y).
    std::optional<double> ray_boundary(double mx, double my) const;
    // Holding one component (m_x when `mx_held`) at `held`: whether `free` lies
    // between the crossings of that line with the edges, and the capacity on the
    // side of `free`.
    std::optional<std::pair<bool, double>> axis_boundary(bool mx_held, double held, double free) const;

    bool point_in_diagram(double mx, double my) const;
    // Along the ray from the origin point through (mx, my): |M - O| - |E - O| and
    // |M - O| / |E - O|, E the edge; +inf without an edge. With one component held,
    // the other is measured from the origin point's value on the held line.
    double delta_m(double mx, double my) const;
    double utilization(double mx, double my) const;
    double delta_m_fixed(double mx, double my, FixedComponent fixed) const;
    double utilization_fixed(double mx, double my, FixedComponent fixed) const;
};

// The centre of the Mx-My diagram at axial force n: the moments (m_x, m_y) about the
// origin of the uniform strain that carries n, a plane every diagram at n surrounds;
// n (cy, cx) of the gross centroid when no uniform strain carries it. It moves with
// the section, and for a section symmetric about both axes it is n (cy, cx).
std::pair<double, double> diagram_centre(const ConcreteSection& section, std::span<const ResolvedTendon> prestress,
                                         double n);

// Sets the point the diagram's ratios are measured from: `zero_moment`, the moments of
// the axial force alone at the point the actions are given about, where it lies inside
// the diagram (so a ratio reads |M_Ed| / |M_Rd| along that ray, and doubling the
// moments doubles it); else the diagram's centre at its axial force, which every
// diagram surrounds (a singly reinforced section in tension).
void measure_from(BiaxialDiagram& diagram, const ConcreteSection& section,
                  std::span<const ResolvedTendon> prestress, std::pair<double, double> zero_moment);

// One ultimate-bending ray per direction theta_k = 2 pi k / n - pi. A direction in
// which no plane reaches the axial force carries no moment beyond the diagram's
// centre and is kept as a vertex there; when no direction reaches it, or n is more
// compressive than the uniform -eps_c (which leaves no centre inside), the diagram is
// empty. Its ratios are measured from the axial force acting at the gross centroid,
// (n cy, n cx), where that point lies inside.
Result<BiaxialDiagram> biaxial_inner(const ConcreteSection& section, std::uint64_t n_points,
                                     std::span<const ResolvedTendon> prestress, double n);

}  // namespace varnok::rc
