"""The design checks hold each bar and each concrete to its own card, so their verdicts
belong to the section, not to how it is drawn.

One section serves every check: an inverted L whose flange is a region of another grade,
with bars of two steel cards (fatigue caps and crack limits of their own) on both faces.
It is asked the same question as drawn and once more turned by an arbitrary angle,
mirrored, moved far, with its rings started at another vertex or run the other way, its
bars listed in another order, or the flange's card taken for the section's and the web
drawn as a region. Points move as p -> A p + t, so the moment vector
(m_y, m_x) = (int sigma x, int sigma y) dA about the origin moves as A (m_y, m_x) + N t.
"""
import math
from dataclasses import dataclass

import pytest

from drawing import MovedSection
from varnok import ConcreteMaterial, ConcreteSection, SteelMaterial, Sollicitation, VarnokError

WEB = ConcreteMaterial.eurocode(35.0)
FLANGE = ConcreteMaterial.eurocode(20.0)
CARD_A = SteelMaterial.eurocode(500.0).with_fatigue_simplifie(300.0).with_fissure_max(frequent=0.25)
CARD_B = SteelMaterial.eurocode(400.0).with_fatigue_simplifie(250.0)

OUTLINE = [(0, 0), (300, 0), (300, 450), (500, 450), (500, 600), (0, 600)]
FLANGE_RING = [(0, 450), (500, 450), (500, 600), (0, 600)]
WEB_RING = [(0, 0), (300, 0), (300, 450), (0, 450)]
BARS = [(50, 50, 20.0, CARD_A), (150, 50, 20.0, CARD_B), (250, 50, 25.0, CARD_A),
        (50, 550, 12.0, CARD_B), (450, 550, 12.0, CARD_A)]


@dataclass(frozen=True)
class Drawing(MovedSection):
    angle: float = 0.0        # degrees, counter-clockwise
    mirrored: bool = False    # x -> -x before turning
    shift: tuple = (0.0, 0.0)
    start: int = 0
    reverse: bool = False
    order: tuple = (0, 1, 2, 3, 4)
    flange_based: bool = False  # the flange's card as the section's, the web a region

    def matrix(self):
        c, s = math.cos(math.radians(self.angle)), math.sin(math.radians(self.angle))
        m = -1.0 if self.mirrored else 1.0
        return (c * m, -s, s * m, c)

    def section(self):
        if self.flange_based:
            s = ConcreteSection(self.ring(OUTLINE), FLANGE)
            s.add_region(self.ring(WEB_RING), WEB)
        else:
            s = ConcreteSection(self.ring(OUTLINE), WEB)
            s.add_region(self.ring(FLANGE_RING), FLANGE)
        for i in self.order:
            x, y, dia, card = BARS[i]
            s.add_bar_dia(*self.point(x, y), dia, card)
        return s


AS_DRAWN = Drawing()
TURNED = [
    Drawing(angle=37.0),
    Drawing(angle=211.5, mirrored=True, start=2),
    Drawing(angle=-73.25, shift=(1e5, -3e5), reverse=True),
    Drawing(angle=123.0, shift=(-4e6, 7e6), start=4, order=(3, 2, 0, 4, 1)),
    Drawing(mirrored=True, shift=(1e7, 1e7), reverse=True, start=1),
    Drawing(order=(3, 1, 4, 0, 2)),
    Drawing(angle=301.0, shift=(5e5, 0.0), flange_based=True),
]
# Drawings that keep the vertical, along which a shear force acts: mirrored across it,
# moved, or turned a half turn (the tension face then swaps names).
UPRIGHT = [
    Drawing(mirrored=True),
    Drawing(angle=180.0, shift=(2e5, -1e5), start=3),
    Drawing(mirrored=True, shift=(-1e7, 1e7), reverse=True, order=(1, 4, 2, 3, 0)),
    Drawing(start=5, reverse=True, order=(3, 4, 2, 1, 0)),
    Drawing(shift=(0.0, 1e6), flange_based=True),
]
# (n, m_x, m_y) about the origin as drawn, the flange's concrete and the B400 bar nearest
# their limits: the flange over its limit (the web's would hold it), the crack of the
# frequent combination over the 0.25 mm of card A, every bar over its cap, and a little
# compression with a skew moment.
ACTIONS = [(0.0, -120e6, 0.0), (0.0, -140e6, -16.8e6), (0.0, -230e6, 20e6),
           (-200e3, -140e6 - 200e3 * 300.0, -200e3 * 200.0)]


