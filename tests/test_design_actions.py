"""Action sets and their weighted combinations per design situation and limit state."""
import pytest

from varnok import CombinedAction, SizingTarget, Sollicitation, VarnokError

G_REQUIRED = ("unsupported operation: sollicitation '{}': at least one permanent (G) effort is "
              "required per (situation, limit-state) group")


def rows(sol):
    return [(c.label, c.n, c.m_x, c.m_y, c.rho) for c in sol.combine()]


def gq(limit_state):
    s = Sollicitation("s")
    s.add_action("G", n=-1000.0, limit_state=limit_state, label="g1")
    s.add_action("Q", n=-100.0, limit_state=limit_state, label="q1")
    return s


# ULS: G 0.95 / 1.4175000000000002, Q 1.35; characteristic SLS: G 0.95 / 1.05, Q 1.0.
@pytest.mark.parametrize("limit_state, expected", [
    ("elu", [("g1[fav]", -950.0), ("g1[fav]+q1", -950.0 - 135.0),
             ("g1[def]", -1417.5000000000002), ("g1[def]+q1", -1417.5000000000002 - 135.0)]),
    ("els_char", [("g1[fav]", -950.0), ("g1[fav]+q1", -1050.0),
                  ("g1[def]", -1050.0), ("g1[def]+q1", -1150.0)]),
])
def test_g_and_q_expand_into_favourable_and_unfavourable_bases(limit_state, expected):
    got = [(c.label, c.n) for c in gq(limit_state).combine()]
    assert [label for label, _ in got] == [label for label, _ in expected]
    assert [n for _, n in got] == pytest.approx([n for _, n in expected], rel=1e-15)


def g_p_q(limit_state):
    s = Sollicitation("beam", section="S1")
    s.add_action("G", n=-1000.0, m_x=-2.0e8, limit_state=limit_state, label="g")
    s.add_action("P", n=-3000.0, m_x=1.5e8, rho=0.3, limit_state=limit_state)
    s.add_action("Q", n=-200.0, m_x=-1.0e8, m_y=5.0e6, limit_state=limit_state, label="q")
    return s


def test_g_p_q_at_uls_p_is_one_term():
    # P favourable = unfavourable = 1.0 at ULS: B = 2 G terms x 1 P term, q = 1: 2 x 2 = 4.
    g, p, q = (-1000.0, -2.0e8), (-3000.0, 1.5e8), (-200.0, -1.0e8)
    got = rows(g_p_q("elu"))
    expected = []
    for label, wg in (("g[fav]+P", 0.95), ("g[def]+P", 1.4175000000000002)):
        base = (wg * g[0] + p[0], wg * g[1] + p[1])
        expected.append((label, *base, 0.0, 0.3))
        expected.append((label + "+q", base[0] + 1.35 * q[0], base[1] + 1.35 * q[1], 1.35 * 5.0e6, 0.3))
    assert [r[0] for r in got] == [e[0] for e in expected]
    for r, e in zip(got, expected):
        assert r[1:] == pytest.approx(e[1:], rel=1e-15)


def test_g_p_q_at_quasi_permanent_sls_splits_p_too():
    # SLS: G 0.95 / 1.05, P 0.9 / 1.1, Q 1.0; B = 2 x 2, q = 1: 8 combinations.
    got = rows(g_p_q("els_qp"))
    labels = []
    for gl in ("g[fav]", "g[def]"):
        for pl in ("P[fav]", "P[def]"):
            labels += [f"{gl}+{pl}", f"{gl}+{pl}+q"]
    assert [r[0] for r in got] == labels
    n = [r[1] for r in got]
    assert n == pytest.approx([0.95 * -1000 + 0.9 * -3000, 0.95 * -1000 + 0.9 * -3000 - 200,
                               0.95 * -1000 + 1.1 * -3000, 0.95 * -1000 + 1.1 * -3000 - 200,
                               1.05 * -1000 + 0.9 * -3000, 1.05 * -1000 + 0.9 * -3000 - 200,
                               1.05 * -1000 + 1.1 * -3000, 1.05 * -1000 + 1.1 * -3000 - 200], rel=1e-15)
    assert all(c.limit_state == "els_qp" and c.situation == "service" for c in g_p_q("els_qp").combine())


