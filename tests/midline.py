"""An independent mid-line model of thin-walled warping torsion, for the tests.

Uniform torsion: the cell flows f (per unit G theta') and the nodal warping w about a
pole P solve, together, w_j - w_i + f_k oint_k ds/t = r_k l_k on every wall and the
balance of f at every node. The principal warping is w less its t-weighted fit on
(1, x, y). The warping shear q = -(T3 / I_w) (q0 + int w t ds) balances at the nodes,
and its q/t integrates to a nodal potential (no cell distorts). Integrals along a
tapered wall by composite Gauss rules on short equal pieces."""
import math

import numpy as np

GAUSS_X, GAUSS_W = np.polynomial.legendre.leggauss(12)


def integrate(f, a, b, pieces):
    """Integral of the vectorised f over [a, b], pieces x 12-point Gauss."""
    edges = np.linspace(a, b, pieces + 1)
    mid, half = (edges[1:] + edges[:-1]) / 2, (edges[1:] - edges[:-1]) / 2
    s = (mid[:, None] + half[:, None] * GAUSS_X[None, :]).ravel()
    w = (half[:, None] * GAUSS_W[None, :]).ravel()
    return w @ f(s)


class Wall:
    def __init__(self, pi, pj, ti, tj, pole):
        self.pi, self.pj, self.ti, self.tj = np.asarray(pi, float), np.asarray(pj, float), ti, tj
        self.l = math.dist(pi, pj)
        self.tangent = (self.pj - self.pi) / self.l
        a, b = self.pi - pole, self.pj - pole
        self.r = (a[0] * b[1] - a[1] * b[0]) / self.l
        # pieces short enough that the logarithm of t is a polynomial to rounding
        self.pieces = 1 + int(40 * abs(math.log(tj / ti)))

    def t(self, s):
        return self.ti + (self.tj - self.ti) * s / self.l

    def psi(self, s):  # integral of ds/t from the start
        dt = self.tj - self.ti
        if abs(dt) <= 1e-14 * self.ti:
            return s / self.ti
        return self.l / dt * np.log1p(dt * s / (self.l * self.ti))

    def xy(self, s):
        return self.pi[None, :] + np.multiply.outer(s, self.tangent)

    def integral(self, f, a=0.0, b=None):
        b = self.l if b is None else b
        return integrate(f, a, b, max(1, int(math.ceil(self.pieces * (b - a) / self.l))))


def solve(nodes, walls, ratios=None):
    """Section constants and the principal warping of a wall graph."""
    nodes = [np.asarray(p, float) for p in nodes]
    pole = np.mean(nodes, axis=0)
    ws = [Wall(nodes[i], nodes[j], ti, tj, pole) for i, j, ti, tj in walls]
    n, m = len(nodes), len(walls)
    ratios = np.ones(m) if ratios is None else np.asarray(ratios, float)
    # unknowns: f (m), w (n)
    a, rhs = np.zeros((2 * m + n + 1, m + n)), np.zeros(2 * m + n + 1)
    for k, ((i, j, _, _), w) in enumerate(zip(walls, ws)):
        a[k, m + j], a[k, m + i], a[k, k] = 1.0, -1.0, w.psi(w.l)
        rhs[k] = w.r * w.l
        a[m + i, k] += 1.0
        a[m + j, k] -= 1.0
    a[m + n, m] = 1.0
    x = np.linalg.lstsq(a, rhs, rcond=None)[0]
    f, w_node = x[:m], x[m:]
    omega = [lambda s, k=k, i=walls[k][0]: w_node[i] + ws[k].r * s - f[k] * ws[k].psi(s) for k in range(m)]
    # t-weighted (and modulus-weighted) fit of w on (1, x - Px, y - Py)
    def basis(k, s):
        p = ws[k].xy(s) - pole
        return np.stack([np.ones_like(s), p[:, 0], p[:, 1]])
    normal, right = np.zeros((3, 3)), np.zeros(3)
    for k, w in enumerate(ws):
        for r in range(3):
            right[r] += ratios[k] * w.integral(lambda s: basis(k, s)[r] * omega[k](s) * w.t(s))
            for c in range(3):
                normal[r, c] += ratios[k] * w.integral(lambda s: basis(k, s)[r] * basis(k, s)[c] * w.t(s))
    fit = np.linalg.solve(normal, right)
    principal = [lambda s, k=k: omega[k](s) - fit @ basis(k, s) for k in range(m)]
    i_w = sum(ratios[k] * w.integral(lambda s: principal[k](s) ** 2 * w.t(s)) for k, w in enumerate(ws))
    k0 = sum(w.integral(lambda s: w.t(s) ** 3 / 3) for w in ws)
    k1 = sum(f[k] * w.r * w.l for k, w in enumerate(ws))
    centre = pole + np.array([fit[2], -fit[1]])  # the pole that makes w principal
    ic = 0.0
    for w in ws:
        a_, b_ = w.pi - centre, w.pj - centre
        ic += w.integral(w.t) * ((a_[0] * b_[1] - a_[1] * b_[0]) / w.l) ** 2
    return dict(walls=ws, f=f, principal=principal, i_w=i_w, k0=k0, k=k0 + k1, k1=k1, ic=ic,
                centre=centre, ratios=ratios, topology=[(i, j) for i, j, _, _ in walls], n=n)


