"""Peak-memory measurement for the benchmarks, one measurement per fresh process.

A benchmark script runs itself again in a child interpreter for every
measurement (``run_child``), so that what one measurement allocated cannot
hide or inflate the next one's peak. In the child, ``PeakRSS`` brackets the
code being measured:

    with PeakRSS() as mem:
        result = fn(text)
    print(json.dumps({"base_kb": mem.base_kb, "peak_kb": mem.peak_kb}))

On Linux the kernel's resident high-water mark (VmHWM) is reset on entry, so
the peak read on exit belongs to the bracketed code alone. ru_maxrss is only
the fallback where that is not possible: it cannot be reset, and on Linux it
also reports the parent's peak after fork/exec.
"""

from __future__ import annotations

import json
import resource
import subprocess
import sys


def _status_kb(field: str) -> int | None:
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def _reset_peak() -> bool:
    """Reset the kernel's resident high-water mark (Linux >= 4.0)."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def _maxrss_kb() -> int:
    kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    if sys.platform == "darwin":  # bytes there, not KiB
        kb //= 1024
    return kb


class PeakRSS:
    """Context manager around the measured code. Afterwards ``base_kb`` is the
    resident size on entry, ``peak_kb`` the high-water mark on exit (both KiB)
    and ``method`` says where they came from: "VmHWM" or "ru_maxrss"."""

    def __enter__(self) -> PeakRSS:
        if _reset_peak() and _status_kb("VmHWM") is not None:
            self.method = "VmHWM"
            self.base_kb = _status_kb("VmRSS")
        else:
            self.method = "ru_maxrss"
            self.base_kb = _maxrss_kb()
        return self

    def __exit__(self, *exc_info) -> None:
        self.peak_kb = _status_kb("VmHWM") if self.method == "VmHWM" else _maxrss_kb()


def run_child(script: str, args: list[str], label: str) -> dict | None:
    """Run `script` with `args` in a fresh interpreter and return the JSON object
    on the last line of its output; on failure print its stderr under
    "<label> failed:" and return None."""
    cmd = [sys.executable, script, *args]
    proc = subprocess.run(cmd, capture_output=True, text=True, check=False)
    if proc.returncode != 0:
        print(f"{label} failed:\n{proc.stderr}")
        return None
    return json.loads(proc.stdout.strip().splitlines()[-1])