def test_groups_in_order_of_first_appearance_each_with_its_own_g():
    s = Sollicitation("s")
    s.add_action("G", n=-10.0, limit_state="els_freq", label="g")
    s.add_action("G", n=-10.0, situation="construction", limit_state="elu", label="gc")
    s.add_action("Q", n=-1.0, limit_state="els_freq", label="q")
    s.add_action("G", n=-20.0, situation="seisme", limit_state="elu_acc")
    got = [(c.label, c.situation, c.limit_state) for c in s.combine()]
    assert got == [
        ("g[fav]", "service", "els_frequent"), ("g[fav]+q", "service", "els_frequent"),
        ("g[def]", "service", "els_frequent"), ("g[def]+q", "service", "els_frequent"),
        ("gc[fav]", "construction", "elu_durable"), ("gc[def]", "construction", "elu_durable"),
        ("G", "seisme", "elu_accidentel"),  # accidental weights 1 and 1: one unsuffixed term
    ]


def test_two_g_are_never_summed_and_p_carries_its_rho():
    s = Sollicitation("s")
    s.add_action("G", n=-1.0, label="G1")
    s.add_action("G", n=-2.0, label="G2")
    s.add_action("P", n=-10.0, rho=0.25)
    got = rows(s)
    assert [r[0] for r in got] == ["G1[fav]+P", "G1[def]+P", "G2[fav]+P", "G2[def]+P"]
    assert [r[1] for r in got] == pytest.approx([-10.95, -11.4175, -11.9, -12.835], rel=1e-14)
    assert {r[4] for r in got} == {0.25}


def test_pre_weighted_actions_have_weight_one():
    s = Sollicitation("s")
    s.add_action("G", n=-7.0, pre_weighted=True, label="gw")
    s.add_action("P", n=-3.0, pre_weighted=True, label="pw")
    s.add_action("Q", n=-2.0, pre_weighted=True, label="qw")
    s.set_ponderation("elu", "Q", 0.0, 0.0)  # an override does not reach a pre-weighted Q
    assert [(r[0], r[1]) for r in rows(s)] == [("gw+pw", -10.0), ("gw+pw+qw", -12.0)]


def test_empty_set_combines_to_nothing():
    s = Sollicitation("empty")
    assert s.combine() == [] and s.sizing_targets() == []


# --- overrides -----------------------------------------------------------------------

def test_override_zero_q_weight_removes_q_from_uls_groups_only():
    s = gq("elu")
    s.add_action("G", n=-1000.0, limit_state="els_char", label="g1")
    s.add_action("Q", n=-100.0, limit_state="els_char", label="q1")
    s.set_ponderation("ELU", "variable", 0.0, 0.0)
    assert [c.label for c in s.combine()] == [
        "g1[fav]", "g1[def]", "g1[fav]", "g1[fav]+q1", "g1[def]", "g1[def]+q1"]


def test_override_of_g_with_equal_weights_gives_one_term():
    s = gq("elu")
    s.set_ponderation("elu", "G", 1.2, 1.2)
    s.set_ponderation("elu", "Q", 0.0, 1.5)
    assert [(r[0], r[1]) for r in rows(s)] == [("g1", pytest.approx(-1200.0)), ("g1+q1", pytest.approx(-1350.0))]


def test_second_override_of_a_pair_replaces_the_first():
    s = gq("elu")
    s.set_ponderation("elu", "G", 2.0, 3.0)
    s.set_ponderation("elu_non_fissure", "g", 1.0, 1.0)  # the same cell: ELU has no cracked flag
    assert [c.label for c in s.combine()] == ["g1", "g1+q1"]


def test_override_for_cracked_sls_leaves_uncracked_groups_alone():
    s = gq("els_char_non_fissure")
    s.set_ponderation("els_char", "G", 1.0, 1.0)
    assert [c.label for c in s.combine()] == ["g1[fav]", "g1[fav]+q1", "g1[def]", "g1[def]+q1"]
    s.set_ponderation("els_char_nf", "G", 1.0, 1.0)
    assert [c.label for c in s.combine()] == ["g1", "g1+q1"]


