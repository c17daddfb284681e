"""Free-threaded CPython: importing tessel_yaml keeps the GIL disabled, and
loading from many threads at once gives the same results as loading from one."""

import os
import subprocess
import sys

import pytest

import tessel_yaml
from conftest import FREE_THREADED, thread_errors

needs_free_threading = pytest.mark.skipif(
    not FREE_THREADED, reason="needs a free-threaded (Py_GIL_DISABLED) CPython build"
)


@needs_free_threading
def test_gil_stays_disabled_after_import():
    assert sys._is_gil_enabled() is False


@needs_free_threading
def test_gil_stays_disabled_after_import_in_fresh_interpreter():
    # A fresh process sees only this import, not whatever else the test run
    # has loaded; a module that needed the GIL would turn it back on here and
    # print a RuntimeWarning.
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    code = "import sys, tessel_yaml; print(sys._is_gil_enabled())"
    proc = subprocess.run(
        [sys.executable, "-W", "error::RuntimeWarning", "-c", code],
        env=env,
        cwd=os.path.dirname(os.path.abspath(__file__)),
        capture_output=True,
        text=True,
        check=False,
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "False"
    assert "GIL" not in proc.stderr


CONFIG = """\
# service settings
server:
  host: "0.0.0.0"   # listen everywhere
  port: 8080
  tls: false

limits: {requests: 100, burst: 2.5}
features:
  - search
  - 'export'
"""
EXPECTED = {
    "server": {"host": "0.0.0.0", "port": 8080, "tls": False},
    "limits": {"requests": 100, "burst": 2.5},
    "features": ["search", "export"],
}


def test_concurrent_loads_agree():
    def worker():
        for _ in range(200):
            assert tessel_yaml.safe_load(CONFIG) == EXPECTED
            assert tessel_yaml.parse(CONFIG).to_dict() == EXPECTED

    assert thread_errors(*[worker] * 4) == []


def test_concurrent_reads_of_one_document():
    doc = tessel_yaml.parse(CONFIG)

    def worker():
        for _ in range(200):
            assert doc.to_dict() == EXPECTED
            assert doc["server"] == EXPECTED["server"]

    assert thread_errors(*[worker] * 4) == []
