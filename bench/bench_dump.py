"""Write-speed benchmark: tessel_yaml's writers against PyYAML's libyaml dumper
and the JSON writer, side by side in one process on the same data.

Run bench/gen_data.py first. Then:

    python bench/bench_dump.py [--runs 5]

Times are medians over --runs runs, candidates taking turns within each run.
"""

from __future__ import annotations

import argparse
import json
import statistics
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--data", default=str(HERE / "data"))
    args = parser.parse_args()

    import tessel_yaml
    import yaml

    data_dir = Path(args.data)
    json_text = (data_dir / "services.json").read_text(encoding="utf-8")
    yaml_text = (data_dir / "services.yaml").read_text(encoding="utf-8")
    value = json.loads(json_text)
    doc = tessel_yaml.parse(yaml_text)
    dumper = getattr(yaml, "CSafeDumper", yaml.SafeDumper)

    cands = {
        "tessel_yaml.safe_dump": lambda: tessel_yaml.safe_dump(value),
        "YamlDocument.to_yaml": lambda: doc.to_yaml(),
        "json.dumps": lambda: json.dumps(value),
        f"yaml.dump({dumper.__name__})": lambda: yaml.dump(value, Dumper=dumper, sort_keys=False),
        "tessel_yaml.from_json": lambda: tessel_yaml.from_json(json_text),
        "json.loads + yaml.dump": lambda: yaml.dump(json.loads(json_text), Dumper=dumper, sort_keys=False),
    }
    slow = {f"yaml.dump({dumper.__name__})", "json.loads + yaml.dump"}
    times: dict[str, list[float]] = {k: [] for k in cands}
    for run in range(args.runs):
        for name, fn in cands.items():
            if name in slow and run > 0:
                continue  # seconds per call: one run is enough for a ratio
            t0 = time.perf_counter()
            fn()
            times[name].append(time.perf_counter() - t0)
    med = {k: statistics.median(v) for k, v in times.items()}
    print(f"data: {len(json_text) / 1e6:.1f} MB JSON, {len(yaml_text) / 1e6:.1f} MB YAML; median of {args.runs} runs")
    for name, t in med.items():
        print(f"  {name:32s} {t * 1e3:10.1f} ms")
    d = f"yaml.dump({dumper.__name__})"
    print("ratios")
    print(f"  {d} / safe_dump               {med[d] / med['tessel_yaml.safe_dump']:8.2f}x  (bar: >= 20x)")
    print(f"  safe_dump / json.dumps                {med['tessel_yaml.safe_dump'] / med['json.dumps']:8.2f}x  (bar: <= 2x)")
    print(f"  to_yaml / safe_dump                   {med['YamlDocument.to_yaml'] / med['tessel_yaml.safe_dump']:8.2f}x  (bar: <= 1x)")
    print(f"  (json.loads + yaml.dump) / from_json  {med['json.loads + yaml.dump'] / med['tessel_yaml.from_json']:8.2f}x  (bar: >= 20x)")


if __name__ == "__main__":
    main()
