"""Creep and shrinkage (EN 1992-1-1 3.1.4, Annex B; EN 1992-2 Annex B for the silica-fume
models) and the relaxation of prestressing steel (EN 1992-1-1 3.3.2)."""
import math

import pytest

from varnok import TimeDependent, VarnokError, relaxation_loss


# Annex B by hand. C30/37 (f_cm 38 > 35), RH 50, h0 200, cement N, t0 28, t 365:
# phi_RH = (1 + 0.5 / (0.1 * 200^(1/3)) * (35/38)^0.7) * (35/38)^0.2 = 1.77768 (B.3b)
# beta(f_cm) = 16.8 / sqrt(38) = 2.72532 (B.4); beta(t0) = 1 / (0.1 + 28^0.2) = 0.48845 (B.5)
# beta_H = 1.5 (1 + (0.012 * 50)^18) 200 + 250 (35/38)^0.5 = 539.96 (B.8b)
# beta_c = (337 / 876.96)^0.3 = 0.75058 (B.7); phi = 2.36641 x 0.75058 = 1.77617
# C25/30 (f_cm 33 <= 35), RH 80, h0 300, cement R, t0 7, t 10000:
# t0,adj = 7 (9 / (2 + 7^1.2) + 1)^1 = 12.109 (B.9); phi_RH = 1 + 0.2 / (0.1 * 300^(1/3)) = 1.29876 (B.3a)
# beta_H = 1.5 (1 + 0.96^18) 300 + 250 = 915.82 (B.8a); phi = 1.29876 x 2.92450 x 0.57250 x 0.97404 = 2.11802
# C40/50, RH 65, h0 150, cement S, t0 3, t 100: t0,adj = 3 (9 / (2 + 3^1.2) + 1)^-1 = 1.1679; phi = 1.83871
@pytest.mark.parametrize("f_ck, rh, h0, cement, t0, t, phi", [
    (30.0, 50.0, 200.0, "N", 28.0, 365.0, 1.776174),
    (25.0, 80.0, 300.0, "R", 7.0, 10000.0, 2.118017),
    (40.0, 65.0, 150.0, "s", 3.0, 100.0, 1.838714),
])
def test_creep_coefficient_annex_b(f_ck, rh, h0, cement, t0, t, phi):
    assert TimeDependent(f_ck, rh, h0, cement).creep_coefficient(t, t0) == pytest.approx(phi, rel=1e-5)


def test_creep_notional_coefficient_annex_b_at_long_term():
    # phi_0 = phi_RH beta(f_cm) beta(t0) = 1.77768 x 2.72532 x 0.48845 = 2.36641 (B.2), beta_c -> 1
    assert TimeDependent(30.0, 50.0, 200.0).creep_coefficient(1e15, 28.0) == pytest.approx(2.366413, rel=1e-5)


@pytest.mark.parametrize("silica", ["normal", "with", "without"])
def test_no_creep_at_loading(silica):
    assert TimeDependent(60.0, silica=silica).creep_coefficient(28.0, 28.0) == 0.0


# t = inf is the final value, not NaN. C30/37, RH 70, h0 200, cement N, t0 28:
# phi_RH = (1 + 0.3 / (0.1 x 200^(1/3)) (35/38)^0.7) (35/38)^0.2 = 1.46008 (B.3b), beta(f_cm) = 2.72532,
# beta(t0) = 0.48845: phi_0 = 1.94363 (B.2). From ts 7: eps_ca,inf = 2.5 x 20e-6 = 50e-6 (3.12),
# eps_cd,inf = k_h eps_cd,0 = 0.85 x 0.85 x 660 e^(-0.456) 1e-6 x 1.55 (1 - 0.7^3) = 307.78e-6: 357.78e-6.
# C60 (EN 1992-2 Annex B, f_cm(t0) = 68, k_f = 17.4, 72 e^(-2.76) + 75 - 70 = 9.5570): with silica
# fume phi = 3.6 / 68^0.37 + 1000e-6 x 9.5570 x 17.4 = 0.92186, without 1.4 + 3200e-6 x 9.5570 x 17.4
# = 1.93213; shrinkage 2.8 x 40e-6 + 17.4 x 9.5570e-6 = 278.29e-6 either way.
@pytest.mark.parametrize("f_ck, silica, phi_0, eps_cs_inf", [
    (30.0, "normal", 1.943634, 357.7801e-6),
    (60.0, "with", 0.921861, 278.2919e-6),
    (60.0, "without", 1.932134, 278.2919e-6),
])
def test_long_term_limits_at_t_infinite(f_ck, silica, phi_0, eps_cs_inf):
    td = TimeDependent(f_ck, 70.0, 200.0, silica=silica)
    assert td.creep_coefficient(math.inf, 28.0) == pytest.approx(phi_0, rel=1e-6)
    assert td.shrinkage(math.inf, 7.0) == pytest.approx(eps_cs_inf, rel=1e-6)
    assert td.e_c_eff(33000.0, math.inf, 28.0) == pytest.approx(33000.0 / (1 + phi_0), rel=1e-6)
    # and the finite ages run up to them
    assert td.creep_coefficient(1e15, 28.0) == pytest.approx(td.creep_coefficient(math.inf, 28.0), rel=1e-6)


