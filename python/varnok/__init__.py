"""Cross-section analysis and design engine."""

import copyreg as _copyreg
import sys as _sys

from varnok import _varnok
from varnok._varnok import *  # noqa: F401,F403
from varnok._varnok import VarnokError, __version__, library  # noqa: F401

# The compiled module registers its submodule under its own dotted name; the package's
# name lets `import varnok.library` and `from varnok.library import ...` find it too.
_sys.modules[__name__ + ".library"] = library


# The exception classes are known to pickle only by their own qualified names, which
# no import reaches; an error raised in a worker process would reach the parent as a
# pickling error. One travels as its arguments and attributes (notes among them), and
# whether it is the subclass that is also a ValueError.
_VALUE_ERROR = next(c for c in VarnokError.__subclasses__() if issubclass(c, ValueError))


def _rebuild_error(args, state, value_error=False):
    error = (_VALUE_ERROR if value_error else VarnokError)(*args)
    if state:
        error.__dict__.update(state)
    return error


def _reduce_error(error):
    state = dict(error.__dict__) or None
    if isinstance(error, ValueError):
        return _rebuild_error, (error.args, state, True)
    return _rebuild_error, (error.args, state)


_copyreg.pickle(VarnokError, _reduce_error)
_copyreg.pickle(_VALUE_ERROR, _reduce_error)