def scale(v):
    return max(abs(v), 1.0)


def assert_same(here, there, names, rel=1e-7):
    for k in names:
        a, b = getattr(here, k), getattr(there, k)
        assert b == pytest.approx(a, rel=rel, abs=rel * scale(a)), k


@pytest.mark.parametrize("drawing", TURNED)
@pytest.mark.parametrize("actions", ACTIONS)
def test_service_stresses(drawing, actions):
    for cracked in (True, False):
        for combination in ("characteristic", "quasi_permanent"):
            here = AS_DRAWN.section().sls_stress(*actions, combination=combination, cracked=cracked)
            there = drawing.section().sls_stress(*drawing.actions(*actions), combination=combination,
                                                 cracked=cracked)
            assert_same(here, there, ["sigma_c", "sigma_c_limit", "sigma_s", "sigma_s_limit"])
            assert there.ok == here.ok


@pytest.mark.parametrize("drawing", TURNED)
@pytest.mark.parametrize("actions", ACTIONS)
def test_fatigue(drawing, actions):
    for direction in ("compression", "both"):
        here = AS_DRAWN.section().fatigue(*actions, direction=direction)
        there = drawing.section().fatigue(*drawing.actions(*actions), direction=direction)
        assert_same(here, there, ["sigma_c", "sigma_c_limit", "sigma_ct", "sigma_s", "sigma_s_limit"])
        assert there.ok == here.ok


@pytest.mark.parametrize("drawing", UPRIGHT)
@pytest.mark.parametrize("v_ed, m_ed, a_sl", [(150e3, 0.0, None), (250e3, 330e6, None), (200e3, 100e6, 900.0)])
def test_shear_and_its_chord(drawing, v_ed, m_ed, a_sl):
    flip = drawing.angle == 180.0
    for side in ("bottom", "top"):
        moved = {"bottom": "top", "top": "bottom"}[side] if flip else side
        calls = [lambda: AS_DRAWN.section().shear(v_ed, side=side, m_ed=m_ed, asw_s=0.5, a_sl=a_sl),
                 lambda: drawing.section().shear(v_ed, side=moved, m_ed=m_ed, asw_s=0.5, a_sl=a_sl)]
        here, there = calls[0](), calls[1]()
        assert_same(here, there, ["v_rd_c", "v_rd_s", "v_rd_max", "b_w", "d", "a_sl", "f_td", "chord_capacity"],
                    rel=1e-9)
        assert (there.ok, there.governing) == (here.ok, here.governing)


def crack_deck(n, m_x, m_y):
    deck = Sollicitation("deck", frame="section")
    for state in ("els_freq", "els_char", "els_qp"):
        deck.add_action("G", n=n, m_x=m_x, m_y=m_y, limit_state=state, pre_weighted=True)
    return deck


@pytest.mark.parametrize("drawing", TURNED)
@pytest.mark.parametrize("actions", ACTIONS[:3])
def test_justified_crack_widths(drawing, actions):
    here = AS_DRAWN.section().justify(crack_deck(*actions), crack=True).verdicts
    there = drawing.section().justify(crack_deck(*drawing.actions(*actions)), crack=True).verdicts
    assert [v.ratio for v in there] == pytest.approx([v.ratio for v in here], rel=1e-7)
    assert [v.justified for v in there] == [v.justified for v in here]