def test_ponderations_reads_back_the_overrides_in_the_order_set():
    s = gq("elu")
    assert s.ponderations == []
    s.set_ponderation("ELU", "variable", 0.0, 1.5)
    s.set_ponderation("els_char_nf", "g", 1.0, 1.1)
    s.set_ponderation("elu_non_fissure", "G", 0.9, 1.3)
    s.set_ponderation("elu", "Q", 0.0, 1.2)  # replaces the first cell and moves last
    assert s.ponderations == [("els_caracteristique_non_fissure", "G", 1.0, 1.1),
                              ("elu_durable", "G", 0.9, 1.3), ("elu_durable", "Q", 0.0, 1.2)]
    with pytest.raises(AttributeError):
        s.ponderations = []


# --- the G requirement and the activation matrix -------------------------------------

def test_active_group_without_g_is_an_error_even_after_a_valid_group():
    s = gq("elu")
    s.add_action("Q", n=-1.0, limit_state="els_qp")
    for call in (s.combine, s.sizing_targets):
        with pytest.raises(VarnokError) as err:
            call()
        assert err.value.args == (G_REQUIRED.format("s"),)


@pytest.mark.parametrize("situation, limit_state", [
    ("accidentelle", "elu"), ("seismic", "els_char"), ("service", "elu_acc"), ("infinie", "elu_accidentel"),
    ("seisme", "elu"), ("accidentelle", "elu_accidentel"), ("construction", "els_qp"),
])
def test_every_group_without_g_is_an_error_and_inactive_groups_add_nothing(situation, limit_state):
    # A lone Q in a group the matrix leaves out is not dropped without a word.
    s = gq("elu")
    s.add_action("Q", n=-1.0, situation=situation, limit_state=limit_state)
    with pytest.raises(VarnokError) as err:
        s.combine()
    assert err.value.args == (G_REQUIRED.format("s"),)
    s = gq("elu")
    s.add_action("G", n=-1.0, situation=situation, limit_state=limit_state, label="g2")
    s.add_action("Q", n=-1.0, situation=situation, limit_state=limit_state, label="q2")
    active = (situation in ("accidentelle", "seisme", "seismic")) == (limit_state in ("elu_acc", "elu_accidentel"))
    assert any("g2" in c.label for c in s.combine()) is active


# --- words ---------------------------------------------------------------------------

@pytest.mark.parametrize("word, token", [
    ("elu", "elu_durable"), ("ELU_DUR", "elu_durable"), ("elu_non_fissure", "elu_durable"),
    ("elu_acc", "elu_accidentel"), ("Elu_Accidentel", "elu_accidentel"),
    ("els", "els_caracteristique"), ("els_characteristic", "els_caracteristique"),
    ("els_char_non_fissure", "els_caracteristique_non_fissure"),
    ("els_freq", "els_frequent"), ("els_frequent_nf", "els_frequent_non_fissure"),
    ("ELS_QP_NF", "els_qp_non_fissure"), ("els_qp_nonfissure", "els_qp_non_fissure"),
    ("els_quasipermanent", "els_qp"),
])
def test_limit_state_words_and_their_tokens_round_trip(word, token):
    s = Sollicitation("s", frame="net")
    situation = "accident" if token == "elu_accidentel" else "service"
    s.add_action("G", limit_state=word, situation=situation, label="g", pre_weighted=True)
    s.add_action("Q", limit_state=token, situation=situation, label="q", pre_weighted=True)
    # One group: a Q of another group would have no G and fail.
    assert [(c.label, c.limit_state) for c in s.combine()] == [("g", token), ("g+q", token)]


@pytest.mark.parametrize("kwargs, message", [
    (dict(nature="X"), "unknown action nature 'x' (expected 'G', 'P', or 'Q')"),
    (dict(nature="G", situation="Service!"),
     "unknown situation 'service!' (expected 'service', 'infinie', 'construction', 'accidentelle', or 'seisme')"),
    (dict(nature="G", limit_state="ELS_RARE_NF"),
     "unknown limit state 'els_rare' (expected e.g. 'elu', 'elu_accidentel', 'els_char', 'els_freq', "
     "'els_qp', optionally suffixed '_non_fissure')"),
    (dict(nature="bad", limit_state="also bad"), "unknown action nature 'bad' (expected 'G', 'P', or 'Q')"),
])
def test_bad_words_raise_and_append_nothing(kwargs, message):
    s = gq("elu")
    before = rows(s)
    with pytest.raises(VarnokError) as err:
        s.add_action(**kwargs)
    assert err.value.args == (message,)
    assert rows(s) == before


