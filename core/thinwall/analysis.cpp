/*
 * Runs the thin-walled analysis in a fixed order: uniform torsion first, then the shear field
 * built on it, then sectorial properties from the shear field's moments, the torsion result and
 * the shear centre. The first failing stage returns its error at once. Otherwise the stage results
 * are moved into one ThinWallResults.
 */
#include "core/thinwall/analysis.hpp"

#include "core/thinwall/sectorial.hpp"
#include "core/thinwall/shear.hpp"
#include "core/thinwall/torsion.hpp"

namespace varnok::thinwall {

Result<ThinWallResults> analyze(const WallGraph& graph) {
    VARNOK_TRY(torsion::UniformTorsion ut, torsion::uniform_torsion(graph));
    VARNOK_TRY(shear::ShearField field, shear::solve_shear(graph, ut));
    const shear::ShearResults sr = field.results();
    // The shear centre (xs, ys) from the shear stage is passed to the sectorial solve, so the
    // shear stage must finish first.
    VARNOK_TRY(sectorial::Sectorial sec, sectorial::solve_sectorial(graph, field.moments, ut, {sr.xs, sr.ys}));

    ThinWallResults out;
    out.i_omega_k = std::move(sec.i_omega_k);
    out.phi = std::move(ut.phi);
    out.b_k = std::move(ut.b_k);
    out.omega = std::move(sec.omega);
    out.shear_centre = {sr.xs, sr.ys};
    out.k0 = ut.k0;
    out.k1 = ut.k1;
    out.k = ut.k;
    out.a_red = {sr.a_sx, sr.a_sy};
    out.a_sxy = sr.a_sxy;
    out.i_omega = sec.i_omega;
    out.s_omega = sec.s_omega;
    out.ic = sec.ic;
    return out;
}

}  // namespace varnok::thinwall