# EN 1992-2 Annex B, C60, RH 70, h0 200, cement N, t0 28 (f_cm(t0) = 68), t 10000:
# silica fume: phi_b0 = 3.6 / 68^0.37 = 0.75557, beta_bc = 0.37 e^(2.8 x 68/60) = 8.8382,
#   phi_b = 0.75557 sqrt(9972) / (sqrt(9972) + 8.8382) = 0.69413;
#   phi_d = 1000e-6 (72 e^(-2.76) + 5) 17.4 x 9972 / (9972 + 0.007 x 200^2) = 0.16175; phi = 0.85588
# without: phi_b = 1.4 sqrt(9972) / (sqrt(9972) + 0.4 e^(3.1 x 68/60)) = 1.23410,
#   phi_d = 3200e-6 (...) 17.4 x 9972 / (9972 + 0.021 x 200^2) = 0.49079; phi = 1.72489
@pytest.mark.parametrize("silica, phi", [("WITH", 0.855884), ("sans", 1.724894)])
def test_high_strength_creep(silica, phi):
    assert TimeDependent(60.0, 70.0, 200.0, silica=silica).creep_coefficient(10000.0, 28.0) == pytest.approx(
        phi, rel=1e-5)


# Table 3.2, nominal unrestrained drying shrinkage eps_cd,0 (per mille, cement N).
TABLE_3_2 = {
    20.0: (0.62, 0.58, 0.49, 0.30, 0.17),
    40.0: (0.48, 0.46, 0.38, 0.24, 0.13),
    60.0: (0.38, 0.36, 0.30, 0.19, 0.10),
}


@pytest.mark.parametrize("f_ck", TABLE_3_2)
@pytest.mark.parametrize("column, rh", list(enumerate([20.0, 40.0, 60.0, 80.0, 90.0])))
def test_drying_shrinkage_basic_value_table_3_2(f_ck, column, rh):
    # h0 = 100 gives k_h = 1; at an infinite age beta_ds = 1 and the autogenous part is
    # eps_ca(inf) = 2.5 (f_ck - 10) 1e-6 (Eq 3.12).
    eps_cs = TimeDependent(f_ck, rh, 100.0).shrinkage(1e15, 7.0)
    eps_cd0 = (eps_cs - 2.5 * (f_ck - 10.0) * 1e-6) * 1e3
    assert eps_cd0 == pytest.approx(TABLE_3_2[f_ck][column], abs=0.005)


@pytest.mark.parametrize("h0, k_h", [(100.0, 1.0), (150.0, 0.925), (200.0, 0.85), (300.0, 0.75),
                                     (400.0, 0.725), (500.0, 0.70), (1000.0, 0.70)])
def test_shrinkage_k_h_table_3_3(h0, k_h):
    def drying(h):
        td = TimeDependent(30.0, 60.0, h)
        return td.shrinkage(1e15, 7.0) - td.shrinkage(1e15, 1e15)  # total less autogenous
    assert drying(h0) / drying(100.0) == pytest.approx(k_h, rel=1e-9)


# C30/37, RH 50, h0 200, N, ts 7, t 365 by hand:
# eps_cd,0 = 0.85 x 660 e^(-0.12 x 3.8) 1e-6 x 1.55 (1 - 0.5^3) = 482.24e-6 (B.11, B.12)
# beta_ds = 358 / (358 + 0.04 x 200^1.5) = 0.75986 (3.10); k_h = 0.85 (Table 3.3)
# eps_ca = 2.5 x 20e-6 (1 - e^(-0.2 sqrt 365)) = 48.905e-6 (3.12-3.14); eps_cs = 360.38e-6
# C50/60, RH 70, h0 400, R, ts 3, t 10000: eps_cd,0 = 402.46e-6, beta_ds = 0.96898, k_h = 0.725,
# eps_ca = 100.0e-6; eps_cs = 382.73e-6
@pytest.mark.parametrize("f_ck, rh, h0, cement, ts, t, eps", [
    (30.0, 50.0, 200.0, "N", 7.0, 365.0, 360.3767e-6),
    (50.0, 70.0, 400.0, "r", 3.0, 10000.0, 382.7308e-6),
])
def test_total_shrinkage_eq_3_8(f_ck, rh, h0, cement, ts, t, eps):
    assert TimeDependent(f_ck, rh, h0, cement).shrinkage(t, ts) == pytest.approx(eps, rel=1e-5)


