// The EN 1992-1-1 prestressing-steel card (3.3.6): bilinear with a horizontal or an
// inclined top, or the nonlinear law given as strain of stress; odd in the strain.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/material/constitutive.hpp"

namespace varnok::material {

enum class StrandLaw : std::uint8_t {
    HorizontalTop = 0,
    InclinedTop = 1,
    Nonlinear = 2,
};

enum class StrandType { Strand, WireOrBar };
// E_p: 195000 for strands, 205000 for wires and bars (EN 1992-1-1 3.3.6(3)).
double strand_modulus(StrandType type);

// The words must already be lower-cased.
// "strand", "toron"; "wire", "fil", "bar", "barre", "wirebar", "wire_bar".
std::optional<StrandType> parse_strand_type(std::string_view lowered);
std::string unknown_strand_type_message(std::string_view lowered);
// "bilinear", "horizontal", "bilinear_horizontal"; "inclined", "bilinear_inclined";
// "real", "nonlinear", "real_nonlinear".
std::optional<StrandLaw> parse_strand_law(std::string_view lowered);
std::string unknown_strand_law_message(std::string_view lowered);

struct StrandMaterial {
    std::optional<double> sls_stress_limit;
    std::optional<double> uls_perfect_stress;
    std::vector<double> breaks;  // [-eps_ud, -e1, e1, eps_ud]
    double f_p01k = 0.0;
    double f_pk = 0.0;
    double gamma_p = 1.15;
    double e_p = 195000.0;
    double f_pd = 0.0;
    double eps_pd = 0.0;
    double eps_ud = 0.02;
    double k = 1.0;
    double sigma_cap = 0.0;
    double eps_cap = 0.0;
    double slope = 0.0;
    StrandLaw law = StrandLaw::HorizontalTop;

    // eps_ud 0.02, k = f_pk / f_p01k, refreshed. Checks nothing.
    static StrandMaterial eurocode(double f_p01k, double f_pk, double gamma_p, StrandType type,
                                   StrandLaw law);
    // The same after requiring f_p01k, f_pk and gamma_p finite and positive.
    static Result<StrandMaterial> eurocode_checked(double f_p01k, double f_pk, double gamma_p,
                                                   StrandType type, StrandLaw law);

    // f_pd, eps_pd, the plateau, the inclined slope and the breaks from the primary fields.
    void refresh();

    Result<StrandMaterial> with_k(double k) const;
    Result<StrandMaterial> with_e_p(double e_p) const;
    Result<StrandMaterial> with_uls_perfect_stress(double sigma) const;
    Result<StrandMaterial> with_sls_stress_limit(double limit) const;

    double stress(double eps) const;
    double tangent(double eps) const;
    // The strain whose stress is `sigma` (same sign): a tendon tension to its prestrain.
    double strain_at(double sigma) const;
    std::span<const double> breakpoints() const { return breaks; }

private:
    // Law 2 above 0.9 f_p01k: the stress s with s / e_p + 100 (s / f_p01k - 0.9)^5 = a.
    double nonlinear_root(double a) const;
};

static_assert(StressStrainProfile<StrandMaterial>);

}  // namespace varnok::material
