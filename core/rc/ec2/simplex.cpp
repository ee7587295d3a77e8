#include "core/rc/ec2/simplex.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "core/cancel.hpp"
#include "core/format.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"

namespace varnok::rc::ec2::sizing {

namespace {

constexpr double kEnter = -1e-9;
constexpr double kPivot = 1e-12;
constexpr double kTie = 1e-12;
constexpr double kFeasible = 1e-6;
constexpr double kArtificialCost = 1e30;
// Reduced costs are built in blocks of columns so that the scan for the lowest
// entering index stops at the first block that holds one.
constexpr std::size_t kBlock = 256;

enum class Step { Pivoted, Optimal, Unbounded };

struct Tableau {
    std::size_t m;
    std::size_t n;
    std::size_t width;  // n + m + 1: structural, artificial, right-hand side
    std::vector<double> t;
    std::vector<std::size_t> basis;

    double* row(std::size_t i) { return t.data() + i * width; }
    const double* row(std::size_t i) const { return t.data() + i * width; }
    double rhs(std::size_t i) const { return t[i * width + width - 1]; }

    // The lowest column whose reduced cost under `cost` is below the entering
    // threshold, rebuilt from the basis; `width - 1` when there is none.
    template <class Cost>
    std::size_t entering(const Cost& cost) const {
        const std::size_t cols = width - 1;
        std::vector<std::size_t> rows;
        std::vector<double> weights;
        for (std::size_t i = 0; i < m; ++i) {
            const double w = cost(basis[i]);
            if (w != 0.0) {
                rows.push_back(i);
                weights.push_back(w);
            }
        }
        std::vector<double> sum(kBlock);
        for (std::size_t k0 = 0; k0 < cols; k0 += kBlock) {
            const std::size_t k1 = std::min(cols, k0 + kBlock);
            std::fill(sum.begin(), sum.end(), 0.0);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const double* tr = row(rows[r]);
                const double w = weights[r];
                for (std::size_t k = k0; k < k1; ++k) sum[k - k0] += w * tr[k];
            }
            for (std::size_t k = k0; k < k1; ++k)
                if (cost(k) - sum[k - k0] < kEnter) return k;
        }
        return cols;
    }

    // The leaving row for column k by the ratio test with Bland's tie rule; m when
    // no entry of the column exceeds the pivot threshold.
    std::size_t leaving(std::size_t k) const {
        std::size_t held = m;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < m; ++i) {
            const double a = row(i)[k];
            if (!(a > kPivot)) continue;
            const double q = rhs(i) / a;
            if (q < best - kTie || (q <= best + kTie && (held == m || basis[i] < basis[held]))) {
                held = i;
                best = q;
            }
        }
        return held;
    }

    void pivot(std::size_t r, std::size_t k) {
        double* pr = row(r);
        const double p = pr[k];
        std::vector<std::size_t> nz;
        for (std::size_t j = 0; j < width; ++j) {
            pr[j] /= p;
            if (pr[j] != 0.0) nz.push_back(j);
        }
        // Zero entries of the pivot row leave the other rows as they are.
        parallel::for_each(
            m,
            [&](std::size_t i) {
                if (i == r) return;
                double* ti = row(i);
                const double f = ti[k];
                if (f == 0.0) return;
                for (std::size_t j : nz) ti[j] -= f * pr[j];
            },
            32);
        basis[r] = k;
    }

    template <class Cost>
    Result<Step> run_phase(const Cost& cost, std::uint64_t limit, const char* phase) {
        for (std::uint64_t pivots = 0;; ++pivots) {
            cancel::poll();
            const std::size_t k = entering(cost);
            if (k == width - 1) return Step::Optimal;
            const std::size_t r = leaving(k);
            if (r == m) return Step::Unbounded;
            if (pivots == limit)
                return error::unsupported(
                    fmt::format("the simplex did not finish its {} within {} pivots ({} rows, {} columns)", phase,
                                limit, m, n));
            pivot(r, k);
        }
    }
};

}  // namespace

double tableau_entries(std::uint64_t m, std::uint64_t n) {
    return (static_cast<double>(m) + 1.0) * (static_cast<double>(n) + static_cast<double>(m) + 1.0);
}

Status check_tableau(std::uint64_t m, std::uint64_t n) {
    const double entries = tableau_entries(m, n);
    const double bytes = entries * sizeof(double);
    if (memory::fits(bytes) && entries < static_cast<double>(std::vector<double>().max_size())) return {};
    return error::unsupported(fmt::format(
        "the linear programme's tableau of {} x {} entries ({} bytes) would need more memory than this machine "
        "has",
        m + 1, n + m + 1, bytes));
}

std::uint64_t default_pivot_limit(std::uint64_t m, std::uint64_t n) { return 50 * (m + 1 + n + m + 1); }

Result<std::optional<std::vector<double>>> simplex(std::span<const double> costs,
                                                   std::span<const std::vector<double>> rows,
                                                   std::span<const double> rhs, std::uint64_t pivot_limit) {
    const std::size_t n = costs.size();
    const std::size_t m = rows.size();
    if (rhs.size() < m)
        return error::unsupported(fmt::format("simplex: {} right-hand sides for {} rows", rhs.size(), m));
    for (std::size_t i = 0; i < m; ++i)
        if (rows[i].size() < n)
            return error::unsupported(
                fmt::format("simplex: row {} has {} entries for {} variables", i, rows[i].size(), n));
    if (m == 0) return std::optional<std::vector<double>>(std::vector<double>(n, 0.0));
    VARNOK_CHECK(check_tableau(m, n));
    if (pivot_limit == 0) pivot_limit = default_pivot_limit(m, n);

    Tableau tab{m, n, n + m + 1, {}, {}};
    tab.t.assign(m * tab.width, 0.0);
    tab.basis.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
        double* ti = tab.row(i);
        const double sign = rhs[i] < 0.0 ? -1.0 : 1.0;
        for (std::size_t j = 0; j < n; ++j) ti[j] = sign * rows[i][j];
        ti[n + i] = 1.0;
        ti[tab.width - 1] = sign * rhs[i];
        tab.basis[i] = n + i;
    }

    auto phase1 = [n](std::size_t k) { return k >= n ? 1.0 : 0.0; };
    VARNOK_TRY(const Step s1, tab.run_phase(phase1, pivot_limit, "first phase"));
    if (s1 == Step::Unbounded) return std::optional<std::vector<double>>();
    double w = 0.0;
    for (std::size_t i = 0; i < m; ++i)
        if (tab.basis[i] >= n) w += tab.rhs(i);
    if (w > kFeasible) return std::optional<std::vector<double>>();

    auto phase2 = [n, costs](std::size_t k) { return k >= n ? kArtificialCost : costs[k]; };
    VARNOK_TRY(const Step s2, tab.run_phase(phase2, pivot_limit, "second phase"));
    if (s2 == Step::Unbounded) return std::optional<std::vector<double>>();

    std::vector<double> x(n, 0.0);
    for (std::size_t i = 0; i < m; ++i)
        if (tab.basis[i] < n) x[tab.basis[i]] = tab.rhs(i);
    return std::optional<std::vector<double>>(std::move(x));
}

}  // namespace varnok::rc::ec2::sizing