def test_shrinkage_before_drying_is_autogenous_only():
    td = TimeDependent(30.0)
    assert td.shrinkage(5.0, 7.0) == pytest.approx(2.5 * 20e-6 * (1 - math.exp(-0.2 * math.sqrt(5.0))), rel=1e-14)
    assert TimeDependent(10.0).shrinkage(5.0, 7.0) == 0.0


def test_high_strength_shrinkage():
    td = TimeDependent(60.0, 70.0, 200.0, silica="without")
    # From 28 days: (2.8 - 1.1 e^(-t/96)) (f_ck - 20) 1e-6, before drying starts.
    assert td.shrinkage(28.0, 100.0) == pytest.approx((2.8 - 1.1 * math.exp(-28 / 96)) * 40e-6, rel=1e-14)
    # t = 4: f_cm(4)/f_ck = 68 e^(0.25 (1 - sqrt 7)) / 60 = 0.75052 -> (2.2 q - 0.2) 40e-6 = 58.05e-6
    assert td.shrinkage(4.0, 100.0) == pytest.approx((2.2 * 68 * math.exp(0.25 * (1 - math.sqrt(7))) / 60 - 0.2)
                                                     * 40e-6, rel=1e-12)
    # t 365, ts 7: eps_ca = 111.02e-6, eps_cd = 17.4 (72 e^(-2.76) + 5) 358e-6 / (840 + 358) = 49.69e-6
    assert td.shrinkage(365.0, 7.0) == pytest.approx(160.711e-6, rel=1e-5)


def test_constructors_and_effective_modulus():
    assert TimeDependent(30.0).h0 == 200.0
    assert TimeDependent.from_mean_radius(30.0, 70.0, 75.0).h0 == 150.0
    assert TimeDependent.from_area_perimeter(30.0, 70.0, 120000.0, 1400.0).h0 == pytest.approx(171.43, abs=5e-3)
    td = TimeDependent(30.0, 50.0, 200.0)
    assert td.e_c_eff(33000.0, 365.0, 28.0, chi=0.0) == 33000.0
    assert td.e_c_eff(33000.0, 365.0, 28.0) == pytest.approx(33000.0 / (1 + 1.776174), rel=1e-5)
    assert TimeDependent.__text_signature__ == '(f_ck, rh=70.0, h0=200.0, cement="N", silica="normal")'


@pytest.mark.parametrize("kwargs, message", [
    (dict(cement="x"), 'unknown cement class "X"'),
    (dict(cement="NN"), 'unknown cement class "NN"'),
    (dict(silica="WITHOUT_SILICA"),
     "unknown silica-fume model \"without_silica\" (expected 'normal', 'with', or 'without')"),
])
def test_word_errors(kwargs, message):
    with pytest.raises(VarnokError) as err:
        TimeDependent(30.0, **kwargs)
    assert err.value.args == (message,)


def test_wrong_types():
    with pytest.raises(TypeError):
        TimeDependent("30")
    with pytest.raises(TypeError):
        TimeDependent(30.0, cement=1)
    with pytest.raises(TypeError):
        relaxation_loss(2, 1395.0, 1860.0, 1000.0)


# Eq 3.29, class 2 (rho_1000 = 2.5 %), sigma_pi = 1395 = 0.75 f_pk:
# 1000 h: 0.66 x 2.5 x e^(9.1 x 0.75) x 1e-5 = 1.51895 % -> 21.189 MPa
# 500 000 h: x (500)^(0.75 x 0.25) = x 3.20669 -> 67.948 MPa
@pytest.mark.parametrize("word, t_hours, loss", [
    ("2", 1000.0, 21.18937),
    ("class2", 500000.0, 67.94772),
    ("CLASS2", 1.0e7, 67.94772),  # the duration is capped at 500 000 h
])
def test_relaxation_class_2_eq_3_29(word, t_hours, loss):
    assert relaxation_loss(word, 1395.0, 1860.0, t_hours) == pytest.approx(loss, rel=1e-6)


