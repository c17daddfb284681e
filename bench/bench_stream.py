"""Streaming benchmark: YamlStream over multi-document files of 100 MB and 1 GB.

    python bench/bench_stream.py [--sizes 100,1000] [--tmp DIR]

For each size a multi-document YAML stream is written to a temporary
directory (deleted afterwards). Each measurement runs in a fresh subprocess
that reads the stream to its end and reports the event count, the time, and
the peak resident set (VmHWM, reset after the imports):

- ``YAML().load_stream_file(path)``: the file read without the interpreter;
- ``YAML().load_stream(open(path, "rb"))``: a Python file object;
- ``parse_stream(text)`` on the smallest size only: the whole text in memory,
  all events collected up front, then iterated.

Bars checked at the end:

- constant memory: the peak resident set of load_stream_file on the largest
  size stays within 16 MB of its peak on the smallest size (likewise
  load_stream);
- speed: load_stream_file delivers at least 40% of parse_stream's events per
  second on the smallest size.

Each size is generated and streamed once per mode; on a 2-core machine the
1 GB runs take a few minutes in all.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

from _memory import PeakRSS, run_child  # bench/ is on sys.path when run as a script

MB = 1024 * 1024
RSS_BAR_MB = 16.0
SPEED_BAR = 0.40


# ------------------------------------------------------------- data
def _document(i: int) -> str:
    return (
        "---\n"
        f"# service record {i}\n"
        f"id: {i}\n"
        f'name: "service-{i}"\n'
        f"enabled: {'true' if i % 3 else 'false'}\n"
        f"ratio: {i % 100 / 100}\n"
        "tags: [web, api, 'v2']\n"
        "owner:\n"
        "  team: platform\n"
        f"  email: team{i % 50}@example.com\n"
        "ports:\n"
        "  - name: http\n"
        f"    port: {8000 + i % 1000}\n"
        "  - name: https\n"
        "    port: 8443  # tls\n"
        "base: &base\n"
        "  retries: 3\n"
        "override:\n"
        "  <<: *base\n"
        "  timeout: 30\n"
        "notes: |\n"
        "  Multi-line literal text\n"
        f"  for record {i}.\n"
    )


def write_stream(path: Path, size_mb: int) -> int:
    """Writes about size_mb MB of documents; returns the byte size."""
    block = "".join(_document(i) for i in range(2000)).encode()
    target = size_mb * MB
    written = 0
    with open(path, "wb") as f:
        while written < target:
            f.write(block)
            written += len(block)
    return written


# ------------------------------------------------------------- child
def child(mode: str, path: str) -> None:
    import tessel_yaml

    text = Path(path).read_bytes() if mode == "parse_stream" else None
    with PeakRSS() as mem:
        events = 0
        start = time.perf_counter()
        if mode == "load_stream_file":
            for _ in tessel_yaml.YAML().load_stream_file(path):
                events += 1
        elif mode == "load_stream":
            with open(path, "rb") as f:
                for _ in tessel_yaml.YAML().load_stream(f):
                    events += 1
        else:
            for _ in tessel_yaml.parse_stream(text):
                events += 1
        seconds = time.perf_counter() - start
    print(json.dumps({"events": events, "seconds": seconds, "peak_kb": mem.peak_kb, "base_kb": mem.base_kb}))


# ------------------------------------------------------------- main
def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sizes", default="100,1000", help="stream sizes in MB, comma-separated (default 100,1000)")
    ap.add_argument("--tmp", default=None, help="directory for the generated streams (default: system temp)")
    ap.add_argument("--child", nargs=2, metavar=("MODE", "PATH"), help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        child(*args.child)
        return 0

    sizes = sorted(int(s) for s in args.sizes.split(",") if s.strip())
    results: dict[tuple[int, str], dict] = {}
    workdir = Path(tempfile.mkdtemp(prefix="tessel-stream-", dir=args.tmp))
    try:
        for size in sizes:
            path = workdir / f"stream-{size}mb.yaml"
            nbytes = write_stream(path, size)
            print(f"{size} MB stream ({nbytes / MB:.1f} MB on disk)")
            modes = ["load_stream_file", "load_stream"] + (["parse_stream"] if size == sizes[0] else [])
            for mode in modes:
                r = run_child(__file__, ["--child", mode, str(path)], f"  {mode}")
                if r is None:
                    continue
                results[(size, mode)] = r
                rate = r["events"] / r["seconds"] if r["seconds"] else float("inf")
                print(
                    f"  {mode:<17} {r['events']:>11,} events  {r['seconds']:8.2f} s  "
                    f"{rate / 1e6:6.2f} M events/s  peak RSS {r['peak_kb'] / 1024:8.1f} MB "
                    f"(+{(r['peak_kb'] - r['base_kb']) / 1024:.1f} MB over start)"
                )
            path.unlink()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    ok = True
    small, large = sizes[0], sizes[-1]
    print("\nbars:")
    if small != large:
        for mode in ("load_stream_file", "load_stream"):
            a, b = results.get((small, mode)), results.get((large, mode))
            if a and b:
                diff = (b["peak_kb"] - a["peak_kb"]) / 1024
                good = diff <= RSS_BAR_MB
                ok &= good
                print(
                    f"  {mode}: peak RSS {large} MB run - {small} MB run = {diff:+.1f} MB "
                    f"(bar {RSS_BAR_MB:.0f} MB) {'ok' if good else 'MISSED'}"
                )
    f, p = results.get((small, "load_stream_file")), results.get((small, "parse_stream"))
    if f and p:
        ratio = (f["events"] / f["seconds"]) / (p["events"] / p["seconds"])
        good = ratio >= SPEED_BAR
        ok &= good
        print(
            f"  load_stream_file / parse_stream events per second on {small} MB = {ratio:.2f} "
            f"(bar {SPEED_BAR:.2f}) {'ok' if good else 'MISSED'}"
        )
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
