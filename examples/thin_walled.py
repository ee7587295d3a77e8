"""A thin-walled channel by mid-line theory: section constants, shear stresses under a
shear force through the shear centre, and the twist of a 3 m cantilever under a tip torque."""
import math

import varnok

# Mid-line channel 200 x 80: flanges 10 thick pointing +x, web 6 thick on x = 0.
channel = varnok.ThinWallSection(
    nodes=[(80.0, 100.0), (0.0, 100.0), (0.0, -100.0), (80.0, -100.0)],
    walls=[(0, 1, 10.0, 10.0), (1, 2, 6.0, 6.0), (2, 3, 10.0, 10.0)],
)
r = channel.analyze()
xs, ys = r.shear_centre
print("thin-walled channel 200 x 80 x 6/10")
print(f"  torsion constant K     = {r.k:.1f} mm^4 (open part {r.k0:.1f})")
print(f"  warping constant I_w   = {r.i_omega:.4e} mm^6")
print(f"  shear centre from G    = ({xs:.3f}, {ys:.3f}) mm, behind the web")
print(f"  shear areas (A_x, A_y) = ({r.a_red[0]:.1f}, {r.a_red[1]:.1f}) mm^2")

# The shear force acts through the shear centre; through the web it would add a torque.
web = channel.shear_stress(vy=50_000.0, n_samples=5)[1]
print("  web shear stress under Vy = 50 kN through the shear centre (top to bottom):",
      " ".join(f"{t:.2f}" for t in web.tau), "MPa")
print(f"  peak mid-fibre |tau| under that Vy = {channel.tau_t_max(vy=50_000.0):.2f} MPa")
# Saint-Venant torsion of an open wall puts its stress on the faces, none at the mid-fibre.
torque = 1.0e6
print(f"  under T = 1 kN m: peak mid-fibre |tau| = {channel.tau_t_max(mzz=torque):.2f} MPa, "
      f"surface stress T t_max / K = {torque * 10.0 / r.k:.1f} MPa")

steel = varnok.Material("S355", 210000.0, 0.3, 355.0, 7.85e-6)
member = channel.warping(steel, length=3000.0, torque=torque, left="clamped", right="free", n_samples=7)
print("cantilever 3 m, tip torque 1 kN m, clamped end warping-restrained:")
for x, theta, b in zip(member.x, member.theta, member.bimoment):
    print(f"  x = {x:6.0f} mm  twist = {math.degrees(theta):7.3f} deg  bimoment = {b / 1e9:7.4f} kN m^2")
# At the clamped end warping carries the whole torque, as shear in the flanges.
flange = channel.total_torsion_shear(steel, 3000.0, torque, 0, n_wall=5)[0]
print("  warping shear along the top flange at the clamped end (tip to web):",
      " ".join(f"{t:.2f}" for t in flange.tau), "MPa")
