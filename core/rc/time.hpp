// Creep and shrinkage of one concrete (EN 1992-1-1 3.1.4 and Annex B; the silica-fume
// models follow the high-strength formulas of EN 1992-2 Annex B), and the relaxation
// law of prestressing steel (EN 1992-1-1 3.3.2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok::rc::time {

enum class Cement : std::uint8_t { S = 0, N = 1, R = 2 };
enum class Silica : std::uint8_t { Normal = 0, With = 1, Without = 2 };

struct TimeDependent {
    double f_ck = 0.0;  // MPa
    double rh = 70.0;   // percent
    double h0 = 200.0;  // notional size, mm
    Cement cement = Cement::N;
    Silica silica = Silica::Normal;

    // phi(t, t0), ages in days; 0 for t <= t0, the notional phi_0 for t = +inf.
    static double creep_coefficient(const TimeDependent& model, double t, double t0);
    // Total shrinkage strain eps_cs(t, ts) as a positive magnitude; eps_cs,inf for t = +inf.
    static double shrinkage(const TimeDependent& model, double t, double ts);
};

// What is wrong with the ages (days) of a creep or shrinkage call, naming the argument:
// `t` is not negative (+inf gives the long-term limit), the start `start_name` =
// `start` of loading or drying is finite and not negative, and with `ordered` (a load
// and its creep) `t` is not before it.
std::optional<std::string> age_error(double t, std::string_view start_name, double start, bool ordered);

// Upper-cased, then exactly "S", "N" or "R".
std::optional<Cement> parse_cement(std::string_view word);
// Lower-cased: "normal"; "with", "avec", "sfc", "silica", "with_silica_fume";
// "without", "sans", "without_silica_fume".
std::optional<Silica> parse_silica(std::string_view word);
std::string unknown_cement_message(std::string_view word);
std::string unknown_silica_message(std::string_view word);

enum class RelaxationClass : std::uint8_t { Class1 = 0, Class2 = 1, Class3 = 2 };

// Lower-cased: "1"/"class1", "2"/"class2", "3"/"class3".
std::optional<RelaxationClass> parse_relaxation_class(std::string_view word);
std::string unknown_relaxation_message(std::string_view word);

// Relaxation loss (MPa) of a tendon tensioned to sigma_pi after t_thousand_hours
// thousands of hours, EN 1992-1-1 Eq 3.28-3.30 with the default rho_1000 of each class;
// 0 when sigma_pi <= 0 or f_pk <= 0.
double relaxation(RelaxationClass cls, double sigma_pi, double f_pk, double t_thousand_hours);

// The loss after t_hours, the duration capped at 500000 h.
double relaxation_loss(RelaxationClass cls, double sigma_pi, double f_pk, double t_hours);

}  // namespace varnok::rc::time
