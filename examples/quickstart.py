"""A first look at varnok: materials and error handling."""
import varnok

steel = varnok.Material("S355 steel", 210000.0, 0.3, 355.0, 7.85e-6)
print(f"varnok {varnok.__version__}")
print(steel)
print(f"  shear modulus G = {steel.shear_modulus:.1f} MPa")

try:
    varnok.Material("bad", "two hundred", 0.3, 355.0, 7.85e-6)
except TypeError as exc:
    print(f"rejected: {exc} ({exc.__notes__[0]})")
