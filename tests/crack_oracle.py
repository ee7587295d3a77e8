"""EN 1992-1-1 7.3.4 written out face by face, independently of the engine: Eq 7.8, 7.9,
7.11 (k1 0.8, k3 3.4, k4 0.425), 7.12, 7.13, A_c,eff of 7.3.2(3) without the (h - x) / 3
term; a cracked rectangle solved by its neutral axis. C30/37, B500, unconfined bars."""
import math

E_S = 200000.0
E_CM = 22000 * (38 / 10) ** 0.3      # Table 3.1, C30/37
N_S = E_S / E_CM
F_CTM = 0.3 * 30 ** (2 / 3)


def area(dia):
    return math.pi * dia * dia / 4


def width(sigma_s, cover, phi, rho, k2, kt=0.4):
    """(s_r,max, eps_sm - eps_cm, w_k): Eq 7.11, 7.9 and 7.8."""
    s_r_max = 3.4 * cover + 0.8 * k2 * 0.425 * phi / rho
    eps = max((sigma_s - kt * F_CTM / rho * (1 + N_S * rho)) / E_S, 0.6 * sigma_s / E_S)
    return s_r_max, eps, s_r_max * eps


def area_beyond(poly, u, level):
    """Area of the convex polygon where u . p >= level (one Sutherland-Hodgman pass)."""
    cut = []
    for p, q in zip(poly, poly[1:] + poly[:1]):
        dp = u[0] * p[0] + u[1] * p[1] - level
        dq = u[0] * q[0] + u[1] * q[1] - level
        if dp >= 0:
            cut.append(p)
        if (dp > 0 > dq) or (dp < 0 < dq):
            f = dp / (dp - dq)
            cut.append((p[0] + f * (q[0] - p[0]), p[1] + f * (q[1] - p[1])))
    return abs(sum(a[0] * b[1] - a[1] * b[0] for a, b in zip(cut, cut[1:] + cut[:1]))) / 2


def faces(poly):
    """Outward unit normals of a convex counter-clockwise polygon's edges."""
    out = []
    for p, q in zip(poly, poly[1:] + poly[:1]):
        ex, ey = q[0] - p[0], q[1] - p[1]
        le = math.hypot(ex, ey)
        out.append((ey / le, -ex / le))
    return out


class Reading:
    """One face's width and how far its figures lie from the lines where EN 1992 (or the
    reading of near bars) lets them jump, over the section's size."""

    def __init__(self, w, s_r_max, margin, h_c_ef):
        self.w, self.s_r_max, self.margin, self.h_c_ef = w, s_r_max, margin, h_c_ef


def strip(poly, u, bars, stresses, own, pulled, k2):
    """The strip along the face with outward normal u: d at the resultant of the forces of
    `own`, h_c,ef = min(2.5 (h - d), h / 2), A_s the `pulled` bars within it (all of `own`
    where none is)."""
    depth = [u[0] * x + u[1] * y for x, y in poly]
    t_max, t_min = max(depth), min(depth)
    h = t_max - t_min
    t = [u[0] * x + u[1] * y for x, y, _ in bars]
    forces = [stresses[i] * area(bars[i][2]) for i in own]
    t_s = sum(f * t[i] for f, i in zip(forces, own)) / sum(forces)
    h_c_ef = min(2.5 * (t_max - t_s), h / 2)
    edge = t_max - h_c_ef
    held = [i for i in pulled if t[i] >= edge] or list(own)
    margin = min(abs(t[i] - edge) for i in pulled) / h
    phis = [bars[i][2] for i in held]
    phi = sum(p * p for p in phis) / sum(phis)
    cover = min(t_max - t[i] for i in held) - phi / 2
    rho = sum(area(bars[i][2]) for i in held) / area_beyond(poly, u, edge)
    s_r_max, _, w = width(max(stresses[i] for i in held), cover, phi, rho, k2)
    return Reading(w, s_r_max, margin, h_c_ef)


