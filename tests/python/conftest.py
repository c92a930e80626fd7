import pytest

import tarvex._core as core


@pytest.fixture(scope="session")
def testing():
    """The test-only extension (built by `make test` into build/tests/python)."""
    import _tarvex_testing

    return _tarvex_testing
