import os
import warnings

import pytest
from hypothesis import settings

# CI (.ci/run sets CI=true) draws the same examples on every run, so that whether a change
# lands does not hang on a fresh draw; runs by hand keep exploring.
settings.register_profile("ci", derandomize=True)
if os.environ.get("CI", "").lower() in ("1", "true", "yes"):
    settings.load_profile("ci")


@pytest.fixture
def warned(capfd):
    """The warnings issued since the last read, one line each as they print; each must be a
    UserWarning, and nothing may be written to standard error behind the warnings module."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")

        def read():
            assert capfd.readouterr().err == ""
            assert [w.category for w in caught] == [UserWarning] * len(caught)
            text = "".join(f"{w.message}\n" for w in caught)
            caught.clear()
            return text

        yield read
