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
    print(f"rejected: {exc}")
