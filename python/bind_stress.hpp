// Stress results handed to Python, for the classes that compute them.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "core/section/analysis.hpp"
#include "core/stress/stress.hpp"

namespace varnok::py {

namespace pyb = pybind11;

// A new StressResult owning the engine's buffers (interpreter lock held).
pyb::object stress_result_to_py(stress::StressResult&& result);

// A new list of PointStress, one per point.
pyb::list point_stresses_to_py(const std::vector<stress::PointStress>& points);

// The sign rule of the load-case moments, shared by the stress docstrings.
inline constexpr const char* kMomentSigns =
    "\n\nMoments are right-hand vectors about the centroidal axes: `mxx > 0` stretches the +y\n"
    "fibres (as the concrete `m_x`), `myy > 0` compresses the +x fibres, the opposite sign of\n"
    "the concrete `m_y` (`myy = -m_y`); `m11` and `m22` likewise about the principal axes.";

// The eight actions of a load case, each converted under its own name.
stress::LoadCase to_load_case(pyb::handle n, pyb::handle vx, pyb::handle vy, pyb::handle mxx,
                              pyb::handle myy, pyb::handle m11, pyb::handle m22, pyb::handle mzz);

// SolvedSection.stress and SolvedSection.stress_at: the engine runs without the
// interpreter lock; the result objects are built with it.
pyb::object solved_stress(const section::SolvedSection& s, pyb::handle n, pyb::handle vx,
                          pyb::handle vy, pyb::handle mxx, pyb::handle myy, pyb::handle m11,
                          pyb::handle m22, pyb::handle mzz);
pyb::list solved_stress_at(const section::SolvedSection& s, pyb::handle points, pyb::handle n,
                           pyb::handle vx, pyb::handle vy, pyb::handle mxx, pyb::handle myy,
                           pyb::handle m11, pyb::handle m22, pyb::handle mzz);

}  // namespace varnok::py
