"""Cross-section analysis and design engine."""

from varnok import _varnok
from varnok._varnok import *  # noqa: F401,F403
from varnok._varnok import VarnokError, __version__, library  # noqa: F401
