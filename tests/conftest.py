"""Shared test helpers.

``suite_dir()`` locates the YAML test suite checkout that lives next to the
repository (``<repo>/../shared/yaml-test-suite``); tests that need it skip
when it is absent. Import it from test modules with ``from conftest import
suite_dir`` or use the ``yaml_suite_dir`` fixture.
"""

from __future__ import annotations

import os
from pathlib import Path

import pytest

REPO_ROOT = Path(__file__).resolve().parent.parent
SUITE_DIR = REPO_ROOT.parent / "shared" / "yaml-test-suite"
SUITE_MISSING = "YAML test suite not found at ../shared/yaml-test-suite"


def suite_dir() -> Path:
    """Return the YAML test suite directory, or skip the caller when it is absent.

    Works inside a test (skips that test) and at module level, e.g. while
    building parametrize lists (skips the whole module).
    """
    if SUITE_DIR.is_dir():
        return SUITE_DIR
    pytest.skip(SUITE_MISSING, allow_module_level=True)


def suite_cases() -> list[Path]:
    """All test cases of the suite: every directory holding an ``in.yaml``,
    including the numbered sub-cases (``XXXX/00``, ``XXXX/01``, ...), sorted."""
    root = suite_dir()
    return sorted(p.parent for p in root.glob("*/in.yaml")) + sorted(
        p.parent for p in root.glob("*/*/in.yaml")
    )


@pytest.fixture
def yaml_suite_dir() -> Path:
    """Fixture form of ``suite_dir()``."""
    return suite_dir()


# Hypothesis: no per-example deadline on slow or shared machines (CI, the
# free-threaded build, sanitizer runs); timing targets live in bench/.
try:
    from hypothesis import settings
except ImportError:  # optional on interpreters without a hypothesis wheel
    pass
else:
    settings.register_profile("tessel", deadline=None)
    settings.register_profile("tessel-ci", deadline=None, derandomize=True, print_blob=True)
    settings.load_profile("tessel-ci" if os.environ.get("CI") else "tessel")
