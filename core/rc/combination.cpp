/*
 * Expands a sollicitation's actions into weighted load combinations for each situation and limit
 * state, and parses and prints the words that name natures, situations and limit states. combine()
 * collects the distinct (situation, limit state) pairs and splits each group's actions into G, P
 * and Q. It weights them from the ponderation's override cells or the built-in table, builds G
 * terms, crosses them with one P term when P actions exist, then emits each alone and with each Q
 * in turn. The parsers are case-insensitive, and limit_state_str and situation_name emit spellings
 * that the parsers accept.
 */
#include "core/rc/combination.hpp"

#include <array>
#include <cmath>

#include "core/format.hpp"
#include "core/rc/frame.hpp"

namespace varnok::rc::combination {

namespace {



// ELS favourable, ELU favourable, ELS unfavourable, ELU unfavourable; G, P, Q per row.
// The ELU rows serve the durable limit state only.
constexpr std::array<double, 12> kDefaultWeights = {
    0.95, 0.9, 0.0,                 //
    0.95, 1.0, 0.0,                 //
    1.05, 1.1, 1.0,                 //
    1.4175000000000002, 1.0, 1.35,  //
};
constexpr std::array<double, 3> kAccidentalFavorable = {1.0, 1.0, 0.0};
constexpr std::array<double, 3> kAccidentalUnfavorable = {1.0, 1.0, 1.0};

struct Weights {
    double favorable;
    double defavorable;
};

// The nature's value indexes a column of the three-column rows: ELS reads rows 0 and 2, durable
// ELU rows 1 and 3, and accidental ELU the two accidental arrays. With Q in the third column,
// durable ELU Q reads 0.0 favourable and 1.35 unfavourable.
Weights default_weights(LimitState ls, Nature nature) {
    const auto k = static_cast<std::size_t>(nature);
    if (!ls.is_elu()) return {kDefaultWeights[k], kDefaultWeights[6 + k]};
    if (ls.kind == LimitState::kAccidental) return {kAccidentalFavorable[k], kAccidentalUnfavorable[k]};
    return {kDefaultWeights[3 + k], kDefaultWeights[9 + k]};
}

const char* nature_letter(Nature nature) {
    switch (nature) {
        case Nature::G: return "G";
        case Nature::P: return "P";
        case Nature::Q: return "Q";
    }
    return "G";
}

struct Term {
    std::string label;
    double weight;
};

std::string term_label(const Action& a, std::string_view suffix) {
    // An unlabelled action falls back to its nature letter, so two unlabelled G actions share the
    // label G.
    return fmt::format("{}{}", a.label.empty() ? std::string(nature_letter(a.nature)) : a.label,
                       suffix);
}

// The weighted terms of a G or P action in a group of limit state `ls`.
std::vector<Term> permanent_terms(const Action& a, LimitState ls, const Ponderation& pond) {
    // A pre-weighted action keeps its effort as given: one term with weight 1.
    if (a.pre_weighted) return {{term_label(a, ""), 1.0}};
    const PonderationCell* cell = pond.find(ls, a.nature);
    const Weights w = cell ? Weights{cell->favorable, cell->defavorable} : default_weights(ls, a.nature);
    // Weights equal within 1e-12 give one term; otherwise the action splits into a favourable and
    // an unfavourable term. With the default ELS G weights, 0.95 and 1.05 give G[fav] at 0.95 and
    // G[def] at 1.05.
    if (std::fabs(w.favorable - w.defavorable) < 1e-12) return {{term_label(a, ""), w.favorable}};
    return {{term_label(a, "[fav]"), w.favorable}, {term_label(a, "[def]"), w.defavorable}};
}

// The weight of a Q action, or nothing when an override keeps it out of the group.
std::optional<double> variable_weight(const Action& a, LimitState ls, const Ponderation& pond) {
    if (a.pre_weighted) return 1.0;
    if (const PonderationCell* cell = pond.find(ls, a.nature)) {
        // An override whose unfavourable weight is exactly zero leaves the Q out of the group, so
        // no zero-weighted combination is emitted; the favourable weight is never read.
        if (cell->defavorable == 0.0) return std::nullopt;
        return cell->defavorable;
    }
    // Without an override only the unfavourable Q weight is used: 1.0 at ELS, 1.35 at durable ELU,
    // 1.0 at accidental ELU.
    return default_weights(ls, Nature::Q).defavorable;
}

// The situation x limit-state matrix.
bool active(Situation s, LimitState ls) {
    // Accidental ELU pairs only with the accidental and seismic situations, and every other limit
    // state only with the rest: Service with elu_accidentel and Seisme with els_char are both
    // inactive.
    const bool accidental_ls = ls.is_elu() && ls.kind == LimitState::kAccidental;
    const bool accidental_situation = s == Situation::Accidentelle || s == Situation::Seisme;
    return accidental_ls == accidental_situation;
}

EffortTriple effort_of(const Action& a) { return {a.n, a.m_y, a.m_x}; }

// A partial combination: its joined label, its weighted effort and the rho of its P action, which
// is 0 when it has none.
struct Base {
    std::string label;
    EffortTriple effort;
    double rho;
};

}  // namespace

const PonderationCell* Ponderation::find(LimitState limit_state, Nature nature) const {
    // Linear scan that returns the first matching cell, or null when there is no override for that
    // pair.
    for (const auto& c : cells)
        if (c.limit_state == limit_state && c.nature == nature) return &c;
    return nullptr;
}

Ponderation Ponderation::with_override(const Ponderation& ponderation, LimitState limit_state,
                                       Nature nature, double favorable, double defavorable) {
    // Copies every cell except one for the same pair and appends the new cell, so find() then
    // returns the override; the input stays unchanged.
    Ponderation out;
    out.cells.reserve(ponderation.cells.size() + 1);
    for (const auto& c : ponderation.cells)
        if (!(c.limit_state == limit_state && c.nature == nature)) out.cells.push_back(c);
    out.cells.push_back({limit_state, nature, favorable, defavorable});
    return out;
}

std::vector<Group> Sollicitation::groups(const Sollicitation& sol) {
    std::vector<Group> groups;
    // Distinct (situation, limit state) pairs in order of first appearance, which sets the order
    // of combine()'s output.
    for (const auto& a : sol.actions) {
        bool seen = false;
        for (const auto& g : groups)
            seen = seen || (g.situation == a.situation && g.limit_state == a.limit_state);
        if (!seen) groups.push_back({a.situation, a.limit_state});
    }
    return groups;
}

Result<std::vector<CombinedAction>> Sollicitation::combine(const Sollicitation& sol) {
    std::vector<CombinedAction> out;
    for (const auto& g : groups(sol)) {
        std::vector<const Action*> gs, ps, qs;
        // Any nature other than G or P goes to qs.
        for (const auto& a : sol.actions) {
            if (a.situation != g.situation || !(a.limit_state == g.limit_state)) continue;
            (a.nature == Nature::G ? gs : a.nature == Nature::P ? ps : qs).push_back(&a);
        }
        // Checked in inactive groups too: a Q there with no G beside it is more likely a
        // situation given without its limit state than an action meant to be dropped.
        if (gs.empty())
            return error::unsupported(fmt::format(
                "sollicitation '{}': at least one permanent (G) effort is required per "
                "(situation, limit-state) group",
                sol.name));
        if (!active(g.situation, g.limit_state)) continue;

        std::vector<Base> bases;
        // Each G term starts a base of its own; separate G actions are not summed into one base.
        for (const Action* a : gs)
            for (auto& t : permanent_terms(*a, g.limit_state, sol.ponderation))
                bases.push_back({std::move(t.label), t.weight * effort_of(*a), 0.0});
        // Every base is crossed with every term of every P action, one P per combination: two G
        // bases and one P split into fav and def give four.
        if (!ps.empty()) {
            std::vector<Base> with_p;
            for (const auto& b : bases)
                for (const Action* p : ps)
                    for (const auto& t : permanent_terms(*p, g.limit_state, sol.ponderation))
                        with_p.push_back({fmt::format("{}+{}", b.label, t.label),
                                          b.effort + t.weight * effort_of(*p), p->rho});
            bases = std::move(with_p);
        }
        // Each base is emitted alone, then once with each Q action added singly; Q actions are
        // never added to each other. One G split into fav and def plus one Q at ELS give G[fav],
        // G[fav]+Q, G[def], G[def]+Q.
        for (const auto& b : bases) {
            out.push_back({b.label, b.effort, b.rho, g.limit_state, g.situation});
            for (const Action* q : qs) {
                const auto w = variable_weight(*q, g.limit_state, sol.ponderation);
                if (!w) continue;
                out.push_back({fmt::format("{}+{}", b.label, term_label(*q, "")),
                               b.effort + *w * effort_of(*q), b.rho, g.limit_state, g.situation});
            }
        }
    }
    return out;
}

Result<std::vector<ec2::sizing::SizingTarget>> Sollicitation::sizing_targets(const Sollicitation& sol) {
    // An error from combine() passes straight through; each target keeps only the label and
    // effort, so limit state, situation and rho are dropped.
    VARNOK_TRY(auto combined, combine(sol));
    std::vector<ec2::sizing::SizingTarget> out;
    out.reserve(combined.size());
    for (auto& c : combined) out.push_back({std::move(c.label), c.effort});
    return out;
}

std::optional<Nature> parse_nature(std::string_view word) {
    // ascii_lower makes matching case-insensitive, so 'Permanent' and 'G' both give G.
    const std::string w = ascii_lower(word);
    if (w == "g" || w == "permanent") return Nature::G;
    if (w == "p" || w == "prestress") return Nature::P;
    if (w == "q" || w == "variable") return Nature::Q;
    return std::nullopt;
}

std::optional<Situation> parse_situation(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w == "service" || w == "mise_en_service" || w == "exploitation_service") return Situation::Service;
    if (w == "infinie" || w == "temps_infini" || w == "exploitation_infinie") return Situation::Infinie;
    if (w == "construction") return Situation::Construction;
    if (w == "accident" || w == "accidentelle") return Situation::Accidentelle;
    if (w == "seisme" || w == "seismic") return Situation::Seisme;
    return std::nullopt;
}

