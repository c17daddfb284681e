"""Generate the benchmark inputs: a ~10 MB Kubernetes-style YAML document (a
list of 20,000 service records) and the same data as JSON.

Writes bench/data/services.yaml and bench/data/services.json. The output is
deterministic (fixed seed). Values are chosen so that YAML 1.1 loaders (PyYAML)
and YAML 1.2 core loaders read the same data, whichever way they treat quoted
scalars: floats always have a dot and no exponent, and no string, quoted or
not, looks like a bool, number, null or date.

    python bench/gen_data.py [--records N] [--out DIR]
"""

from __future__ import annotations

import argparse
import json
import random
from pathlib import Path

TEAMS = ["payments", "search", "identity", "billing", "ingest", "reports", "edge", "ml"]
TIERS = ["frontend", "backend", "worker", "cache"]
REGIONS = ["eu-west-1", "eu-central-1", "us-east-1", "us-west-2", "ap-south-1"]
IMAGES = ["nginx", "envoy", "redis", "python", "golang", "node"]


def make_record(rng: random.Random, i: int) -> dict:
    team = TEAMS[i % len(TEAMS)]
    tier = rng.choice(TIERS)
    name = f"{team}-{tier}-{i:05d}"
    ports = [{"name": "http", "port": 8000 + i % 1000, "protocol": "TCP"}]
    if rng.random() < 0.5:
        ports.append({"name": "metrics", "port": 9090, "protocol": "TCP"})
    return {
        "name": name,
        "namespace": rng.choice(["prod", "staging", "dev"]),
        "labels": {
            "team": team,
            "tier": tier,
            "version": f"{rng.randint(1, 4)}.{rng.randint(0, 20)}.{rng.randint(0, 9)}",
        },
        "spec": {
            "replicas": rng.randint(1, 12),
            "paused": rng.random() < 0.1,
            "image": f"{rng.choice(IMAGES)}:{rng.randint(1, 30)}.{rng.randint(0, 9)}",
            "resources": {
                "cpu": round(rng.uniform(0.1, 4.0), 2),
                "memoryMiB": rng.choice([128, 256, 512, 1024, 2048]),
            },
            "env": {
                "REGION": rng.choice(REGIONS),
                "CACHE_TTL": f"{rng.randint(10, 3600)}s",
                "LOG_LEVEL": rng.choice(["info", "debug", "warn"]),
            },
            "ports": ports,
            "healthCheck": {
                "path": "/healthz",
                "intervalSeconds": rng.choice([5, 10, 30]),
                "successRatio": round(rng.uniform(0.5, 1.0), 3),
                "enabled": rng.random() < 0.9,
            },
            "tags": [tier, rng.choice(REGIONS)],
            "retryBudget": None if rng.random() < 0.3 else rng.randint(0, 5),
        },
    }


def q(s: str) -> str:
    """A double-quoted YAML scalar (the generator only emits printable ASCII)."""
    return json.dumps(s)


def record_to_yaml(r: dict, i: int, out: list[str]) -> None:
    """Append one record as a block sequence item, mixing plain, single- and
    double-quoted scalars, flow collections, comments and blank lines."""
    s = r["spec"]
    lab = r["labels"]
    res, env, hc = s["resources"], s["env"], s["healthCheck"]
    w = out.append
    if i % 10 == 0:
        w(f"# --- services {i} to {i + 9} ---\n")
    w(f"- name: {r['name']}\n")
    w(f"  namespace: '{r['namespace']}'\n")
    w(f"  labels: {{team: {lab['team']}, tier: {lab['tier']}, version: {q(lab['version'])}}}\n")
    w("  spec:\n")
    w(f"    replicas: {s['replicas']}  # desired pods\n")
    w(f"    paused: {'true' if s['paused'] else 'false'}\n")
    w(f"    image: {q(s['image'])}\n")
    w(f"    resources: {{cpu: {res['cpu']!r}, memoryMiB: {res['memoryMiB']}}}\n")
    w("    env:\n")
    w(f"      REGION: {env['REGION']}\n")
    w(f"      CACHE_TTL: '{env['CACHE_TTL']}'\n")
    w(f"      LOG_LEVEL: {q(env['LOG_LEVEL'])}\n")
    w("    ports:\n")
    for p in s["ports"]:
        w(f"      - {{name: {p['name']}, port: {p['port']}, protocol: {p['protocol']}}}\n")
    w("    healthCheck:\n")
    w(f"      path: {hc['path']}\n")
    w(f"      intervalSeconds: {hc['intervalSeconds']}\n")
    w(f"      successRatio: {hc['successRatio']!r}\n")
    w(f"      enabled: {'true' if hc['enabled'] else 'false'}\n")
    w(f"    tags: [{', '.join(s['tags'])}]\n")
    rb = s["retryBudget"]
    w(f"    retryBudget: {'null' if rb is None else rb}\n")
    if i % 7 == 0:
        w("\n")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--records", type=int, default=20_000)
    ap.add_argument("--out", type=Path, default=Path(__file__).resolve().parent / "data")
    args = ap.parse_args()

    rng = random.Random(20240601)
    records = [make_record(rng, i) for i in range(args.records)]

    parts = [f"# {args.records} generated service deployments (bench/gen_data.py)\n\n"]
    for i, r in enumerate(records):
        record_to_yaml(r, i, parts)
    yaml_text = "".join(parts)
    json_text = json.dumps(records)

    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "services.yaml").write_text(yaml_text, encoding="utf-8")
    (args.out / "services.json").write_text(json_text, encoding="utf-8")
    for name, text in (("services.yaml", yaml_text), ("services.json", json_text)):
        print(f"wrote {args.out / name}: {len(text.encode()) / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
