// Actions on a concrete section and their weighted combinations per design situation
// and limit state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/rc/ec2/sizing.hpp"
#include "core/rc/effort.hpp"
#include "core/rc/frame.hpp"

namespace varnok::rc::combination {

enum class Nature : std::uint8_t { G = 0, P = 1, Q = 2 };

enum class Situation : std::uint8_t {
    Service = 0,
    Infinie = 1,
    Construction = 2,
    Accidentelle = 3,
    Seisme = 4,
};

struct LimitState {
    // ELS not cracked, ELS cracked, ELU.
    static constexpr std::uint8_t kElsUncracked = 0, kElsCracked = 1, kElu = 2;
    // ELU: durable, accidental. ELS: characteristic, frequent, quasi-permanent.
    static constexpr std::uint8_t kDurable = 0, kAccidental = 1;
    static constexpr std::uint8_t kCharacteristic = 0, kFrequent = 1, kQuasiPermanent = 2;

    std::uint8_t state = kElu;
    std::uint8_t kind = kDurable;

    bool is_elu() const { return state == kElu; }
    friend bool operator==(const LimitState&, const LimitState&) = default;
};

struct Action {
    std::string label;
    double n = 0.0;
    double m_x = 0.0;
    double m_y = 0.0;
    double rho = 0.0;
    LimitState limit_state;
    bool pre_weighted = false;
    Nature nature = Nature::G;
    Situation situation = Situation::Service;
};

struct PonderationCell {
    LimitState limit_state;
    Nature nature = Nature::G;
    double favorable = 0.0;
    double defavorable = 0.0;
};

struct Ponderation {
    std::vector<PonderationCell> cells;

    // Drops every cell of (limit_state, nature) and appends the new one last.
    static Ponderation with_override(const Ponderation& ponderation, LimitState limit_state,
                                     Nature nature, double favorable, double defavorable);
    const PonderationCell* find(LimitState limit_state, Nature nature) const;
};

struct CombinedAction {
    std::string label;
    EffortTriple effort;
    double rho = 0.0;
    LimitState limit_state;
    Situation situation = Situation::Service;
};

// One (situation, limit state) pair of a Sollicitation's actions.
struct Group {
    Situation situation = Situation::Service;
    LimitState limit_state;
};

struct Sollicitation {
    EffortFrame frame;
    std::string name;
    std::vector<Action> actions;
    Ponderation ponderation;
    std::optional<std::string> section;

    // The distinct (situation, limit state) pairs in order of first appearance.
    static std::vector<Group> groups(const Sollicitation& sollicitation);
    static Result<std::vector<CombinedAction>> combine(const Sollicitation& sollicitation);
    static Result<std::vector<ec2::sizing::SizingTarget>> sizing_targets(
        const Sollicitation& sollicitation);
};

// Option words (ASCII case-folded); nothing for an unknown word, whose message the
// matching function gives.
std::optional<Nature> parse_nature(std::string_view word);
std::optional<Situation> parse_situation(std::string_view word);
std::optional<LimitState> parse_limit_state(std::string_view word);
std::string unknown_nature_message(std::string_view word);
std::string unknown_situation_message(std::string_view word);
std::string unknown_limit_state_message(std::string_view word);

// The token that parses back to the same limit state.
std::string limit_state_str(LimitState limit_state);
std::string_view situation_name(Situation situation);

}  // namespace varnok::rc::combination
