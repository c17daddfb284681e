"""Generate the benchmark inputs: a ~10 MB Kubernetes-style YAML document (a
list of 20,000 service records) and the same data as JSON.

Writes bench/data/services.yaml and bench/data/services.json. The output is
deterministic (fixed seed). Values are chosen so that YAML 1.1 loaders (PyYAML)
and YAML 1.2 core loaders read the same data: floats always have a dot and no
exponent, and no plain string looks like a bool, number, null or date.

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
WORDS = (
    "handles requests for the internal api and forwards events to the queue "
    "with retries backoff and structured logs for every call"
).split()


def make_record(rng: random.Random, i: int) -> dict:
    team = TEAMS[i % len(TEAMS)]
    tier = rng.choice(TIERS)
    name = f"{team}-{tier}-{i:05d}"
    ports = [
        {"name": "http", "port": 8000 + i % 1000, "targetPort": 8080, "protocol": "TCP"},
    ]
    if rng.random() < 0.5:
        ports.append({"name": "metrics", "port": 9090, "targetPort": 9090, "protocol": "TCP"})
    return {
        "apiVersion": "apps/v1",
        "kind": "Deployment",
        "metadata": {
            "name": name,
            "namespace": rng.choice(["prod", "staging", "dev"]),
            "labels": {
                "app": name,
                "team": team,
                "tier": tier,
                "version": f"{rng.randint(1, 4)}.{rng.randint(0, 20)}.{rng.randint(0, 9)}",
            },
            "annotations": {
                "owner": f"{team}-oncall@example.com",
                "description": " ".join(rng.choice(WORDS) for _ in range(8)),
            },
        },
        "spec": {
            "replicas": rng.randint(1, 12),
            "paused": rng.random() < 0.1,
            "selector": {"matchLabels": {"app": name}},
            "template": {
                "containers": [
                    {
                        "name": "main",
                        "image": f"registry.local/{rng.choice(IMAGES)}:{rng.randint(1, 30)}.{rng.randint(0, 9)}",
                        "args": ["--port", str(8080), "--log-level", rng.choice(["info", "debug", "warn"])],
                        "resources": {
                            "cpu": round(rng.uniform(0.1, 4.0), 2),
                            "memoryMiB": rng.choice([128, 256, 512, 1024, 2048]),
                        },
                        "env": [
                            {"name": "REGION", "value": rng.choice(REGIONS)},
                            {"name": "CACHE_TTL_SECONDS", "value": str(rng.randint(10, 3600))},
                        ],
                    }
                ],
            },
            "ports": ports,
            "healthCheck": {
                "path": "/healthz",
                "intervalSeconds": rng.choice([5, 10, 30]),
                "successRatio": round(rng.uniform(0.5, 1.0), 3),
                "enabled": rng.random() < 0.9,
            },
            "tags": [tier, team, rng.choice(REGIONS)],
            "retryBudget": None if rng.random() < 0.3 else rng.randint(0, 5),
        },
    }


def q(s: str) -> str:
    """A double-quoted YAML scalar (the generator only emits printable ASCII)."""
    return json.dumps(s)


def record_to_yaml(r: dict, i: int, out: list[str]) -> None:
    """Append one record as a block sequence item, mixing plain, single- and
    double-quoted scalars, flow collections and comments."""
    m, s = r["metadata"], r["spec"]
    lab, ann = m["labels"], m["annotations"]
    c = s["template"]["containers"][0]
    hc = s["healthCheck"]
    w = out.append
    if i % 10 == 0:
        w(f"# --- services {i} to {i + 9} ---\n")
    w(f"- apiVersion: {r['apiVersion']}\n")
    w(f"  kind: {r['kind']}\n")
    w("  metadata:\n")
    w(f"    name: {m['name']}\n")
    w(f"    namespace: '{m['namespace']}'\n")
    w("    labels:\n")
    w(f"      app: {lab['app']}\n")
    w(f"      team: {lab['team']}\n")
    w(f"      tier: {lab['tier']}\n")
    w(f"      version: {q(lab['version'])}  # quoted so it stays a string\n")
    w("    annotations:\n")
    w(f"      owner: {ann['owner']}\n")
    w(f"      description: {q(ann['description'])}\n")
    w("  spec:\n")
    w(f"    replicas: {s['replicas']}\n")
    w(f"    paused: {'true' if s['paused'] else 'false'}\n")
    w(f"    selector: {{matchLabels: {{app: {s['selector']['matchLabels']['app']}}}}}\n")
    w("    template:\n")
    w("      containers:\n")
    w(f"        - name: {c['name']}\n")
    w(f"          image: {q(c['image'])}\n")
    w(f"          args: [{', '.join(q(a) for a in c['args'])}]\n")
    w("          resources:\n")
    w(f"            cpu: {c['resources']['cpu']!r}\n")
    w(f"            memoryMiB: {c['resources']['memoryMiB']}\n")
    w("          env:\n")
    for e in c["env"]:
        w(f"            - name: {e['name']}\n")
        w(f"              value: {q(e['value'])}\n")
    w("    ports:\n")
    for p in s["ports"]:
        w(f"      - name: {p['name']}\n")
        w(f"        port: {p['port']}\n")
        w(f"        targetPort: {p['targetPort']}\n")
        w(f"        protocol: {p['protocol']}\n")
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
    json_text = json.dumps(records, indent=1)

    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "services.yaml").write_text(yaml_text, encoding="utf-8")
    (args.out / "services.json").write_text(json_text, encoding="utf-8")
    for name, text in (("services.yaml", yaml_text), ("services.json", json_text)):
        print(f"wrote {args.out / name}: {len(text.encode()) / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
