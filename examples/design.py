"""Concrete design basics: an action set of G, P and Q with its weighted combinations,
and the stand-alone EN 1992-1-1 formulas on the reference beam (300 x 500 C30/37, three
20 mm bars 50 mm above the bottom face), its checks, its reinforcement sized for a target
moment, and its justification under a small action set with the governing combination."""
import math

import varnok

# --- actions and combinations (N, N mm; compression negative, sagging m_x negative) ---
beam = varnok.Sollicitation("midspan", section="beam 300x500")
for ls in ("elu", "els_qp"):
    beam.add_action("G", n=0.0, m_x=-60e6, limit_state=ls, label="self weight")
    beam.add_action("P", n=-400e3, m_x=40e6, limit_state=ls, rho=0.2, label="P")
    beam.add_action("Q", n=0.0, m_x=-45e6, limit_state=ls, label="traffic")
print(f"sollicitation {beam.name!r}: {len(beam.combine())} combinations")
for c in beam.combine():
    print(f"  {c.limit_state:<12} {c.label:<34} N = {c.n / 1e3:8.1f} kN   M_x = {c.m_x / 1e6:8.2f} kN m")

# ULS variable actions can be switched off by an override of their weights.
beam.set_ponderation("elu", "Q", 0.0, 0.0)
print(f"with Q weighted 0 at ULS: {len(beam.combine())} combinations")

# --- the reference beam ------------------------------------------------------------
concrete = varnok.ConcreteMaterial.eurocode(30.0)
steel = varnok.SteelMaterial.eurocode(500.0)
b, h, d = 300.0, 500.0, 450.0
a_s = 3 * math.pi * 20.0**2 / 4
print(f"\nreference beam {b:.0f} x {h:.0f} C30/37, A_s = {a_s:.1f} mm^2, d = {d:.0f} mm")

# Shear without links (Eq 6.2a/6.2b), links (Eq 6.8) and the strut limit (Eq 6.9).
k = min(1.0 + math.sqrt(200.0 / d), 2.0)
rho_l = min(a_s / (b * d), 0.02)
v_min = 0.035 * k**1.5 * math.sqrt(concrete.f_ck)
vc = varnok.v_rd_c(0.18 / 1.5, k, rho_l, concrete.f_ck, b_w=b, d=d, v_min=v_min)
z = 0.9 * d
asw_s = 2 * math.pi * 8.0**2 / 4 / 200.0  # two-legged 8 mm links at 200 mm
vs = varnok.v_rd_s(asw_s, z, steel.f_yd, 2.5)
nu1 = 0.6 * (1 - concrete.f_ck / 250)
vmax = varnok.v_rd_max(1.0, b, z, nu1, concrete.f_cd, 2.5)
print(f"  V_Rd,c = {vc / 1e3:.1f} kN   V_Rd,s = {vs / 1e3:.1f} kN (cot theta 2.5)   V_Rd,max = {vmax / 1e3:.1f} kN")

# Crack width under a service steel stress of 250 MPa (Eq 7.8-7.11).
h_c_ef = min(2.5 * (h - d), h / 2)
rho_p_eff = a_s / (b * h_c_ef)
alpha_e = steel.e_s / concrete.e_cm
print(f"  at sigma_s = 250 MPa: {varnok.crack_width(250.0, 40.0, 20.0, rho_p_eff, concrete.f_ctm, alpha_e)}")
print(f"  simplified check: {varnok.simplified_crack(250.0, 0.3)}")

# Minimum reinforcement for crack control (Eq 7.1) in bending.
a_min = varnok.crack_control_min_as(0.4, varnok.crack_control_k(h), concrete.f_ctm, b * h / 2, steel.f_yk)
print(f"  A_s,min (Eq 7.1, sigma_s = f_yk) = {a_min:.1f} mm^2")

# Bond of strands against ribbed bars, and the weight of the tendon overstress.
xi = varnok.xi_bond("strand")
print(f"  xi (strand, post-tensioned) = {xi}, xi_1 (phi_s 20, phi_p 15.2) = {varnok.xi_1(xi, 20.0, 15.2):.3f}")

