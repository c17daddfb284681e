"""Shared test helpers.

``suite_dir()`` locates the YAML test suite checkout that lives next to the
repository (``<repo>/../shared/yaml-test-suite``); tests that need it skip
when it is absent. Import it from test modules with ``from conftest import
suite_dir`` or use the ``yaml_suite_dir`` fixture.

The thread helpers (``run_together``, ``thread_errors``,
``drain_from_threads`` and the ``frequent_switches`` fixture) serve the tests
that call into one module or one object from several threads at once;
``Trickle`` is a file object for the lazy streams that hands out its data a
few items per read.
"""

from __future__ import annotations

import os
import sys
import sysconfig
import threading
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


# --- threads -----------------------------------------------------------------------

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


@pytest.fixture
def frequent_switches():
    """On a lock-based build, hand the lock between threads as often as possible,
    so that threads interleave often; a free-threaded build needs no help.
    Modules turn it on for all their tests with
    ``pytestmark = pytest.mark.usefixtures("frequent_switches")``."""
    if FREE_THREADED:
        yield
        return
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(old)


def thread_errors(*workers):
    """Run each worker on its own thread, all released together by one barrier,
    wait for them all and return the exceptions they raised (empty when none did)."""
    barrier = threading.Barrier(len(workers))
    errors = []

    def body(worker):
        try:
            barrier.wait()
            worker()
        except BaseException as exc:  # handed to the calling thread below
            errors.append(exc)

    threads = [threading.Thread(target=body, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


def run_together(*workers):
    """``thread_errors()`` that re-raises the first failure of any worker on the
    calling thread."""
    errors = thread_errors(*workers)
    if errors:
        raise errors[0]


def drain_from_threads(iterator, n_threads=4):
    """Call next() on one shared iterator from n_threads threads until it is
    exhausted. Returns the items the threads got, in no particular order, and
    the messages of the RuntimeErrors (borrow refusals) they met on the way."""
    got, refused, lock = [], [], threading.Lock()

    def drain():
        while True:
            try:
                item = next(iterator)
            except StopIteration:
                return
            except RuntimeError as exc:
                refused.append(str(exc))
                continue
            with lock:
                got.append(item)

    threads = [threading.Thread(target=drain) for _ in range(n_threads)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return got, refused


# --- file objects for the lazy streams ---------------------------------------------

class Trickle:
    """A file object whose read() hands out `data` in pieces of `step` items
    (characters of a str, bytes of a bytes), then `tail()` once the data runs
    out, then empty results. `calls` counts the reads."""

    def __init__(self, data, step=1, tail=None):
        self.data, self.step, self.tail, self.pos, self.calls = data, step, tail, 0, 0

    def read(self, size=-1):
        self.calls += 1
        if self.pos < len(self.data):
            piece = self.data[self.pos : self.pos + self.step]
            self.pos += self.step
            return piece
        if self.tail is not None:
            return self.tail()
        return self.data[:0]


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
