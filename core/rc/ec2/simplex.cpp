#include "core/rc/ec2/simplex.hpp"

#include <algorithm>
#include <cmath>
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
constexpr std::size_t kBlock = 512;

enum class Step { Pivoted, Optimal, Unbounded };

// A dense tableau that also keeps, for every row, the columns where it is not zero,
// and for every column the rows that may be (stale rows are dropped when the column
// is read): the programmes of the zone sizer stay sparse through their pivots, and
// sums and updates that skip zero entries give the same values as dense ones.
struct Tableau {
    std::size_t m;
    std::size_t n;
    std::size_t width;  // n + m + 1: structural, artificial, right-hand side
    std::vector<double> t;
    std::vector<std::size_t> basis;
    std::vector<std::vector<std::size_t>> nonzero;    // ascending, per row
    std::vector<std::vector<std::size_t>> in_column;  // any order, per column

    double* row(std::size_t i) { return t.data() + i * width; }
    const double* row(std::size_t i) const { return t.data() + i * width; }
    double rhs(std::size_t i) const { return t[i * width + width - 1]; }

    // The lowest column below `cols` whose reduced cost under `cost`, rebuilt from the
    // basis, is below the entering threshold; `width - 1` when there is none. Each
    // column sums its rows in ascending order; columns go in blocks, so the scan stops
    // at the first block that holds an entering column.
    template <class Cost>
    std::size_t entering(const Cost& cost, std::size_t cols) const {
        std::vector<std::size_t> rows;
        std::vector<double> weights;
        for (std::size_t i = 0; i < m; ++i) {
            const double w = cost(basis[i]);
            if (w == 0.0) continue;
            rows.push_back(i);
            weights.push_back(w);
        }
        std::vector<std::size_t> cursor(rows.size(), 0);
        std::vector<double> sum(kBlock);
        for (std::size_t k0 = 0; k0 < cols; k0 += kBlock) {
            const std::size_t k1 = std::min(cols, k0 + kBlock);
            std::fill(sum.begin(), sum.end(), 0.0);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const auto& nz = nonzero[rows[r]];
                const double* ti = row(rows[r]);
                const double w = weights[r];
                std::size_t c = cursor[r];
                for (; c < nz.size() && nz[c] < k1; ++c) sum[nz[c] - k0] += w * ti[nz[c]];
                cursor[r] = c;
            }
            for (std::size_t k = k0; k < k1; ++k)
                if (cost(k) - sum[k - k0] < kEnter) return k;
        }
        return width - 1;
    }

    // The rows where column k is not zero, ascending and exact, as pivot reads them.
    const std::vector<std::size_t>& clean_column(std::size_t k) {
        auto& rows = in_column[k];
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        std::erase_if(rows, [&](std::size_t i) { return row(i)[k] == 0.0; });
        return rows;
    }

    // The leaving row for column k by the ratio test with Bland's tie rule; m when
    // no entry of the column exceeds the pivot threshold.
    // Leaves in_column[k] ascending and exact.
    std::size_t leaving(std::size_t k) {
        const auto& rows = clean_column(k);
        std::size_t held = m;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t i : rows) {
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
        for (std::size_t j : nonzero[r]) {
            pr[j] /= p;
            if (pr[j] != 0.0) nz.push_back(j);
        }
        nonzero[r] = nz;
        const std::vector<std::size_t> rows = in_column[k];
        // Columns where each updated row turns non-zero, registered after the update
        // so that rows can be updated side by side.
        std::vector<std::vector<std::size_t>> fresh(rows.size());
        auto update = [&](std::size_t at) {
            const std::size_t i = rows[at];
            if (i == r) return;
            double* ti = row(i);
            const double f = ti[k];
            for (std::size_t j : nz) ti[j] -= f * pr[j];
            // The row's columns now: its own and the pivot row's, less exact zeros.
            const auto& own = nonzero[i];
            std::vector<std::size_t> merged;
            merged.reserve(own.size() + nz.size());
            std::size_t a = 0, b = 0;
            while (a < own.size() || b < nz.size()) {
                if (b == nz.size() || (a < own.size() && own[a] < nz[b])) {
                    const std::size_t j = own[a++];
                    if (ti[j] != 0.0) merged.push_back(j);
                    continue;
                }
                const std::size_t j = nz[b++];
                const bool is_new = a == own.size() || j < own[a];
                if (!is_new) ++a;
                if (ti[j] == 0.0) continue;
                merged.push_back(j);
                if (is_new && j != width - 1) fresh[at].push_back(j);
            }
            nonzero[i].swap(merged);
        };
        if (static_cast<double>(rows.size()) * static_cast<double>(nz.size()) > 3e4)
            parallel::for_each(rows.size(), update, 16);
        else
            for (std::size_t at = 0; at < rows.size(); ++at) update(at);
        for (std::size_t at = 0; at < rows.size(); ++at)
            for (std::size_t j : fresh[at]) in_column[j].push_back(rows[at]);
        in_column[k].assign(1, r);
        basis[r] = k;
    }

    template <class Cost>
    Result<Step> run_phase(const Cost& cost, std::size_t cols, std::uint64_t limit, const char* phase) {
        for (std::uint64_t pivots = 0;; ++pivots) {
            cancel::poll();
            const std::size_t k = entering(cost, cols);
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

    // After a feasible first phase, every artificial still basic (at a level within
    // the feasibility residual) leaves for the structural column of its row's largest
    // entry, at level zero; a row without a structural entry above the pivot threshold
    // is a combination of the others and is cleared, so that it takes no part in the
    // second phase. The second phase then works on the structural columns alone: an
    // artificial kept basic and priced by a large cost would turn the round-off left in
    // its row into reduced costs that stop the optimum short or read as unbounded.
    void drive_out_artificials() {
        for (std::size_t i = 0; i < m; ++i) {
            if (basis[i] < n) continue;
            double* ti = row(i);
            // Entries of the row at a billionth of its largest are its round-off.
            double scale = 0.0;
            for (std::size_t j : nonzero[i])
                if (j < width - 1) scale = std::max(scale, std::abs(ti[j]));
            const double least = std::max(kPivot, 1e-9 * scale);
            std::size_t best = n;
            for (std::size_t j : nonzero[i])
                if (j < n && std::abs(ti[j]) > least && (best == n || std::abs(ti[j]) > std::abs(ti[best]))) best = j;
            ti[width - 1] = 0.0;
            std::erase(nonzero[i], width - 1);
            if (best < n) {
                clean_column(best);
                pivot(i, best);
                continue;
            }
            for (std::size_t j : nonzero[i])
                if (j < n) ti[j] = 0.0;
            std::erase_if(nonzero[i], [&](std::size_t j) { return j < n; });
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
        "the linear programme's tableau of {} x {} entries ({} bytes) would need more memory than {}",
        m + 1, n + m + 1, bytes, memory::what_bounds_memory()));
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

    Tableau tab{m, n, n + m + 1, {}, {}, {}, {}};
    tab.t.assign(m * tab.width, 0.0);
    tab.basis.resize(m);
    tab.nonzero.resize(m);
    tab.in_column.resize(tab.width);
    for (std::size_t i = 0; i < m; ++i) {
        double* ti = tab.row(i);
        const double sign = rhs[i] < 0.0 ? -1.0 : 1.0;
        for (std::size_t j = 0; j < n; ++j) ti[j] = sign * rows[i][j];
        ti[n + i] = 1.0;
        ti[tab.width - 1] = sign * rhs[i];
        tab.basis[i] = n + i;
        for (std::size_t j = 0; j < tab.width; ++j)
            if (ti[j] != 0.0) {
                tab.nonzero[i].push_back(j);
                if (j != tab.width - 1) tab.in_column[j].push_back(i);
            }
    }

    auto phase1 = [n](std::size_t k) { return k >= n ? 1.0 : 0.0; };
    VARNOK_TRY(const Step s1, tab.run_phase(phase1, n + m, pivot_limit, "first phase"));
    if (s1 == Step::Unbounded) return std::optional<std::vector<double>>();
    double w = 0.0;
    for (std::size_t i = 0; i < m; ++i)
        if (tab.basis[i] >= n) w += tab.rhs(i);
    if (!(w <= kFeasible)) return std::optional<std::vector<double>>();  // a NaN total is no feasible basis

    tab.drive_out_artificials();
    auto phase2 = [n, costs](std::size_t k) { return k >= n ? 0.0 : costs[k]; };
    VARNOK_TRY(const Step s2, tab.run_phase(phase2, n, pivot_limit, "second phase"));
    if (s2 == Step::Unbounded) return std::optional<std::vector<double>>();

    std::vector<double> x(n, 0.0);
    for (std::size_t i = 0; i < m; ++i)
        if (tab.basis[i] < n) x[tab.basis[i]] = tab.rhs(i);
    return std::optional<std::vector<double>>(std::move(x));
}

Result<std::optional<std::vector<double>>> simplex_binding(const Inequalities& p, std::span<const double> start,
                                                           std::uint64_t pivot_limit) {
    const std::size_t n = p.costs.size();
    const std::size_t m = p.b.size();
    if (p.a.size() != m * n || p.upper.size() != m || p.group.size() != m || start.size() != n)
        return error::unsupported(fmt::format("simplex: {} rows of {} variables given as {} coefficients, {} senses, "
                                              "{} groups and a start of {}",
                                              m, n, p.a.size(), p.upper.size(), p.group.size(), start.size()));
    for (std::size_t g : p.group)
        if (g >= p.groups) return error::unsupported(fmt::format("simplex: group {} of {}", g, p.groups));
    // How far x breaks row k.
    auto breach = [&](std::size_t k, std::span<const double> x) {
        double v = 0.0;
        for (std::size_t j = 0; j < n; ++j) v += p.a[k * n + j] * x[j];
        return p.upper[k] ? v - p.b[k] : p.b[k] - v;
    };
    std::vector<char> taken(m, 0);
    std::vector<std::size_t> chosen;
    std::vector<std::size_t> worst(p.groups);
    std::vector<double> most(p.groups);
    // Of each group, the first row in order that x breaks most, above `floor`: found in
    // stretches of rows side by side and merged in their order, the first of equals
    // kept, so the rows are those of one pass (a fine round column gives tens of
    // thousands of rows, read at every round).
    struct Worst {
        std::vector<std::size_t> worst;
        std::vector<double> most;
    };
    constexpr std::size_t kStretch = 4096;
    auto take_worst = [&](std::span<const double> x, double floor) {
        auto scan = [&](std::size_t from, std::size_t to) {
            Worst w{std::vector<std::size_t>(p.groups, m), std::vector<double>(p.groups, floor)};
            for (std::size_t k = from; k < to; ++k) {
                if (taken[k]) continue;
                const double e = breach(k, x);
                if (e > w.most[p.group[k]]) {
                    w.most[p.group[k]] = e;
                    w.worst[p.group[k]] = k;
                }
            }
            return w;
        };
        const std::size_t stretches = (m + kStretch - 1) / kStretch;
        std::fill(worst.begin(), worst.end(), m);
        std::fill(most.begin(), most.end(), floor);
        const auto found =
            stretches < 2 ? std::vector<Worst>{scan(0, m)}
                          : parallel::map_collect<Worst>(
                                stretches,
                                [&](std::size_t i) { return scan(i * kStretch, std::min(m, (i + 1) * kStretch)); }, 1);
        for (const Worst& w : found)
            for (std::size_t g = 0; g < p.groups; ++g)
                if (w.most[g] > most[g]) {
                    most[g] = w.most[g];
                    worst[g] = w.worst[g];
                }
        bool added = false;
        for (std::size_t k : worst)
            if (k != m) {
                taken[k] = 1;
                chosen.push_back(k);
                added = true;
            }
        return added;
    };
    take_worst(start, -std::numeric_limits<double>::infinity());
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    std::vector<double> costs;
    for (;;) {
        cancel::poll();
        const std::size_t rows_n = chosen.size();
        const std::size_t cols = n + rows_n;
        rows.resize(rows_n);
        rhs.resize(rows_n);
        costs.assign(cols, 0.0);
        std::copy(p.costs.begin(), p.costs.end(), costs.begin());
        for (std::size_t i = 0; i < rows_n; ++i) {
            const std::size_t k = chosen[i];
            rows[i].assign(cols, 0.0);
            std::copy_n(p.a.begin() + static_cast<std::ptrdiff_t>(k * n), n, rows[i].begin());
            // Its own slack (upper) or surplus (lower) column.
            rows[i][n + i] = p.upper[k] ? 1.0 : -1.0;
            rhs[i] = p.b[k];
        }
        VARNOK_TRY(auto x, simplex(costs, rows, rhs, pivot_limit));
        if (!x) {
            // No optimum of these rows: none of them all where no x keeps them, but with a
            // negative cost they may be unbounded where the rest would bound them.
            if (chosen.size() == m || std::all_of(p.costs.begin(), p.costs.end(), [](double c) { return c >= 0.0; }))
                return x;
            for (std::size_t k = 0; k < m; ++k)
                if (!taken[k]) {
                    taken[k] = 1;
                    chosen.push_back(k);
                }
            continue;
        }
        x->resize(n);
        // Rows kept to within the simplex's own rounding are kept.
        if (!take_worst(*x, 1e-9)) return x;
    }
}

}  // namespace varnok::rc::ec2::sizing
