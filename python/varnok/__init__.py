"""Cross-section analysis and design engine."""

import copyreg as _copyreg

from varnok import _varnok
from varnok._varnok import *  # noqa: F401,F403
from varnok._varnok import VarnokError, __version__, library  # noqa: F401


# The exception class is known to pickle only by its own qualified name, which no
# import reaches; an error raised in a worker process would reach the parent as a
# pickling error. It travels as its arguments and attributes (notes among them).
def _rebuild_error(args, state):
    error = VarnokError(*args)
    if state:
        error.__dict__.update(state)
    return error


def _reduce_error(error):
    return _rebuild_error, (error.args, dict(error.__dict__) or None)


_copyreg.pickle(VarnokError, _reduce_error)
