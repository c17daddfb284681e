"""Load-speed and memory benchmark: tessel_yaml against PyYAML's libyaml loader
and the JSON readers, side by side in one process on the same data.

Run bench/gen_data.py first. Then:

    python bench/bench_load.py [--runs 5] [--data bench/data] [--no-memory] [--ruamel]

Times are medians over --runs runs (candidates take turns within each run).
Memory is the peak resident-set growth of one call, measured in a fresh
subprocess per candidate: the high-water mark while the call runs (its result
kept alive) minus the resident size after the imports and after reading the
input text; it is printed in MB and as a multiple of the input text's size.
"""

from __future__ import annotations

import argparse
import gc
import json
import os
import platform
import statistics
import sys
import time
from pathlib import Path

from _memory import PeakRSS, run_child  # bench/ is on sys.path when run as a script

HERE = Path(__file__).resolve().parent
YAML_FILE = "services.yaml"
JSON_FILE = "services.json"


# ------------------------------------------------------------- candidates
def candidates(want_ruamel: bool = False) -> dict[str, tuple[str, object]]:
    """name -> (input kind "yaml"/"json", callable taking the text)."""
    import tessel_yaml

    out: dict[str, tuple[str, object]] = {
        "tessel_yaml.safe_load": ("yaml", tessel_yaml.safe_load),
        "tessel_yaml.parse": ("yaml", tessel_yaml.parse),
    }
    try:
        import yaml
    except ImportError:
        yaml = None
    if yaml is not None and hasattr(yaml, "CSafeLoader"):
        out["yaml.load(CSafeLoader)"] = ("yaml", lambda s: yaml.load(s, Loader=yaml.CSafeLoader))
    out["json.loads"] = ("json", json.loads)
    try:
        import orjson
    except ImportError:
        pass
    else:
        out["orjson.loads"] = ("json", orjson.loads)
    if want_ruamel:
        try:
            from ruamel.yaml import YAML
        except ImportError:
            print("note: ruamel.yaml is not installed; --ruamel ignored")
        else:
            out["ruamel.yaml round-trip load"] = ("yaml", lambda s: YAML(typ="rt").load(s))
    return out


def read_inputs(data_dir: Path) -> dict[str, str]:
    texts = {}
    for kind, name in (("yaml", YAML_FILE), ("json", JSON_FILE)):
        path = data_dir / name
        if not path.is_file():
            sys.exit(f"{path} not found: run bench/gen_data.py first")
        texts[kind] = path.read_text(encoding="utf-8")
    return texts


# ------------------------------------------------------------------ timing
def time_all(cands, texts, runs):
    times = {name: [] for name in cands}
    check = {}
    for run in range(runs):
        for name, (kind, fn) in cands.items():
            text = texts[kind]
            gc.collect()
            t0 = time.perf_counter()
            result = fn(text)
            times[name].append(time.perf_counter() - t0)
            if run == 0 and name in ("tessel_yaml.safe_load", "yaml.load(CSafeLoader)", "json.loads"):
                check[name] = result
            del result
    # Same data in every loader? (A mismatch makes the ratios meaningless.)
    ref = check.get("json.loads")
    for name in ("tessel_yaml.safe_load", "yaml.load(CSafeLoader)"):
        if name in check and check[name] != ref:
            print(f"WARNING: {name} result differs from json.loads on the same data")
    return {name: statistics.median(ts) for name, ts in times.items()}


# ------------------------------------------------------------------ memory
def mem_child(name: str, data_dir: Path, want_ruamel: bool) -> None:
    """Runs in a fresh interpreter: measure one call of one candidate."""
    kind, fn = candidates(want_ruamel)[name]
    text = (data_dir / (YAML_FILE if kind == "yaml" else JSON_FILE)).read_text(encoding="utf-8")
    text_bytes = len(text.encode("utf-8"))
    gc.collect()
    # The peak is taken after the imports and the read, so it belongs to the call alone.
    with PeakRSS() as mem:
        result = fn(text)
    growth = (mem.peak_kb - mem.base_kb) * 1024
    print(json.dumps({"growth": growth, "text": text_bytes, "method": mem.method}))
    del result