def tie(poly, bars, sigma):
    """Every face of a convex tie under uniform steel stress sigma with its own bars: those
    no more than their diameter deeper below it than below the face nearest to them."""
    us = faces(poly)
    below = [[max(u[0] * x + u[1] * y for x, y in poly) - (u[0] * bx + u[1] * by) for bx, by, _ in bars]
             for u in us]
    least = [min(b[i] for b in below) for i in range(len(bars))]
    size = math.dist(*max(((p, q) for p in poly for q in poly), key=lambda pq: math.dist(*pq)))
    stresses = [sigma] * len(bars)
    out = []
    for u, b in zip(us, below):
        own = [i for i in range(len(bars)) if b[i] <= least[i] + bars[i][2] + 1e-9 * size]
        if not own:
            continue
        r = strip(poly, u, bars, stresses, own, list(range(len(bars))), k2=1.0)
        r.margin = min([r.margin] + [abs(b[i] - least[i] - bars[i][2]) / size for i in range(len(bars))])
        out.append(r)
    return out


def cracked_rectangle(b, h, bars, n, m_x):
    """Bar strains and stresses of the b x h rectangle [0, b] x [0, h] bent about x
    (m_x = integral of sigma y dA, n tension positive), concrete at E_CM without tension,
    bars at E_S in tension and carrying nothing in compression, by bisection on the
    neutral axis y = c: with eps = kappa (c - y) (bottom in tension, kappa > 0) the ratio
    of the two resultants depends on c alone."""
    def resultants(c, kappa=1.0):
        lo, hi = max(c, 0.0), h  # compressed concrete above c
        nc = mc = 0.0
        if hi > lo:
            # sigma = E_CM kappa (c - y) over [lo, hi]
            nc = E_CM * kappa * b * (c * (hi - lo) - (hi**2 - lo**2) / 2)
            mc = E_CM * kappa * b * (c * (hi**2 - lo**2) / 2 - (hi**3 - lo**3) / 3)
        ns = ms = 0.0
        for _, y, d in bars:
            s = max(E_S * kappa * (c - y), 0.0)
            ns += s * area(d)
            ms += s * area(d) * y
        return nc + ns, mc + ms

    def g(c):
        nn, mm = resultants(c)
        return nn * m_x - mm * n

    def root(lo, hi):
        for _ in range(200):
            mid = (lo + hi) / 2
            lo, hi = (mid, hi) if g(lo) * g(mid) > 0 else (lo, mid)
        c = (lo + hi) / 2
        nn, mm = resultants(c)
        return c, (n * nn + m_x * mm) / (nn * nn + mm * mm)  # both resultants agree at c

    # The first neutral axis from the bottom with the bottom in tension: kappa < 0 would
    # put the concrete above c in tension.
    cs = [h * k / 2000 for k in range(1, 2000)]
    c, kappa = next(ck for ck in (root(a, z) for a, z in zip(cs, cs[1:]) if g(a) * g(z) <= 0) if ck[1] > 0)
    strains = [kappa * (c - y) for _, y, _ in bars]
    return c, strains, [max(E_S * e, 0.0) for e in strains]


def beam(b, h, bars, n, m_x):
    """The bent rectangle read on its bottom face: the tension bars' resultant, A_s the
    tension bars within A_c,eff, k2 = 0.5. Bars symmetric about x = b / 2 with N there."""
    c, strains, stresses = cracked_rectangle(b, h, bars, n, m_x)
    pulled = [i for i, e in enumerate(strains) if e > 0]
    poly = [(0.0, 0.0), (b, 0.0), (b, h), (0.0, h)]
    r = strip(poly, (0.0, -1.0), bars, stresses, pulled, pulled, k2=0.5)
    scale = max(abs(e) for e in strains)
    on_axis = [abs(strains[i]) / scale for i in range(len(bars)) if bars[i][1] <= r.h_c_ef]
    r.margin = min([r.margin] + on_axis)  # a bar within the strip near the neutral axis
    return r, c, stresses
