// The EN 1992-1-1 reinforcing-steel card (3.2.7): bilinear law with a horizontal or an
// inclined top branch, odd in the strain, no cut-off at eps_ud (the ultimate analyses
// enforce strain limits), plus the overrides the service and design checks read.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/material/constitutive.hpp"
#include "core/material/exposure.hpp"

namespace varnok::material {

// EN 1992-1-1 Annex C, Table C.1.
enum class Ductility { A, B, C };
struct DuctilityValues {
    double eps_uk;
    double k;
};
DuctilityValues ductility_values(Ductility d);
// "A", "B" or "C"; the word must already be upper-cased.
std::optional<Ductility> parse_ductility(std::string_view upper);
std::string unknown_ductility_message(std::string_view upper);

// Per-combination crack-width limits (mm).
struct FissureMax {
    std::optional<double> frequent;
    std::optional<double> quasi_permanent;
};

struct SteelMaterial {
    std::optional<double> sls_stress_limit;
    std::optional<double> section_pieu;
    std::optional<double> fatigue_simplifie;
    std::optional<double> els_char_coeff;
    std::optional<double> els_freq_coeff;
    std::optional<double> els_qp_coeff;
    std::optional<FissureMax> fissure_max;
    std::vector<double> breaks;  // [-eps_ud, -eps_yd, eps_yd, eps_ud]
    double f_yk = 0.0;
    double gamma_s = 1.15;
    double e_s = 200000.0;
    double f_yd = 0.0;
    double eps_yd = 0.0;
    double eps_uk = 0.0;
    double eps_ud = 0.0;
    double k = 1.0;
    double slope = 0.0;
    bool hardening = false;
    bool eps_ud_explicit = false;
    std::optional<ExposureClass> exposure;

    // E_s 200000, eps_ud = 0.9 eps_uk, every option absent. Checks nothing.
    static SteelMaterial eurocode(double f_yk, double gamma_s, Ductility ductility, bool hardening);
    // The same after requiring f_yk and gamma_s finite and positive.
    static Result<SteelMaterial> eurocode_checked(double f_yk, double gamma_s, Ductility ductility,
                                                  bool hardening);

    // f_yd, eps_yd, the hardening slope (over eps_uk - eps_yd) and the breaks.
    void refresh();

    Result<SteelMaterial> with_e_s(double e_s) const;
    Result<SteelMaterial> with_k(double k) const;
    Result<SteelMaterial> with_eps_ud(double eps_ud) const;
    Result<SteelMaterial> with_sls_stress_limit(double limit) const;
    Result<SteelMaterial> with_section_pieu(double factor) const;
    Result<SteelMaterial> with_fatigue_simplifie(double cap) const;
    Result<SteelMaterial> with_els_traction_coeffs(std::optional<double> characteristic,
                                                   std::optional<double> frequent,
                                                   std::optional<double> quasi_permanent) const;
    Result<SteelMaterial> with_fissure_max(std::optional<double> frequent,
                                           std::optional<double> quasi_permanent) const;
    SteelMaterial with_exposure(ExposureClass c) const;

    // The bar law; an unconfined bar carries nothing in compression.
    double stress(double eps, bool confined = true) const;
    double tangent(double eps, bool confined = true) const;
    std::span<const double> breakpoints() const { return breaks; }
};

static_assert(StressStrainProfile<SteelMaterial>);

}  // namespace varnok::material
