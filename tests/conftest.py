import warnings

import pytest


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
