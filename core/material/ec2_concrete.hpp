// The EN 1992-1-1 concrete card: grade values of Table 3.1, partial factors, the law in
// use and the strain breakpoints of that law. Strain limits are held as positive
// magnitudes; the laws return negative stresses for shortening.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/material/constitutive.hpp"
#include "core/material/piecewise.hpp"

namespace varnok::material {

enum class ConcreteLaw : std::uint8_t {
    Parabola = 0,         // parabola-rectangle, EN 1992-1-1 3.1.7(1)
    Block = 1,            // rectangular block, 3.1.7(3)
    Sargin = 2,           // structural-analysis law, 3.1.5
    Bilinear = 3,         // 3.1.7(2)
    Linear = 4,           // e_cm eps, tension carried
    LinearNoTension = 5,  // e_cm eps in compression only
    Specifique = 6,       // user piecewise cubic
};

// "parabola", "ultimate", "parabola_rectangle"; "block", "rectangular_block"; "sargin";
// "bilinear", "elasto_plastic"; "service", "service_linear"; "cracked",
// "service_no_tension". The word must already be lower-cased.
std::optional<ConcreteLaw> parse_concrete_law(std::string_view lowered);
std::string unknown_concrete_law_message(std::string_view lowered);

// EN 1992-1-1 3.1.2(6): beta_cc(t) = exp(s (1 - sqrt(28 / t))), the age taken as at
// least half a day (a NaN age as half a day); an infinite age gives exp(s).
double beta_cc(double s, double t);

struct ConcreteMaterial {
    std::optional<double> sls_char_coeff;
    std::optional<double> sls_qp_coeff;
    std::vector<double> breaks;
    std::optional<PiecewiseCubic> piecewise;
    double f_ck = 0.0;
    double gamma_c = 1.5;
    double alpha_cc = 1.0;
    double f_cm = 0.0;
    double f_cd = 0.0;
    double f_ctm = 0.0;
    double e_cm = 0.0;
    double eps_c2 = 0.0;
    double eps_cu2 = 0.0;
    double n = 2.0;
    double lambda = 0.8;
    double eta = 1.0;
    double eps_c1 = 0.0;
    double eps_cu1 = 0.0;
    double k_sargin = 0.0;
    double e_cd = 0.0;
    double eps_c3 = 0.0;
    double eps_cu3 = 0.0;
    ConcreteLaw law = ConcreteLaw::Parabola;

    // The Table 3.1 card, parabola-rectangle law, breaks refreshed. Checks nothing.
    static ConcreteMaterial eurocode(double f_ck, double gamma_c, double alpha_cc);
    // The same with `law`, after requiring f_ck, gamma_c and alpha_cc finite and positive
    // and f_ck at most kMaxGradeFck.
    // The highest grade of EN 1992-1-1 Table 3.1, C90/105.
    static constexpr double kMaxGradeFck = 90.0;
    static Result<ConcreteMaterial> eurocode_checked(double f_ck, double gamma_c, double alpha_cc,
                                                     ConcreteLaw law = ConcreteLaw::Parabola);
    // A card that integrates the cubic itself (law 6). Its strain limits are -eps_min,
    // so a law whose eps_min is not a finite negative strain (no crushing) is refused.
    // E_cm is the law's slope at zero strain on the compressed side; f_cd the largest
    // stress magnitude over its usable strains (at least 1).
    static Result<ConcreteMaterial> specifique(PiecewiseCubic law);

    void refresh_breaks();

    Result<ConcreteMaterial> with_law_degree(double n) const;
    Result<ConcreteMaterial> with_pic_strain(double eps_c2) const;
    Result<ConcreteMaterial> with_rupture_strain(double eps_cu2) const;
    // EN 1992-1-1 3.1.2(5): f_ck(t) = beta_cc(t) f_cm - 8 before 28 days, f_ck from
    // 28 days on; the card is rebuilt from that strength with its own factors and law.
    Result<ConcreteMaterial> with_aged_strength(double s, double t) const;
    Result<ConcreteMaterial> with_els_stress_coeffs(std::optional<double> characteristic,
                                                    std::optional<double> quasi_permanent) const;
    // Service builders: each sets e_cm and switches to the linear law.
    Result<ConcreteMaterial> with_creep(double phi) const;
    Result<ConcreteMaterial> with_modular_ratio(double ratio) const;
    Result<ConcreteMaterial> with_aged_modulus(double s, double t) const;
    Result<ConcreteMaterial> with_creep_ponderation(double phi, double pond, double s,
                                                    double t) const;
    // EN 1992-1-1 3.1.9, Eqs. 3.24 to 3.27; the law does not change.
    Result<ConcreteMaterial> with_confinement(double sigma2) const;

    // The age and creep moduli below derive from the grade's f_cm; a user-law card has
    // none (f_cm 0 would give a modulus of 0), so they are refused there.
    Status require_grade(std::string_view what) const;
    // 22000 (f_cm / 10)^0.3 (Table 3.1), whatever the stored e_cm.
    double e_cm_28() const;
    // beta_cc(s, t)^0.3 e_cm_28 (EN 1992-1-1 Eq. 3.5).
    double aged_modulus(double s, double t) const;
    double modular_ratio(double e_ref) const { return e_ref / e_cm; }
    // pond Et + (1 - pond) / (1/Et + phi / (1.05 E28)).
    double creep_ponderation_modulus(double phi, double pond, double s, double t) const;

    double stress(double eps) const;
    double tangent(double eps) const;
    std::span<const double> breakpoints() const { return breaks; }
};

static_assert(StressStrainProfile<ConcreteMaterial>);

}  // namespace varnok::material