namespace {

void erase_all(std::string& s, std::string_view part) {
    // The search resumes at the erase point, so back-to-back copies also go: '_nf_nf' becomes
    // empty.
    for (auto at = s.find(part); at != std::string::npos; at = s.find(part, at)) s.erase(at, part.size());
}

// The word without its "not cracked" suffixes.
std::string limit_state_stem(std::string_view word) {
    std::string w = ascii_lower(word);
    erase_all(w, "_non_fissure");
    erase_all(w, "_nonfissure");
    erase_all(w, "_nf");
    return w;
}

}  // namespace

std::optional<LimitState> parse_limit_state(std::string_view word) {
    const std::string lowered = ascii_lower(word);
    // Any 'nf' in the word marks it uncracked, which covers '_nf' and '_nonfissure', and
    // '_non_fissure' is checked apart; ELU ignores the flag. 'ELS_QP_NF' lowers to 'els_qp_nf'
    // with stem 'els_qp', giving uncracked quasi-permanent.
    const bool cracked = lowered.find("nf") == std::string::npos &&
                         lowered.find("non_fissure") == std::string::npos;
    const std::string w = limit_state_stem(word);
    using L = LimitState;
    const std::uint8_t els = cracked ? L::kElsCracked : L::kElsUncracked;
    if (w == "elu" || w == "elu_dur" || w == "elu_durable") return L{L::kElu, L::kDurable};
    if (w == "elu_acc" || w == "elu_accidentel") return L{L::kElu, L::kAccidental};
    if (w == "els" || w == "els_char" || w == "els_characteristic" || w == "els_caracteristique")
        return L{els, L::kCharacteristic};
    if (w == "els_freq" || w == "els_frequent") return L{els, L::kFrequent};
    if (w == "els_qp" || w == "els_quasi" || w == "els_quasipermanent") return L{els, L::kQuasiPermanent};
    return std::nullopt;
}

