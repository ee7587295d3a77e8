// Cooperative cancellation of long engine calls (Ctrl-C).
//
// The engine knows nothing of the interpreter. A caller that wants its call to be
// interruptible installs a `cancel::Scope` on its own thread with a check function
// (the Python layer passes one that runs the interpreter's pending signal handlers).
// Long loops call `cancel::poll()`: on the installing thread it runs the check at
// most every few milliseconds and throws `cancel::Cancelled` once the check asks to
// stop; on any other thread, and without a scope, it does nothing. Parallel loops
// poll once per chunk; the calling thread works on chunks too, and an exception
// thrown in one chunk cancels the others, so the whole loop stops promptly.
//
// `Cancelled` is deliberately not a std::exception: code that turns library
// failures into engine errors (`catch (const std::exception&)`) lets it through.
// Engine values are built on the side and only handed back at the end, so an
// interrupted call leaves nothing half-changed.
#pragma once

namespace varnok::cancel {

struct Cancelled {};

// Returns true when the call should stop.
using Check = bool (*)();

class Scope {
public:
    explicit Scope(Check check) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Check check_;
    Scope* outer_;
    long long last_ = 0;
    friend void poll();
    friend bool active();
};

// Throws Cancelled when the installing thread's check asks to stop.
void poll();

// Whether this thread has a scope whose check may ask to stop.
bool active();

}  // namespace varnok::cancel
