/*
 * Builds polygon outlines for three cross sections, each an outer ring and optional hole rings: a
 * one-cell trapezoid with sloped webs, a tee whose top slab runs out to sloping cantilevers with
 * optional haunches, and a one-cell section with cantilevers, a crowned and cross-fallen top face,
 * and corner gussets. Each *_outline function first validates its parameters and refuses with a
 * degenerate_polygon error any set that would leave no cell, no web, or a ring that crosses
 * itself. It then places the vertices in counter-clockwise order. The three public functions pass
 * the outline's Result straight to build.
 */
#include "bridge.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <string_view>

#include "core/library/primitive.hpp"

namespace varnok::library::steel {

using geometry::Ring;

namespace {

// A haunch (joue) of height but no width is drawn at 45 degrees.
double joue_width(double hj, double lj) { return hj > 0.0 && lj == 0.0 ? hj : lj; }

// Prefixes "CAISSON: " so every refusal of caisson_section_outline that goes through here is
// reported as a degenerate polygon under one tag.
Error caisson_error(const char* text) { return error::degenerate_polygon(std::string("CAISSON: ") + text); }

}  // namespace

Result<Outline> box_girder_section_outline(double d, double b_t, double b_b, double t_ft,
                                           double t_fb, double t_w) {
    constexpr std::string_view shape = "box_girder_section";
    VARNOK_CHECK(require_finite(shape, {{"d", d}, {"b_t", b_t}, {"b_b", b_b}, {"t_ft", t_ft},
                                        {"t_fb", t_fb}, {"t_w", t_w}}));
    VARNOK_CHECK(require_positive(shape, {{"d", d}, {"b_t", b_t}, {"b_b", b_b}}));
    VARNOK_CHECK(require_thickness(shape, {{"t_ft", t_ft}, {"t_fb", t_fb}, {"t_w", t_w}}));
    // Flanges that fill the whole depth d leave the cell with zero or negative height.
    if (t_ft + t_fb >= d)
        return error::degenerate_polygon(
            "box_girder_section: flanges t_ft + t_fb leave no cell (t_ft + t_fb >= d)");
    // The two webs lean by equal and opposite angles, so theta_l + theta_r = pi and tan(theta_l) =
    // -tan(theta_r). In both branches, 1/t_r is the x shift of the right outer web face per unit
    // of height. When b_t equals b_b, both angles are pi/2, the tangents are huge, and the shifts
    // are effectively zero.
    double theta_l = 0.0, theta_r = 0.0;
    if (b_b > b_t) {
        const double a = std::atan2(d, (b_b - b_t) * 0.5);
        theta_r = kPi - a;
        theta_l = kPi - theta_r;
    } else {
        const double a = std::atan2(d, (b_t - b_b) * 0.5);
        theta_l = kPi - a;
        theta_r = kPi - theta_l;
    }
    const double t_r = std::tan(theta_r), t_l = std::tan(theta_l);
    // Centring on half the wider flange keeps every x non-negative: the wider edge spans 0 to 2c.
    const double c = 0.5 * (b_t > b_b ? b_t : b_b);
    Ring outer{{c - b_b * 0.5, 0.0}, {b_b * 0.5 + c, 0.0}, {b_t * 0.5 + c, d}, {c - b_t * 0.5, d}};
    // Horizontal width of a web whose thickness t_w is measured square to its face. For example,
    // b_t = b_b = 4, d = 2, t_w = 0.5 gives u = 0.5, c = 2, and a hole from x = 0.5 to 3.5.
    const double u = std::abs(t_w / std::sin(theta_r));
    // Each hole corner is the outer corner moved along its web face to the flange's inner level,
    // then u inward. The bottom corners use t_r and the top corners t_l, which differ only in
    // sign.
    Ring hole{{(c - b_b * 0.5) - t_fb / t_r + u, t_fb},
              {(b_b * 0.5 + c) + t_fb / t_r - u, t_fb},
              {(b_t * 0.5 + c) + t_ft / t_l - u, d - t_ft},
              {(c - b_t * 0.5) - t_ft / t_l + u, d - t_ft}};
    // Webs so thick that their inner faces meet would make the cell ring cross itself.
    if (!(hole[1].x > hole[0].x) || !(hole[2].x > hole[3].x))
        return error::degenerate_polygon(
            "box_girder_section: webs t_w leave no cell (the inner web faces meet)");
    return Outline{{std::move(outer)}, {std::move(hole)}};
}

Result<Outline> tee_encorbellement_outline(double ht, double lt, double he, double ho, double le,
                                           double hj, double lj) {
    VARNOK_CHECK(require_finite("tee_encorbellement", {{"ht", ht}, {"lt", lt}, {"he", he},
                                                       {"ho", ho}, {"le", le}, {"hj", hj},
                                                       {"lj", lj}}));
    constexpr std::string_view shape = "tee_encorbellement";
    VARNOK_CHECK(require_positive(shape, {{"le", le}}));
    VARNOK_CHECK(require_non_negative(shape, {{"hj", hj}, {"lj", lj}}, "haunch"));
    // bw is the web width left between the two cantilevers, each le wide.
    const double bw = lt - (le + le);
    if (bw <= 0.0)
        return error::degenerate_polygon(
            "TE_ENCORBELLEMENT: cantilevers wider than the total width (web <= 0)");
    if (he <= 0.0 || ho >= ht || ho <= 0.0)
        return error::degenerate_polygon(
            "TE_ENCORBELLEMENT: table thickness must satisfy 0 < ho < ht and he > 0");
    // The haunch's effective width; lj = 0 with hj > 0 gives a 45-degree haunch.
    const double lj_eff = joue_width(hj, lj);
    if (hj > ht - ho || lj_eff > le)
        return error::degenerate_polygon(
            "TE_ENCORBELLEMENT: joue exceeds the web height or the cantilever width");
    // A tip as thick as the whole tee would hang down to the soffit or below it.
    if (he >= ht) return refuse(shape, "table thickness he at the tip reaches the soffit (he >= ht)");
    // Underside height at distance x out from the web face, linear from ht - ho at the root to ht
    // - he at the tip. For example, ht = 2, ho = 0.5, he = 0.2, le = 3 gives yh(0) = 1.5 and yh(3)
    // = 1.8.
    const auto yh = [&](double x) { return ((ho - he) * x) / le + (ht - ho); };
    const double hw = 0.5 * bw, hl = 0.5 * lt;
    Ring ring;
    ring.push_back({-hw, 0.0});
    ring.push_back({hw, 0.0});
    // With a haunch, the web face stops hj below the root and a straight edge joins it to the
    // underside at lj_eff out. Without one, the web meets the underside at the root itself.
    if (hj > 0.0) {
        ring.push_back({hw, (ht - ho) - hj});
        ring.push_back({hw + lj_eff, yh(lj_eff)});
    } else {
        ring.push_back({hw, ht - ho});
    }
    ring.push_back({hl, ht - he});
    ring.push_back({hl, ht});
    ring.push_back({-hl, ht});
    ring.push_back({-hl, ht - he});
    if (hj > 0.0) {
        ring.push_back({-hw - lj_eff, yh(lj_eff)});
        ring.push_back({-hw, (ht - ho) - hj});
    } else {
        ring.push_back({-hw, ht - ho});
    }
    return Outline{{std::move(ring)}, {}};
}

Result<Outline> caisson_section_outline(double ht, double lt, double he, double ho, double le,
                                        double e_ext, double e_int, double e_ame, double l_int,
                                        double crete, double devers, double l_gi, double h_gi,
                                        double l_ge, double h_ge, double hj, double lj) {
    VARNOK_CHECK(require_finite(
        "caisson_section",
        {{"ht", ht}, {"lt", lt}, {"he", he}, {"ho", ho}, {"le", le}, {"e_ext", e_ext},
         {"e_int", e_int}, {"e_ame", e_ame}, {"l_int", l_int}, {"crete", crete},
         {"devers", devers}, {"l_gi", l_gi}, {"h_gi", h_gi}, {"l_ge", l_ge}, {"h_ge", h_ge},
         {"hj", hj}, {"lj", lj}}));
    constexpr std::string_view shape = "caisson_section";
    VARNOK_CHECK(require_thickness(shape, {{"e_ext", e_ext}, {"e_int", e_int}, {"e_ame", e_ame}}));
    VARNOK_CHECK(require_non_negative(
        shape, {{"l_gi", l_gi}, {"h_gi", h_gi}, {"l_ge", l_ge}, {"h_ge", h_ge}, {"hj", hj}, {"lj", lj}},
        "gusset or haunch"));
    // x_r is the cantilever root's x, y_s the cell top, h_c the cell height between the bottom
    // slab e_int and y_s, and y_r the underside height at the root.
    const double half = 0.5 * lt;
    if (le <= 0.0) return caisson_error("need 0 < le < lt/2 (no cantilever -> use box_girder_section)");
    const double x_r = half - le;
    if (x_r <= 0.0) return caisson_error("need 0 < le < lt/2 (no cantilever -> use box_girder_section)");
    if (he <= 0.0 || ho >= ht || ho <= 0.0)
        return caisson_error("table thickness must satisfy 0 < ho < ht and he > 0");
    const double y_s = ht - e_ext;
    const double h_c = y_s - e_int;
    if (h_c <= 0.0) return caisson_error("slab thicknesses exceed the height (cell height <= 0)");
    const double y_r = ht - ho;
    const double lj_eff = joue_width(hj, lj);
    // A haunch as high as the web's root leaves the web no height (y_w = 0 below).
    if (hj >= y_r || lj_eff >= x_r)
        return caisson_error("cantilever joue exceeds the web height (hj) or reaches the centre (lj)");
    // (x_w, y_w) is the top of the outer web face, moved down and in by a haunch.
    const double y_w = hj > 0.0 ? y_r - hj : y_r;
    const double x_w = hj > 0.0 ? x_r - lj_eff : x_r;
    // Without a soffit width the webs are vertical: they stand under the top of their
    // outer face, which a haunch moves in from the cantilever root.
    const double bh = l_int > 0.0 ? 0.5 * l_int : x_w;
    // s is the outer web face's x change per unit of height, and w the horizontal width of a web
    // e_ame thick measured square to it. x_in gives the inner face's x at height y. For example,
    // bh = 2, x_w = 3, y_w = 2, e_ame = 0.4 gives s = 0.5, w ≈ 0.447, and x_in(0.3) ≈ 1.703.
    const double s = (x_w - bh) / y_w;
    const double w = e_ame * std::sqrt(s * s + 1.0);
    const auto x_in = [&](double y) { return y * s + bh - w; };
    // M and B are the inner face's half-widths at the cell's bottom and top, so both must stay
    // positive.
    const double M = x_in(e_int);
    if (M <= 0.0)
        return caisson_error("web thickness e_ame closes the cell (inner face crosses the centre)");
    const double B = x_in(y_s);
    if (B <= 0.0)
        return caisson_error("web thickness e_ame closes the cell (inner face crosses the centre)");
    // Each gusset size is checked here even when its partner is zero and the gusset is then not
    // drawn.
    if (h_ge >= h_c || l_ge >= B || h_gi >= h_c || l_gi >= M)
        return caisson_error("gusset exceeds the cell dimensions");
    // A gusset is drawn only when both its width and height are positive.
    const bool top_gussets = h_ge > 0.0 && l_ge > 0.0;
    const bool bottom_gussets = h_gi > 0.0 && l_gi > 0.0;
    if (top_gussets && bottom_gussets && e_int + h_gi >= y_s - h_ge)
        return caisson_error(
            "intrados and extrados gussets overlap on the web (combined height >= cell)");
    // The top face is ht plus a cross-fall of devers percent and a crown crete that falls linearly
    // to zero at the tips. For example, lt = 10, devers = 2, crete = 0.1 gives yt(5) = ht + 0.1,
    // yt(-5) = ht - 0.1, and yt(0) = ht + 0.1.
    const auto yt = [&](double x) {
        return x * devers / 100.0 + ((1.0 - 2.0 * std::abs(x) / lt) * crete + ht);
    };
    const double y_right = yt(half);
    if (ht - he >= y_right)
        return caisson_error("crown/cross-fall drops an extrados tip to or below the soffit tip");
    const double y_left = yt(-half);
    if (ht - he >= y_left)
        return caisson_error("crown/cross-fall drops an extrados tip to or below the soffit tip");
    // The top face is straight on each side of the centre line: above the corners of the
    // cell's top, its centre, the web tops and the cantilever roots, it is above the cell
    // and the undersides everywhere; below one, the top slab is cut through or the
    // outline crosses itself.
    const double g_e = top_gussets ? l_ge : 0.0;
    for (const auto& [x, y] : {std::pair{B - g_e, y_s}, std::pair{0.0, y_s}, std::pair{x_w, y_w}, std::pair{x_r, y_r}})
        if (yt(x) <= y || yt(-x) <= y)
            return caisson_error("crown/cross-fall brings the extrados down to the cell or the cantilever underside");

    Ring outer;
    outer.push_back({-bh, 0.0});
    outer.push_back({bh, 0.0});
    outer.push_back({x_w, y_w});
    if (hj > 0.0) outer.push_back({x_r, y_r});
    outer.push_back({half, ht - he});
    outer.push_back({half, y_right});
    // The crown point, a rise or a sag of the top face at the centre line.
    if (crete != 0.0) outer.push_back({0.0, yt(0.0)});
    outer.push_back({-half, y_left});
    outer.push_back({-half, ht - he});
    if (hj > 0.0) outer.push_back({-x_r, y_r});
    outer.push_back({-x_w, y_w});

    // Each gusset cuts a cell corner with a chamfer running from l_gi (or l_ge) along the slab to
    // h_gi (or h_ge) up or down the inner web face.
    const double g_i = bottom_gussets ? l_gi : 0.0;
    Ring hole;
    hole.push_back({-(M - g_i), e_int});
    hole.push_back({M - g_i, e_int});
    if (bottom_gussets) hole.push_back({x_in(e_int + h_gi), e_int + h_gi});
    if (top_gussets) hole.push_back({x_in(y_s - h_ge), y_s - h_ge});
    hole.push_back({B - g_e, y_s});
    hole.push_back({-(B - g_e), y_s});
    if (top_gussets) hole.push_back({-x_in(y_s - h_ge), y_s - h_ge});
    if (bottom_gussets) hole.push_back({-x_in(e_int + h_gi), e_int + h_gi});
    return Outline{{std::move(outer)}, {std::move(hole)}};
}

Result<geometry::Geometry> box_girder_section(double d, double b_t, double b_b, double t_ft,
                                              double t_fb, double t_w) {
    // The outline's Result, error or value, goes straight to build.
    return build(box_girder_section_outline(d, b_t, b_b, t_ft, t_fb, t_w));
}

Result<geometry::Geometry> tee_encorbellement(double ht, double lt, double he, double ho, double le,
                                              double hj, double lj) {
    return build(tee_encorbellement_outline(ht, lt, he, ho, le, hj, lj));
}

Result<geometry::Geometry> caisson_section(double ht, double lt, double he, double ho, double le,
                                           double e_ext, double e_int, double e_ame, double l_int,
                                           double crete, double devers, double l_gi, double h_gi,
                                           double l_ge, double h_ge, double hj, double lj) {
    return build(caisson_section_outline(ht, lt, he, ho, le, e_ext, e_int, e_ame, l_int, crete,
                 devers, l_gi, h_gi, l_ge, h_ge, hj, lj));
}

}  // namespace varnok::library::steel
