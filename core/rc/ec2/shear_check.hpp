// The EN 1992-1-1 6.2 transverse-shear check of a concrete section for one shear
// force along y: the section geometry the clause needs, the resistances of the
// formulas in shear.hpp, the strut angle, minimum links and the chord force.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/rc/ec2/params.hpp"
#include "core/rc/prestress.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc::ec2 {

struct ShearInput {
    // Overrides of the derived geometry.
    std::optional<double> b_w;
    std::optional<double> d;
    std::optional<double> a_sl;
    std::optional<double> z;
    double v_ed = 0.0;       // N; its magnitude is checked
    double n_ed = 0.0;       // N, tension positive
    double m_ed = 0.0;       // N mm; its magnitude is used
    double asw_s = 0.0;      // link area per unit length, mm^2/mm
    double f_ywk = 500.0;    // MPa
    double alpha_deg = 90.0; // links to the member axis
    double alpha_l = 1.0;    // Eq 6.4
    bool top = false;        // tension face at the largest y (hogging)
};

struct ShearGeometry {
    double b_w = 0.0;
    double d = 0.0;
    double a_sl = 0.0;
    double z = 0.0;
    double area = 0.0;            // gross A
    double inertia = 0.0;         // gross I about the horizontal centroidal axis
    double first_moment = 0.0;    // S of the part above that axis
    double fibre_distance = 0.0;  // centroid to the tension face
    // The design strength of the chord steel: the tension bars' pull sum A f_yd over
    // their area (the weakest bar's f_yd where no tension bar has area); 0 without bars.
    double f_yd = 0.0;
    // The weakest concrete the web crosses between the tension steel and the compression
    // chord (the section's own card where it is the only one).
    const material::ConcreteMaterial* concrete = nullptr;
};

// The check of a shear verdict: V_Rd,c carries V_Ed without links, the links
// (V_Rd,s), the strut (V_Rd,max), or the tension chord (Eq 6.18).
enum class ShearCheck : std::uint8_t { Concrete = 0, Links = 1, Strut = 2, Chord = 3 };
// "v_rd_c", "v_rd_s", "v_rd_max", "chord".
std::string_view shear_check_word(ShearCheck check);

struct ShearVerdict {
    double v_ed = 0.0;
    double v_rd_c = 0.0;            // governing V_Rd,c
    double v_rd_c_cracked = 0.0;    // Eq 6.2a/6.2b
    double v_rd_c_min = 0.0;        // Eq 6.2b
    double v_rd_c_uncracked = 0.0;  // Eq 6.4, 0 where it does not apply
    double k_size = 0.0;
    double rho_l = 0.0;
    double sigma_cp = 0.0;          // compression positive, capped at 0.2 f_cd
    double cot_theta = 0.0;
    double v_rd_s = 0.0;
    double v_rd_max = 0.0;
    double v_rd = 0.0;
    double asw_s_req = 0.0;
    double asw_s_min = 0.0;         // Eq 9.5N
    double delta_f_td = 0.0;        // Eq 6.18
    double f_td = 0.0;
    double chord_capacity = 0.0;    // A_sl f_yd plus the tendons' spare force
    double b_w = 0.0;
    double d = 0.0;
    double a_sl = 0.0;
    double z = 0.0;
    bool links_required = false;
    bool strut_crushed = false;
    bool ok = false;
    // The failed check when `ok` is false, else the one nearest its limit.
    ShearCheck governing = ShearCheck::Concrete;
};

// The tension face: "bottom", "bot", "inf", "sagging" give false, "top", "sup",
// "hogging" true (ASCII case-folded).
std::optional<bool> parse_shear_side(std::string_view word);
std::string unknown_shear_side_message(std::string_view word);

Result<ShearGeometry> derive_geometry(const ConcreteSection& section, const ShearInput& input);

// The tendon forces normal to the section at their resolved prestrains (N, tension positive).
double effective_prestress(const ConcreteSection& section, const PrestressState& state);

// The spare design force of the bonded tendons on the tension side of the gross
// centroid, sum A_p (f_pd - sigma_p) cos (N), each at least 0: what they add to the
// tension chord.
double tendon_chord_reserve(const ConcreteSection& section, const PrestressState& state, bool top);

// `p` the prestressing force (0 for a reinforced section); the tendons of
// `prestress`, when given, add their spare force to the chord.
Result<ShearVerdict> shear_inner(const ConcreteSection& section, const Ec2Params& params, const ShearInput& input,
                                 double p, const PrestressState* prestress = nullptr);

struct PrincipalStressVerdict {
    double tau = 0.0;        // V S / (b_w I) at the centroid
    double sigma_cp = 0.0;   // compression positive
    double sigma_1 = 0.0;
    double sigma_1_limit = 0.0;  // f_ctk,0.05 = 0.7 f_ctm
    bool ok = false;
};

// The principal tensile stress at the centroid under V_Ed, N_Ed and a prestressing
// force `p`, over the narrowest web width.
Result<PrincipalStressVerdict> principal_tensile(const ConcreteSection& section, double v_ed, double n_ed,
                                                 double p);

}  // namespace varnok::rc::ec2
