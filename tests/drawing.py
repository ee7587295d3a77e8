"""Moving a drawing: quarter turns, a mirror and a shift, with its rings reordered."""
import numpy as np

QUARTER = [(1, 0), (0, 1), (-1, 0), (0, -1)]  # (cos, sin) of k quarter turns


class Drawing:
    """x -> R x + shift, R a quarter-turn multiple after an optional mirror x -> -x."""

    def __init__(self, turns, mirror, shift):
        c, s = QUARTER[turns % 4]
        m = -1 if mirror else 1
        self.r = np.array([[c * m, -s], [s * m, c]])
        self.det = m
        self.shift = np.asarray(shift, dtype=float)

    def point(self, p):
        return tuple(float(v) for v in self.r @ np.asarray(p, dtype=float) + self.shift)

    def vector(self, v):
        return tuple(float(x) for x in self.r @ np.asarray(v, dtype=float))

    def tensor(self, xx, yy, xy):
        """A second-moment tensor (xx = int y^2, yy = int x^2, xy = int xy) of the moved drawing."""
        m = self.r @ np.array([[yy, xy], [xy, xx]]) @ self.r.T
        return m[1, 1], m[0, 0], m[0, 1]

    def moment(self, mxx, myy):
        """A moment vector (about x, about y) is a pseudo-vector: it turns, and a mirror reverses it."""
        return tuple(self.det * v for v in self.vector((mxx, myy)))

    def by_direction(self, values):
        """Values keyed by an axis direction (+-1, 0) / (0, +-1), keyed by the moved direction."""
        return {tuple(int(v) for v in self.r @ k): x for k, x in values.items()}

    def by_axis(self, x_value, y_value):
        """A pair of values bound to the x and y directions (either sense), moved."""
        moved = {tuple(abs(v) for v in k): x for k, x in self.by_direction({(1, 0): x_value, (0, 1): y_value}).items()}
        return moved[(1, 0)], moved[(0, 1)]

    def rings(self, rings, rng=None):
        """The rings moved; in another order, some reversed, each from another vertex."""
        out = [[self.point(p) for p in ring] for ring in rings]
        if rng is not None:
            rng.shuffle(out)
            out = [r[::-1] if rng.random() < 0.5 else r for r in out]
            out = [r[k:] + r[:k] for r in out for k in [rng.randrange(len(r))]]
        return out


class MovedSection:
    """A concrete section's drawing moved as p -> A p + shift (A from `matrix()`, as
    (a, b, c, d): (x, y) -> (a x + b y, c x + d y)), its rings run the other way when
    `reverse` and started at vertex `start`. The moment vector (m_y, m_x) about the
    origin moves as A (m_y, m_x) + N shift."""

    def point(self, x, y):
        a, b, c, d = self.matrix()
        return a * x + b * y + self.shift[0], c * x + d * y + self.shift[1]

    def ring(self, ring):
        r = [self.point(*p) for p in ring]
        if self.reverse:
            r.reverse()
        k = self.start % len(r)
        return r[k:] + r[:k]

    def actions(self, n, m_x, m_y):
        a, b, c, d = self.matrix()
        return n, c * m_y + d * m_x + n * self.shift[1], a * m_y + b * m_x + n * self.shift[0]