# --- creep, shrinkage, relaxation ----------------------------------------------------
td = varnok.TimeDependent.from_area_perimeter(concrete.f_ck, 70.0, b * h, 2 * (b + h))
print(f"\ncreep and shrinkage, RH 70 %, h0 = {td.h0:.1f} mm, loaded at 28 days:")
for t in (90.0, 365.0, 10000.0):
    print(f"  t = {t:7.0f} d   phi = {td.creep_coefficient(t, 28.0):.3f}   eps_cs = {td.shrinkage(t, 7.0) * 1e6:6.1f}e-6"
          f"   E_c,eff = {td.e_c_eff(concrete.e_cm, t, 28.0):8.1f} MPa")
for hours in (1000.0, 500000.0):
    print(f"  class 2 strand at 0.75 f_pk, {hours:8.0f} h: relaxation loss "
          f"{varnok.relaxation_loss('2', 1395.0, 1860.0, hours):.1f} MPa")

# --- reinforcement sizing ------------------------------------------------------------
# The three bars scaled by one factor until the ultimate moment reaches 150 kN m; the
# hand value is the smaller root of M = F (d - 0.514 F / (b f_cd)), F = A_s f_yd, from
# the parabola-rectangle block (resultant 17/21 b x f_cd at 99/238 x below the top).
# Efforts act about the section's origin: the beam is drawn centred on it.
sized = varnok.ConcreteSection([(-b / 2, -h / 2), (b / 2, -h / 2), (b / 2, h / 2), (-b / 2, h / 2)], concrete)
for x in (-100.0, 0.0, 100.0):
    sized.add_bar_dia(x, h / 2 - d, 20.0, steel)
m_ed = 150e6
r = sized.size_reinforcement(0.0, -m_ed, 0.0)
k = (99 / 238) / (17 / 21) / (b * concrete.f_cd)
hand = (d - math.sqrt(d * d - 4 * k * m_ed)) / (2 * k) / steel.f_yd
print(f"\nsizing for M_Ed = {m_ed / 1e6:.0f} kN m: {len(r.areas)} bars of {r.areas[0]:.1f} mm^2, "
      f"A_s = {r.total:.1f} mm^2 (hand root {hand:.1f} mm^2); the section keeps {sized.bars[0][2]:.1f} mm^2 bars")
# The same bars as one zone, sized by linear programming for the moment alone (the hand
# area again), then for it and a smaller moment with 200 kN of tension (which governs).
sized.add_zone("bottom", [0, 1, 2])
for targets in ([varnok.SizingTarget("M", m_x=-m_ed)],
                [varnok.SizingTarget("M", m_x=-m_ed), varnok.SizingTarget("N+M", n=200e3, m_x=-0.8 * m_ed)]):
    zr = sized.size_reinforcement_zones(targets)
    print(f"  zone sizing for {', '.join(t.name for t in targets)}: {zr.per_zone[0][0]} = "
          f"{zr.per_zone[0][1]:.1f} mm^2 after {zr.iterations} programmes")

# --- bar placement ------------------------------------------------------------------
# A bottom zone of the reference beam: the smallest catalogue diameter that fits in one
# layer at the EN 1992 8.2(2) pitch, bar axes 35 + 10 mm inside the faces.
section = varnok.ConcreteSection([(0.0, 0.0), (b, 0.0), (b, h), (0.0, h)], concrete)
member = varnok.MemberKind.beam(b, d)
as_min, as_max = section.detailing_area_limits(member, steel)
print(f"\nbar placement: A_s,min = {as_min:.1f} mm^2 (9.2.1.1), A_s,max = {as_max:.0f} mm^2")
bottom = varnok.ZoneSpec(varnok.Disposition.Bottom, varnok.DiameterCatalogue.standard(), steel, member)
for required in (100.0, 2000.0):
    r = section.place_zone(bottom, required)
    print(f"  {required:6.0f} mm^2 asked: {r.layers[0].n_bars} x {r.diameter:.0f} mm at {r.layers[0].pitch:.2f} mm,"
          f" {r.area_placed:.1f} mm^2, {r.governing!r}")
placed = section.place_into(bottom, 1200.0)
layer = placed.layers[0]
print(f"  1200 mm^2 placed into the beam: {layer.n_bars} x {placed.diameter:.0f} mm at {layer.pitch:.0f} mm"
      f" ({placed.governing!r}), {placed.area_placed:.1f} mm^2")