@pytest.mark.parametrize("limit_state, nature, message", [
    ("elu_rare", "q", "unknown limit state 'elu_rare' (expected e.g. 'elu', 'elu_accidentel', 'els_char', "
                      "'els_freq', 'els_qp', optionally suffixed '_non_fissure')"),
    ("elu_rare", "x", "unknown limit state 'elu_rare' (expected e.g. 'elu', 'elu_accidentel', 'els_char', "
                      "'els_freq', 'els_qp', optionally suffixed '_non_fissure')"),
    ("elu", "Wind", "unknown action nature 'wind' (expected 'G', 'P', or 'Q')"),
])
def test_bad_override_words_raise_limit_state_first_and_change_nothing(limit_state, nature, message):
    s = gq("elu")
    before = rows(s)
    with pytest.raises(VarnokError) as err:
        s.set_ponderation(limit_state, nature, 0.0, 0.0)
    assert err.value.args == (message,)
    assert rows(s) == before


def test_types_are_checked_before_words():
    s = Sollicitation("s")
    with pytest.raises(TypeError):
        s.add_action("nonsense", n="1")
    with pytest.raises(TypeError):
        s.add_action("G", pre_weighted=1)
    with pytest.raises(TypeError):
        s.set_ponderation("nonsense", "G", 1.0, None)
    with pytest.raises(TypeError):
        Sollicitation(1)
    assert s.combine() == []


def test_construction_and_frame_word():
    s = Sollicitation("deck", section="P2", frame="GEOMETRIQUE")
    assert (s.name, s.section) == ("deck", "P2")
    assert Sollicitation("x").section is None
    with pytest.raises(VarnokError) as err:
        Sollicitation("x", frame="global")
    assert err.value.args == ("unknown effort frame 'global' (expected 'brut', 'geometrique', or 'section')",)
    with pytest.raises(AttributeError):
        s.name = "other"


# --- result records ------------------------------------------------------------------

def test_combined_action_components_and_sizing_target():
    s = Sollicitation("s")
    s.add_action("G", n=-5.0, m_x=3.0, m_y=4.0, pre_weighted=True, label="g")
    (c,) = s.combine()
    assert isinstance(c, CombinedAction)
    assert c.target == (-5.0, 4.0, 3.0)  # engine order (n, m_y, m_x)
    assert (c.n, c.m_x, c.m_y, c.moment, c.rho) == (-5.0, 3.0, 4.0, 5.0, 0.0)
    t = c.sizing_target()
    (t2,) = s.sizing_targets()
    for target in (t, t2):
        assert (target.name, target.n, target.m_x, target.m_y) == ("g", -5.0, 3.0, 4.0)
    with pytest.raises(TypeError):
        CombinedAction()


def test_sizing_target_constructor():
    t = SizingTarget("t", m_y=2.0)
    assert (t.name, t.n, t.m_x, t.m_y) == ("t", 0.0, 0.0, 2.0)
    assert SizingTarget.__text_signature__ == "(name, n=0.0, m_x=0.0, m_y=0.0)"
    with pytest.raises(TypeError):
        SizingTarget("t", n="x")


@pytest.mark.parametrize("call, message", [
    (lambda s: s.add_action("G", m_x=float("nan")), "^m_x must be finite, got NaN$"),
    (lambda s: s.add_action("Q", n=float("inf")), "^n must be finite, got inf$"),
    (lambda s: s.add_action("Q", rho=float("nan")), "^rho must be finite, got NaN$"),
    # a share past 1 would drive the tendons of a justified section past f_pd (the
    # tendon at f_pd and the bars at f_yd give 1497.7 kN m)
    (lambda s: s.add_action("P", n=-1e6, rho=5.0), r"^rho must lie in \[0, 1\], got 5$"),
    (lambda s: s.add_action("P", n=-1e6, rho=-0.5), r"^rho must lie in \[0, 1\], got -0.5$"),
    (lambda s: s.set_ponderation("elu", "G", float("nan"), 1.35), "^favorable must be finite, got NaN$"),
    (lambda s: s.set_ponderation("elu", "Q", 0.0, -1.5), "^defavorable must not be negative, got -1.5$"),
])
def test_efforts_and_factors_outside_their_range_are_refused(call, message):
    s = gq("elu")
    before = rows(s)
    with pytest.raises(VarnokError, match=message):
        call(s)
    assert rows(s) == before
