"""Streaming-writer benchmark: YAML().dump_file against PyYAML's
yaml.dump_all(..., Dumper=CSafeDumper) writing the same documents to a file.

    python bench/bench_dump_stream.py [--docs 20000] [--runs 3]
"""

from __future__ import annotations

import argparse
import os
import statistics
import tempfile
import time


def documents(n: int):
    for i in range(n):
        yield {
            "apiVersion": "v1",
            "kind": "Service",
            "metadata": {"name": f"svc-{i}", "labels": {"app": f"app-{i % 50}", "tier": "backend"}},
            "spec": {"ports": [{"port": 80 + i % 7, "protocol": "TCP"}], "replicas": i % 5, "weight": i / 7},
        }


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--docs", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    import tessel_yaml
    import yaml

    dumper = getattr(yaml, "CSafeDumper", yaml.SafeDumper)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "out.yaml")
        ours, theirs = [], []
        for _ in range(args.runs):
            t0 = time.perf_counter()
            tessel_yaml.YAML().dump_file(path, documents(args.docs))
            ours.append(time.perf_counter() - t0)
            size = os.path.getsize(path)
            t0 = time.perf_counter()
            with open(path, "w", encoding="utf-8") as f:
                yaml.dump_all(documents(args.docs), f, Dumper=dumper, sort_keys=False)
            theirs.append(time.perf_counter() - t0)
        a, b = statistics.median(ours), statistics.median(theirs)
        print(f"{args.docs} documents, {size / 1e6:.1f} MB; median of {args.runs} runs")
        print(f"  YAML().dump_file                {a * 1e3:9.1f} ms")
        print(f"  yaml.dump_all({dumper.__name__})    {b * 1e3:9.1f} ms")
        print(f"  ratio {b / a:.1f}x  (bar: >= 20x)")


if __name__ == "__main__":
    main()
