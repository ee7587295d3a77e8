"""EN 1992 materials: a C30/37 concrete card and a B500B bar with their design values,
the parabola-rectangle law tabulated, and a prestressing strand."""
import varnok

concrete = varnok.ConcreteMaterial.eurocode(30.0)  # gamma_c 1.5, alpha_cc 1.0
print("C30/37 (EN 1992-1-1 Table 3.1)")
print(f"  f_cd  = {concrete.f_cd:.2f} MPa   f_cm = {concrete.f_cm:.1f} MPa   f_ctm = {concrete.f_ctm:.2f} MPa")
print(f"  E_cm  = {concrete.e_cm:.0f} MPa   E_cd = {concrete.e_cd:.0f} MPa")
print(f"  eps_c2 = {concrete.eps_c2 * 1e3:.2f} permille   eps_cu2 = {concrete.eps_cu2 * 1e3:.2f} permille"
      f"   n = {concrete.n:g}")

print("  parabola-rectangle law (compression negative):")
print("      eps [permille]   sigma [MPa]   tangent [MPa]")
for eps in (0.5, 0.0, -0.5, -1.0, -1.5, -2.0, -3.0, -3.5):
    e = eps / 1000.0
    print(f"      {eps:>10.1f}   {concrete.stress(e):>11.3f}   {concrete.tangent(e):>13.1f}")

young = concrete.with_aged_strength(0.25, 7.0)
print(f"  at 7 days (s = 0.25): f_ck(t) = {young.f_ck:.2f} MPa; from 28 days on it stays "
      f"{concrete.with_aged_strength(0.25, 365.0).f_ck:.0f} MPa")

bar = varnok.SteelMaterial.eurocode(500.0)  # gamma_s 1.15, ductility class B
print("B500B (EN 1992-1-1 3.2.7, Annex C class B)")
print(f"  f_yd = {bar.f_yd:.2f} MPa   eps_yd = {bar.eps_yd * 1e3:.3f} permille   "
      f"eps_ud = {bar.eps_ud * 1e2:.1f} %   k = {bar.k:g}   E_s = {bar.e_s:.0f} MPa")

strand = varnok.StrandMaterial.eurocode(1640.0, 1860.0)
print("Y1860 strand (EN 1992-1-1 3.3.6)")
print(f"  f_pd = {strand.f_pd:.1f} MPa   eps_pd = {strand.eps_pd * 1e3:.3f} permille   E_p = {strand.e_p:.0f} MPa")
print(f"  stress at 1 % strain: {strand.stress(0.01):.1f} MPa (horizontal top)")

exposure = varnok.ExposureClass("XC3")
print(f"{exposure!r}: w_max = {exposure.w_max} mm, decompression under {exposure.decompression}")

try:
    concrete.with_law_degree(float("nan"))
except varnok.VarnokError as exc:
    # A deliberate mistake, to show what a refused call says.
    print(f"refused as intended (a deliberately bad call): {exc}")

# The reference beam: 300 x 500 C30/37 with three 20 mm B500B bars 50 mm above its soffit.
beam = varnok.ConcreteSection([(-150.0, -250.0), (150.0, -250.0), (150.0, 250.0), (-150.0, 250.0)],
                              concrete)
for x in (-100.0, 0.0, 100.0):
    beam.add_bar_dia(x, -200.0, 20.0, bar)
print("Beam 300 x 500, 3 HA20 at d = 450 mm: section properties (area, cx, cy, I_xx, I_yy, I_xy)")
n_ratio = bar.e_s / concrete.e_cm
for name, props in (("gross", beam.gross_properties()), ("net", beam.net_properties()),
                    (f"homogenised, n = {n_ratio:.2f}", beam.homog_properties(n_ratio))):
    area, cx, cy, ixx, iyy, ixy = props
    print(f"  {name:<24} A = {area:8.0f} mm2  c = ({cx:5.1f}, {cy:6.2f}) mm"
          f"  I_xx = {ixx / 1e6:7.1f}e6  I_yy = {iyy / 1e6:6.1f}e6  I_xy = {ixy:.0f} mm4")
x0, y0, angle = beam.brut_frame()
print(f"  gross principal frame: origin ({x0:.1f}, {y0:.1f}) mm, angle {abs(angle):.1f} rad (net = gross: no tendons)")
# The plane of the hand-computed ultimate state: -3.5 permille at the top, neutral axis 84.365 mm below it.
chi = -0.0035 / 84.365
n, m_x, m_y = beam.section_forces(-0.0035 - chi * 250.0, 0.0, chi)
print(f"  resultants of that plane: N = {n / 1e3:.3f} kN, m_x = {m_x / 1e6:.2f} kN m, m_y = {m_y / 1e6:.2f} kN m")
n, m_x, m_y = beam.section_forces(-0.002, 0.0, 0.0)
print(f"  uniform -2 permille: N = {n / 1e3:.0f} kN (-f_cd A; unconfined bars carry no compression)")
print("Beam 300 x 500, 3 HA20 at d = 450 mm: ultimate bending (pivot method)")
for n in (0.0, -938.5e3):
    print(f"  {beam.ultimate_bending(0.0, n)}")
print(f"  {beam.pivot3()}")

nm = beam.moment_interaction()
print(f"  {nm}")
for n in (-2500e3, -1500e3, -938.5e3, 0.0, 300e3):
    print(f"    N = {n / 1e3:7.1f} kN: M capacity {nm.capacity(n) / 1e6:7.2f} kN m,"
          f" utilisation of -120 kN m (sagging) {nm.utilization(n, -120e6):5.2f}")
print(f"    N = -3200 kN lies outside: utilisation {nm.utilization(-3200e3, 0.0)}")

bi = beam.biaxial(-500e3)
print(f"  biaxial diagram at N = -500 kN ({len(bi.m_x)} rays):")
for mx, my in ((-150e6, 0.0), (-100e6, 40e6), (60e6, 10e6)):
    print(f"    (m_x, m_y) = ({mx / 1e6:5.0f}, {my / 1e6:3.0f}) kN m: utilisation {bi.utilization(mx, my):.2f},"
          f" inside {bi.point_in_diagram(mx, my)}")

# Service stresses under a sagging 100 kN m (m_x is the integral of sigma y, so sagging
# is negative): linear concrete at E_cm, uncracked and then without tension.
print("  service stresses under M = -100 kN m (n = E_s / E_cm):")
for name, method in (("uncracked", beam.elastic_uncracked_stress), ("cracked", beam.elastic_cracked_stress)):
    st = method(0.0, -100e6, 0.0)
    eps0, _, chi_y = st.plane
    print(f"    {name:>9}: concrete {st.concrete_stress_min:6.2f} / {st.concrete_stress_max:5.2f} MPa,"
          f" bars {st.bars[0][3]:6.2f} MPa, neutral axis {250.0 + eps0 / chi_y:6.2f} mm below the top")
st = beam.nonlinear_stress(0.0, -100e6, 0.0)
print(f"    nonlinear: concrete {st.concrete_stress_min:6.2f} MPa, bars {st.bars[0][3]:6.2f} MPa;"
      f" section_forces of its plane: {tuple(round(f / 1e6, 3) + 0.0 for f in beam.section_forces(*st.plane))}")

mc = beam.moment_curvature(steps=40)
print(f"  {mc}")
for name, (kappa, moment) in (("cracking", mc.cracking), ("first yield", mc.first_yield),
                              ("ultimate", (mc.kappa_ult, mc.moment_ult))):
    print(f"    {name:>11}: kappa = {kappa * 1e6:6.3f} 1/km, M = {moment / 1e6:6.2f} kN m")
