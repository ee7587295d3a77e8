#include "core/cancel.hpp"

#include <chrono>

namespace varnok::cancel {

namespace {

thread_local Scope* current = nullptr;

// A signal reaches the user within this delay; the check itself may cost a lock.
constexpr long long kIntervalNs = 20'000'000;

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Scope::Scope(Check check) noexcept : check_(check), outer_(current), last_(now_ns()) { current = this; }

Scope::~Scope() { current = outer_; }

void poll() {
    Scope* s = current;
    if (s == nullptr || s->check_ == nullptr) return;
    const long long t = now_ns();
    if (t - s->last_ < kIntervalNs) return;
    s->last_ = t;
    if (s->check_()) throw Cancelled{};
}

bool active() { return current != nullptr && current->check_ != nullptr; }

}  // namespace varnok::cancel