def warping_flow(sec, stations):
    """The warping shear flow q(s) per unit -T3 / I_w at `stations` stations per wall:
    (q0 + int_0^s w t ds), balanced at the nodes and compatible round every cell."""
    ws, m, n = sec["walls"], len(sec["walls"]), sec["n"]
    rho = sec["ratios"]
    moment = [lambda s, k=k: rho[k] * sec["principal"][k](s) * ws[k].t(s) for k in range(m)]
    end = [ws[k].integral(moment[k]) for k in range(m)]
    # int_0^l W/t ds = int_0^l w t (psi(l) - psi(s)) ds
    g = [ws[k].integral(lambda s, k=k: moment[k](s) * (ws[k].psi(ws[k].l) - ws[k].psi(s))) for k in range(m)]
    # unknowns: q0 (m), potentials (n)
    a, rhs = np.zeros((m + n + 1, m + n)), np.zeros(m + n + 1)
    for k, (i, j) in enumerate(sec["topology"]):
        a[k, k], a[k, m + j], a[k, m + i] = ws[k].psi(ws[k].l), -1.0, 1.0
        rhs[k] = -g[k]
        a[m + i, k] += 1.0
        a[m + j, k] -= 1.0
        rhs[m + j] += end[k]
    a[m + n, m] = 1.0
    q0 = np.linalg.lstsq(a, rhs, rcond=None)[0][:m]
    out = []
    for k, w in enumerate(ws):
        s = np.linspace(0.0, w.l, stations)
        out.append(np.array([q0[k] + (w.integral(moment[k], 0.0, x) if x > 0 else 0.0) for x in s]))
    return out


def torsion_stresses(nodes, walls, t3, primary, stations):
    """Mid-fibre torsion stresses, secondary and total, under a warping torque t3 and a
    primary torque GK theta' (carried in the cells by the Bredt flow)."""
    sec = solve(nodes, walls)
    flows = warping_flow(sec, stations)
    secondary, total = [], []
    for k, (w, q) in enumerate(zip(sec["walls"], flows)):
        t = w.t(np.linspace(0.0, w.l, stations))
        secondary.append(-t3 / sec["i_w"] * q / t)
        total.append(secondary[-1] + primary * sec["f"][k] / sec["k"] / t)
    return secondary, total


def benscoter(nodes, walls):
    """k = 1 - K / Ic for a section with cells, 1 for an open one."""
    sec = solve(nodes, walls)
    return 1.0 - sec["k"] / sec["ic"] if sec["k1"] > 1e-6 * sec["k"] else 1.0