def measure_memory(names, data_dir: Path, want_ruamel: bool):
    out = {}
    for name in names:
        args = ["--data", str(data_dir), "--mem-child", name] + (["--ruamel"] if want_ruamel else [])
        result = run_child(__file__, args, f"memory run for {name}")
        if result is not None:
            out[name] = result
    return out


# -------------------------------------------------------------------- main
def ratio_line(label, num, den, meaning):
    print(f"  {label:<34} {num / den:7.2f}x   {meaning}")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=5, help="timed runs per candidate (median is shown)")
    ap.add_argument("--data", type=Path, default=HERE / "data", help="directory written by gen_data.py")
    ap.add_argument("--no-memory", action="store_true", help="skip the memory measurements")
    ap.add_argument("--ruamel", action="store_true", help="also time ruamel.yaml's round-trip loader (slow)")
    ap.add_argument("--mem-child", metavar="NAME", help=argparse.SUPPRESS)
    args = ap.parse_args()

    if args.mem_child:
        mem_child(args.mem_child, args.data, args.ruamel)
        return

    texts = read_inputs(args.data)
    cands = candidates(args.ruamel)
    size = {k: len(v.encode("utf-8")) for k, v in texts.items()}
    gil = ""
    if hasattr(sys, "_is_gil_enabled"):
        gil = ", GIL " + ("enabled" if sys._is_gil_enabled() else "disabled")
    print(
        f"Python {platform.python_version()}{gil}; {YAML_FILE} {size['yaml'] / 1e6:.1f} MB, "
        f"{JSON_FILE} {size['json'] / 1e6:.1f} MB; median of {args.runs} runs"
    )
    if "yaml.load(CSafeLoader)" not in cands:
        print("note: PyYAML with libyaml (CSafeLoader) is not available; its rows are skipped")

    med = time_all(cands, texts, args.runs)
    print("\nload time")
    for name, t in med.items():
        print(f"  {name:<34} {t * 1e3:9.1f} ms  ({size[cands[name][0]] / t / 1e6:6.1f} MB/s)")

    print("\nratios")
    s = med["tessel_yaml.safe_load"]
    if "yaml.load(CSafeLoader)" in med:
        ratio_line("CSafeLoader time / safe_load time", med["yaml.load(CSafeLoader)"], s,
                   "how many times faster safe_load is than PyYAML's libyaml loader")
    ratio_line("safe_load time / json.loads time", s, med["json.loads"],
               "safe_load's time as a multiple of json.loads on the same data")
    if "orjson.loads" in med:
        ratio_line("safe_load time / orjson.loads time", s, med["orjson.loads"],
                   "the same against orjson")
    ratio_line("parse time / safe_load time", med["tessel_yaml.parse"], s,
               "cost of a round-trip document relative to plain values")
    if "ruamel.yaml round-trip load" in med:
        ratio_line("ruamel round-trip / parse time", med["ruamel.yaml round-trip load"], med["tessel_yaml.parse"],
                   "how many times faster parse is than ruamel.yaml's round-trip loader")

    if args.no_memory:
        return
    names = [n for n in ("tessel_yaml.parse", "tessel_yaml.safe_load", "yaml.load(CSafeLoader)", "json.loads")
             if n in cands]
    mem = measure_memory(names, args.data, args.ruamel)
    if not mem:
        return
    method = next(iter(mem.values()))["method"]
    print(f"\npeak memory growth of one call (fresh process each; {method} minus the resident size after reading)")
    for name, m in mem.items():
        print(f"  {name:<34} {m['growth'] / 1e6:8.1f} MB  = {m['growth'] / m['text']:5.1f}x its input text")


if __name__ == "__main__":
    main()