@pytest.mark.parametrize("word, loss", [
    ("1", 0.7 * 1860 * 5.39 * 8 * math.exp(6.7 * 0.7) * 1e-5),   # Eq 3.28, rho_1000 = 8 %: 61.11 MPa
    ("class3", 0.7 * 1860 * 1.98 * 4 * math.exp(8 * 0.7) * 1e-5),  # Eq 3.30, rho_1000 = 4 %: 27.89 MPa
])
def test_relaxation_classes_1_and_3_at_1000_hours(word, loss):
    assert relaxation_loss(word, 0.7 * 1860, 1860.0, 1000.0) == pytest.approx(loss, rel=1e-12)


def test_relaxation_edge_values():
    assert relaxation_loss("2", 0.0, 1860.0, 1000.0) == 0.0
    assert relaxation_loss("2", 1395.0, 0.0, 1000.0) == 0.0
    assert relaxation_loss("2", 1395.0, 1860.0, 0.0) == 0.0
    losses = [relaxation_loss("2", 1395.0, 1860.0, t) for t in (10.0, 100.0, 1e4, 1e5, 5e5)]
    assert losses == sorted(losses)
    with pytest.raises(VarnokError) as err:
        relaxation_loss("Class 2", 1395.0, 1860.0, 1000.0)
    assert err.value.args == ('unknown relaxation class "class 2"',)
    assert relaxation_loss(**{"class": "3", "sigma_pi": 1000.0, "f_pk": 1860.0, "t_hours": 1000.0}) > 0.0


@pytest.mark.parametrize("call, message", [
    # rh 150 would give a negative shrinkage loss (total -159 MPa)
    (lambda: TimeDependent(30.0, rh=150.0), r"^rh must lie in \[0, 100\], got 150$"),
    (lambda: TimeDependent(30.0, rh=-1.0), r"^rh must lie in \[0, 100\], got -1$"),
    (lambda: TimeDependent.from_mean_radius(30.0, 101.0, 100.0), r"^rh must lie in \[0, 100\], got 101$"),
    (lambda: TimeDependent.from_area_perimeter(30.0, 70.0, -1.0, 100.0), "^h0 must be positive, got -0.02$"),
    (lambda: TimeDependent(0.0), "^f_ck must be positive, got 0$"),
    # t = -10 would give NaN
    (lambda: relaxation_loss("2", 1400.0, 1860.0, -10.0), "^t_hours must not be negative, got -10$"),
    (lambda: relaxation_loss("2", 1400.0, 1860.0, math.nan), "^t_hours must be finite, got NaN$"),
    # Eq 3.28-3.30 hold up to mu = 1: 3000 MPa on an 1860 strand would give 6255 MPa of relaxation
    (lambda: relaxation_loss("2", 3000.0, 1860.0, 500000.0), r"^sigma_pi must not exceed f_pk \(1860\), got 3000$"),
    # a negative age is refused for every cement type, t0 and t alike
    (lambda: TimeDependent(30.0).creep_coefficient(100.0, -5.0), "^t0 must be a finite age of 0 days or more, got -5$"),
    (lambda: TimeDependent(30.0, cement="S").creep_coefficient(-1.0, 0.0), "^t must be an age of 0 days or more, got -1$"),
    (lambda: TimeDependent(30.0).creep_coefficient(math.nan, 28.0), "^t must be an age of 0 days or more, got NaN$"),
    (lambda: TimeDependent(30.0).creep_coefficient(math.inf, math.inf), "^t0 must be a finite age of 0 days or more, got inf$"),
    (lambda: TimeDependent(30.0).creep_coefficient(10.0, 28.0),
     "^t must not be before t0: the load is applied at 28 days, got t = 10$"),
    (lambda: TimeDependent(30.0).e_c_eff(33000.0, 10.0, 28.0),
     "^t must not be before t0: the load is applied at 28 days, got t = 10$"),
    (lambda: TimeDependent(30.0).e_c_eff(33000.0, 100.0, -1.0), "^t0 must be a finite age of 0 days or more, got -1$"),
    (lambda: TimeDependent(30.0).shrinkage(-5.0, 7.0), "^t must be an age of 0 days or more, got -5$"),
    (lambda: TimeDependent(30.0).shrinkage(100.0, -7.0), "^ts must be a finite age of 0 days or more, got -7$"),
])
def test_values_outside_their_range_are_refused(call, message):
    with pytest.raises(VarnokError, match=message):
        call()
