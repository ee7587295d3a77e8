"""A steel-concrete composite beam: a 2500 x 250 concrete slab on a welded steel I.

Transformed-section properties, first-yield moments, the composite warping solve and
the stresses of each material under a sagging moment with axial force.
"""
import varnok

steel = varnok.Material("S355", 210000.0, 0.3, 355.0, 7.85e-6)
concrete = varnok.Material("C30/37", 33000.0, 0.2, 30.0, 2.5e-6)

# Welded I: flanges 600 x 40, web 1420 x 20, 1500 deep; the slab sits on its top flange.
i_beam = varnok.Geometry([[(-300, 0), (300, 0), (300, 40), (10, 40), (10, 1460), (300, 1460),
                           (300, 1500), (-300, 1500), (-300, 1460), (-10, 1460), (-10, 40),
                           (-300, 40)]], [])
slab = varnok.Geometry([[(-1250, 1500), (1250, 1500), (1250, 1750), (-1250, 1750)]], [])
section = varnok.CompositeSection(varnok.CompoundGeometry(
    [varnok.MaterialRegion(i_beam, steel), varnok.MaterialRegion(slab, concrete)]))

props = section.composite()
e_ref = steel.elastic_modulus
ixx, iyy, _ = props.get_eic(e_ref)
print(f"{section.n_regions} material regions, area {props.area:.0f} mm2")
print(f"  weighted centroid y = {props.cy:.1f} mm (steel alone: 750 mm)")
print(f"  steel-equivalent A = {props.get_ea(e_ref):.0f} mm2, Ixx = {ixx:.4g} mm4, Iyy = {iyy:.4g} mm4")
print(f"  E_eff = {props.get_e_eff():.0f} MPa, nu_eff = {props.get_nu_eff():.3f}")

yields = section.yield_moments()
print(f"  first yield: My,xx = {yields.my_xx / 1e6:.0f} kN·m, My,yy = {yields.my_yy / 1e6:.0f} kN·m")

solved = section.analyze([400.0, 60.0])  # coarser in the slab, finer in the steel
w = solved.warping()
print(f"  (GJ)_eff = {w.gj:.4g} N·mm2, shear centre (Trefftz) {w.x_st:.1f}, {w.y_st:.1f} mm from the centroid")

load = dict(n=-500e3, mxx=-3000e6)  # 500 kN compression, 3000 kN·m sagging (top in compression)
for region in solved.stress(**load).regions:
    sig = region.stress["sig_zz"]  # zero on the nodes of the other material
    print(f"  {region.material:>7}: peak |sigma_zz| = {abs(sig).max():6.1f} MPa")
top, bottom = solved.stress_at([(0.0, 1750.0), (0.0, 0.0)], **load)
print(f"  slab top {top.sig_zz:.1f} MPa ({top.material}), bottom flange {bottom.sig_zz:.1f} MPa ({bottom.material})")
