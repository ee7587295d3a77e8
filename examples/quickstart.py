"""A first look at varnok: materials and error handling."""
import varnok

steel = varnok.Material("S355 steel", 210000.0, 0.3, 355.0, 7.85e-6)
print(f"varnok {varnok.__version__}")
print(steel)
print(f"  shear modulus G = {steel.shear_modulus:.1f} MPa")

try:
    varnok.Material("bad", "two hundred", 0.3, 355.0, 7.85e-6)
except TypeError as exc:
    # A deliberate mistake, to show what a refused call says.
    print(f"refused as intended (a deliberately bad call): {exc} ({exc.__notes__[0]})")

# Geometry: a 300 x 200 plate with a 100 x 50 hole, a stiffener welded on top,
# then its outline grown by 5 mm with rounded corners.
plate = varnok.Geometry([[(0, 0), (300, 0), (300, 200), (0, 200)]],
                        [[(100, 75), (200, 75), (200, 125), (100, 125)]])
stiffener = varnok.Geometry([[(0, 0), (20, 0), (20, 80), (0, 80)]]).align_to(plate, "top")
section = plate | stiffener
grown = section.offset_perimeter(5.0, n_segments=32)

# Area, centroid and second moments about the centroid, straight from the polygons: a
# Section computes them without a mesh.
for name, g in [("plate", plate), ("plate | stiffener", section), ("offset by 5", grown)]:
    p = varnok.Section(g, steel).geometric()
    print(f"{name:<18} A = {p.area:9.1f} mm2  centroid = ({p.cx:6.2f}, {p.cy:6.2f})  "
          f"Ixx = {p.ixx_c:.4e}  Iyy = {p.iyy_c:.4e}  Ixy = {round(p.ixy_c, 1) + 0.0:.1f} mm4  perimeter = {g.perimeter:.1f} mm")
print(f"bounds of the offset section: {grown.bounds}")

# Shapes from the library: a rolled I-section and a single-cell box girder.
beam = varnok.library.i_section(d=457, b=191.9, t_f=16, t_w=9.6, r=10.2, n_r=16)
girder = varnok.library.box_girder_section(d=2000, b_t=3000, b_b=2000, t_ft=250, t_fb=200, t_w=300)
for name, g in [("I-section 457 x 191.9", beam), ("box girder 2000 deep", girder)]:
    p = varnok.Section(g, steel).geometric()
    print(f"{name:<22} A = {p.area:11.1f} mm2  centroid = ({p.cx:7.2f}, {p.cy:7.2f})  "
          f"Ixx = {p.ixx_c:.4e}  Iyy = {p.iyy_c:.4e} mm4  cells = {len(g.contours()[1])}")

# Section properties of the I-section straight from its polygons, no mesh needed.
props = varnok.Section(beam, steel)
g, p = props.geometric(), props.plastic()
print(f"I-section: Ixx = {g.ixx_c:.4e} mm4, Zxx = {min(g.zxx_plus, g.zxx_minus):.4e} mm3, "
      f"Sxx = {p.sxx:.4e} mm3, shape factor {p.sf_xx:.3f}, plastic axis y = {p.y_pna:.2f} mm")
print(f"  EA = {props.ea():.4e} N")

# Finite-element warping analysis: mesh once (elements of at most 20 mm2), solve once.
solved = props.analyze(20.0)
w = solved.warping()
print(f"I-section FE ({solved.n_elements} elements): J = {w.j:.4e} mm4, Cw = {w.cw:.4e} mm6")
def mm(v):
    return round(v, 3) + 0.0  # no "-0.000" for rounding noise


print(f"  shear centre from the centroid: elastic ({mm(w.x_se)}, {mm(w.y_se)}) mm, "
      f"Trefftz ({mm(w.x_st)}, {mm(w.y_st)}) mm")
print(f"  shear areas: A_sx = {w.a_sx:.1f} mm2, A_sy = {w.a_sy:.1f} mm2")

# Stresses of the same solved section under a combined load (N, N.mm): axial
# compression, strong-axis bending, vertical shear and a torque. One call gives every
# per-node field; `stress_at` samples the combined stress at points of the outline.
result = solved.stress(n=-500e3, vy=300e3, mxx=250e6, mzz=2e6)
vm = result["vm"]
peak = int(vm.argmax())
x, y = solved.mesh_nodes()[peak]
print(f"  combined load: peak von Mises {vm[peak]:.1f} MPa at ({x:.1f}, {y:.1f}) mm, "
      f"sigma_zz from {result['zz'].min():.1f} to {result['zz'].max():.1f} MPa")
web = solved.stress_at([(95.95, 228.5)], n=-500e3, vy=300e3, mxx=250e6, mzz=2e6)[0]
print(f"  web at mid-depth: tau = {web.sig_zxy:.1f} MPa, von Mises {web.sig_vm:.1f} MPa")

# A composite beam: a 1200 x 150 concrete slab on the same I-section. Each region
# keeps its own modulus; properties are modulus-weighted (divide by e_ref for a
# steel-equivalent section), and each material gets its own stress field.
concrete = varnok.Material("C30/37", 33000.0, 0.2, 30.0, 2.5e-6)
slab = varnok.Geometry([[(-504, 457), (696, 457), (696, 607), (-504, 607)]], [])
composite = varnok.CompositeSection(varnok.CompoundGeometry(
    [varnok.MaterialRegion(beam, steel), varnok.MaterialRegion(slab, concrete)]))
c = composite.composite()
ixx, _, _ = c.get_eic(e_ref=steel.elastic_modulus)
print(f"steel-concrete beam: weighted centroid y = {c.cy:.1f} mm, steel-equivalent Ixx = {ixx:.4e} mm4, "
      f"first yield at {composite.yield_moments().my_xx / 1e6:.0f} kN.m")
solved = composite.analyze([200.0, 20.0])  # a size per material region
print(f"  (GJ)_eff = {solved.warping().gj:.4e} N.mm2")
for region in solved.stress(mxx=-500e6).regions:  # 500 kN.m sagging
    print(f"  {region.material}: peak |sigma_zz| = {abs(region.stress['sig_zz']).max():.1f} MPa")