for x, y, area, _ in section.bars:
    print(f"    bar at ({x:5.1f}, {y:4.1f}) mm, {area:.1f} mm^2")

# --- checks of the reference beam ----------------------------------------------------
ref = varnok.ConcreteSection([(0.0, 0.0), (b, 0.0), (b, h), (0.0, h)], concrete)
for x in (50.0, 150.0, 250.0):
    ref.add_bar_dia(x, h - d, 20.0, steel)
print("\nchecks of the reference beam (sagging m_x negative):")
for v_ed in (60e3, 200e3, -200e3):
    print(f"  {ref.shear(v_ed, asw_s=asw_s, m_ed=-40e6)}")
for combination, m in (("characteristic", -110e6), ("quasi_permanent", -80e6)):
    print(f"  {combination} M = {m / 1e6:.0f} kN m: {ref.sls_stress(0.0, m, 0.0, combination=combination)}")
print(f"  quasi-permanent, A_c,eff from the section: {ref.crack_width_section(0.0, -80e6, 0.0)}")
print(f"  {ref.fatigue(0.0, -80e6, 0.0)}")

# --- justification of the reference beam under an action set ------------------------
# Efforts in the default "brut" frame, moments about the gross centroid. A combination
# holds one G term and at most one Q term, so the permanent loads are one action.
deck = varnok.Sollicitation("midspan", section="beam 300x500")
for ls in ("elu", "els_char", "els_qp"):
    deck.add_action("G", n=-50e3, m_x=-60e6, limit_state=ls, label="permanent")
    deck.add_action("Q", m_x=-35e6, limit_state=ls, label="traffic")
    deck.add_action("Q", n=-80e3, m_x=-10e6, m_y=4e6, limit_state=ls, label="crowd")
result = ref.justify(deck, crack=True)
print(f"\n{result}")
for v in result.verdicts:
    print(f"  {v.limit_state:<20} {v.label:<26} ratio = {v.ratio:5.3f}  delta_M = {v.delta_m / 1e6:7.2f} kN m"
          f"  {'ok' if v.justified else 'NOT JUSTIFIED'}")
governing = max(result.verdicts, key=lambda v: v.ratio)
print(f"  governing: {governing.label} ({governing.limit_state}), ratio {governing.ratio:.3f}")

# --- the prestressed section: checks and losses --------------------------------------
c40 = varnok.ConcreteMaterial.eurocode(40.0)
psc = varnok.ConcreteSection([(0.0, 0.0), (400.0, 0.0), (400.0, 800.0), (0.0, 800.0)], c40)
for x in (50.0, 150.0, 250.0, 350.0):
    psc.add_bar_dia(x, 50.0, 16.0, steel)
psc.add_tendon(200.0, 150.0, 1800.0, varnok.StrandMaterial.eurocode(1600.0, 1860.0))
p0 = varnok.PrestressState.uniform(1, 1000.0, 1.0)
print("\nprestressed 400 x 800 C40/50, one 1800 mm^2 tendon at 1000 MPa, 150 mm above the bottom:")
v = psc.shear_prestressed(400e3, p0, m_ed=-100e6)
print(f"  shear 400 kN: sigma_cp = {v.sigma_cp:.2f} MPa, V_Rd,c = {v.v_rd_c / 1e3:.1f} kN"
      f" (Eq 6.4 uncracked {v.v_rd_c_uncracked / 1e3:.1f} kN)")
print(f"  {psc.brittle_failure(p0)}")
print(f"  under -300 kN m: {psc.cover_zone(0.0, -300e6, 0.0, p0)}")
td40 = varnok.TimeDependent.from_area_perimeter(40.0, 70.0, 400.0 * 800.0, 2 * (400.0 + 800.0))
loss = psc.prestress_losses(p0, td40, 10000.0, sustained=(0.0, -300e6, 0.0))
print(f"  at 10000 d: {loss}")
print(f"  elastic shortening, post-tensioned, 1 tendon: {loss.elastic_shortening_for('post', 1):.1f} MPa")
for age, after in psc.phase_sequence(p0, td40, [28.0, 90.0, 365.0, 10000.0], sustained=(0.0, -300e6, 0.0)):
    print(f"    phase at {age:7.0f} d: tendon tension {after.tension(0):6.1f} MPa")