std::string unknown_nature_message(std::string_view word) {
    return fmt::format("unknown action nature '{}' (expected 'G', 'P', or 'Q')", ascii_lower(word));
}

std::string unknown_situation_message(std::string_view word) {
    return fmt::format(
        "unknown situation '{}' (expected 'service', 'infinie', 'construction', 'accidentelle', "
        "or 'seisme')",
        ascii_lower(word));
}

std::string unknown_limit_state_message(std::string_view word) {
    // Reports the lowercased stem, so the not-cracked suffix is not repeated in the message.
    return fmt::format(
        "unknown limit state '{}' (expected e.g. 'elu', 'elu_accidentel', 'els_char', 'els_freq', "
        "'els_qp', optionally suffixed '_non_fissure')",
        limit_state_stem(word));
}

std::string limit_state_str(LimitState ls) {
    // Each token round-trips: parse_limit_state accepts it and returns the same state, with the
    // '_non_fissure' suffix marking uncracked.
    if (ls.is_elu()) return ls.kind == LimitState::kAccidental ? "elu_accidentel" : "elu_durable";
    std::string token = ls.kind == LimitState::kFrequent        ? "els_frequent"
                        : ls.kind == LimitState::kQuasiPermanent ? "els_qp"
                                                                 : "els_caracteristique";
    if (ls.state == LimitState::kElsUncracked) token += "_non_fissure";
    return token;
}

std::string_view situation_name(Situation s) {
    // Each name is a spelling that parse_situation accepts.
    switch (s) {
        case Situation::Service: return "service";
        case Situation::Infinie: return "infinie";
        case Situation::Construction: return "construction";
        case Situation::Accidentelle: return "accidentelle";
        case Situation::Seisme: return "seisme";
    }
    return "service";
}

}  // namespace varnok::rc::combination
