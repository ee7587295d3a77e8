// Reinforcement sizing: one common factor on every bar for a target moment, and the
// least total steel over the dimensionable zones under an envelope of targets by
// sequential linear programming. Both work on copies; the section is never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/rc/effort.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/ring_kernel.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc::ec2::sizing {

// One named, already combined design effort that the reinforcement must carry.
struct SizingTarget {
    std::string name;
    EffortTriple effort;
};

struct SizingResult {
    // One per bar, in bar order.
    std::vector<double> areas;
    double total = 0.0;
};

// The common factor on the bars' areas (a bar without area counts as 1 mm²) whose
// ultimate moment at axial force target.n and direction theta, measured along the
// target moment, reaches hypot(target.sx, target.sy) while the ultimate moment at
// theta + pi along it does not pass that: doubling, then bisection. An ultimate state
// off the target's axial force or bending against it counts as short; a least steel
// past the gross concrete area is refused.
Result<SizingResult> size_reinforcement(const ConcreteSection& section, const EffortTriple& target, double theta);
// The same with the tendons carrying their resolved prestrain; the reconciliation
// does not enter the ultimate state.
Result<SizingResult> size_reinforcement_prestressed(const ConcreteSection& section, const EffortTriple& target,
                                                    double theta, const PrestressState& prestress,
                                                    const Reconciliation& reconciliation);

struct SizingOptions {
    std::optional<double> crack_control_min_area;
    double eps_min = -0.0035;
    double eps_max = 0.045;
    std::uint64_t max_iter = 60;
    double tol = 1e-4;

    // The ultimate band of the section's materials: -eps_cu2 of its concrete and the
    // largest eps_ud of its bars (0.045 without bars or without a finite one).
    static SizingOptions eurocode(const ConcreteSection& section);
};

struct ZoneSizingResult {
    std::vector<std::pair<std::string, double>> per_zone;
    double total = 0.0;
    // Linear programmes solved.
    std::uint64_t iterations = 0;
    // Whether the closing moves ended where no cut of a zone and no transfer between two
    // zones lowers the total with every target held (see size_zones_inner).
    bool converged = false;
    // The worst excess the check finds on the returned areas: 0, since areas that fail
    // it are refused.
    double residual = 0.0;
    // Why the result did not converge, in words; empty when it did.
    std::string cause;
};

// A dimensionable zone of the section: its place among the zones and the fixed
// share of the zone area that each listed bar takes.
struct SizedZone {
    std::size_t zone;
    std::vector<double> shares;
};

// Sets each listed bar's area to share x zone area, zone by zone in order.
void apply_zone_areas(std::vector<Bar>& bars, std::span<const ReinfZone> zones, std::span<const SizedZone> sized,
                      std::span<const double> areas);

// Every target's plane by the section's plane solver from `planes` (one per target),
// else from zero strain, each written back in target order; nothing when a target has
// no plane (the planes of the targets before it are then already written). A start
// that is not finite is no start: that target has no plane.
std::optional<std::vector<StrainPlane>> equilibrate_all(const ConcreteSection& section,
                                                        std::span<const SizingTarget> targets,
                                                        std::vector<StrainPlane>& planes,
                                                        std::span<const ResolvedTendon> prestress);

// (dN, dSx, dSy) per unit of zone area spread over `bars` by their current shares, at
// the fixed plane. An index past the section's bars is an Unsupported error.
Result<EffortTriple> m_a_column(const ConcreteSection& section, std::span<const std::uint64_t> bars,
                                const StrainPlane& plane);

// The least total area of the dimensionable zones that keeps the strains of every
// target within [eps_min, eps_max] at the bars, above eps_min at the concrete's hull
// and, on a wholly compressed plane, above -eps_c at pivot C; every returned set of
// areas passes that check on every target's plane found afresh on the sized section.
// Closing moves cut each zone by the most that keeps the check passing and move steel
// between pairs of zones where the receiving zone needs at most 7/8 of what the other
// gives (and the total falls by more than tol of max(total, area scale)); converged
// when a sweep of them keeps none. Locally least: where several arrangements are each
// least among their neighbours, a hair's change of a target can move the result from
// one to another. Refused when no areas up to the gross concrete area hold a target,
// or the least areas found pass it.
Result<ZoneSizingResult> size_zones_inner(const ConcreteSection& section, std::span<const SizingTarget> targets,
                                          const SizingOptions& options, std::span<const ResolvedTendon> prestress);

}  // namespace varnok::rc::ec2::sizing
