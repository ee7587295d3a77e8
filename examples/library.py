"""The shape library: a few shapes from their dimensions, and point lists for outlines
of one's own."""
import math

from varnok import Geometry, VarnokError, library

shapes = {
    "UB 457 x 191 x 82": library.i_section(457, 191.9, 16, 9.6, 10.2, 16),
    "RHS 200 x 100 x 8": library.rectangular_hollow_section(200, 100, 8, 12, 8),
    "CHS 168.3 x 6.3": library.circular_hollow_section(168.3, 6.3, 64),
    "lipped cee 200 x 75 x 20 x 2": library.cee_section(200, 75, 20, 2, 4, 6),
    "bulb flat 200 x 10": library.bulb_section(200, 30, 10, 8, 8),
    "caisson 12 m wide": library.caisson_section(2500, 12000, 200, 400, 3000, 250, 220, 400, 4000,
                                                 50, 2.5, 300, 150, 400, 200, 300, 500),
}
for name, g in shapes.items():
    outers, holes = g.contours()
    print(f"{name:<30} A = {g.area:12.1f} mm2  perimeter = {g.perimeter:8.1f} mm  "
          f"vertices = {sum(map(len, outers + holes))}")

# A half-round nosing drawn from point lists: an arc and a straight back.
arc = library.points_arc(0, 0, 50, -math.pi / 2, math.pi / 2, 33)
back = library.points_droite((0, 50), (0, -50), 5)[1:-1]
nosing = Geometry([arc + back])
print(f"{'half-round nosing':<30} A = {nosing.area:12.1f} mm2  (pi r^2 / 2 = {math.pi * 2500 / 2:.1f})")

try:
    library.circular_hollow_section(100, 50, 32)
except VarnokError as exc:
    # A deliberate mistake, to show what a refused call says.
    print(f"refused as intended (a deliberately bad call): {exc}")
