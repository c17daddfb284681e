"""A short tour of tessel_yaml: load a commented config, edit it (the lines
you did not touch stay byte for byte), then time loading a bigger document
against PyYAML's libyaml loader."""

from __future__ import annotations

import pprint
import time
from pathlib import Path

import tessel_yaml

HERE = Path(__file__).resolve().parent


def best_of(fn, text, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn(text)
        best = min(best, time.perf_counter() - t0)
    return best


def big_document(n=4000):
    parts = []
    for i in range(n):
        parts.append(
            f"- name: service-{i}  # record {i}\n"
            f"  port: {8000 + i % 1000}\n"
            f"  enabled: {'true' if i % 3 else 'false'}\n"
            f"  weight: {i % 97 / 10 + 0.5}\n"
            f"  owner: \"team-{i % 17}\"\n"
            f"  tags: [web, 'tier-{i % 3}']\n"
            f"  env:\n"
            f"    REGION: eu-west-{i % 3 + 1}\n"
            f"    LOG_LEVEL: info\n"
        )
    return "".join(parts)


def main():
    text = (HERE / "config.yaml").read_text(encoding="utf-8")

    doc = tessel_yaml.parse(text)
    print("== parse(config.yaml).to_dict()")
    pprint.pprint(doc.to_dict(), sort_dicts=False)
    print("source kept byte for byte:", doc.source() == text)

    data = tessel_yaml.safe_load(text)
    print("\n== safe_load(config.yaml)")
    print(f"server: {data['server']['host']}:{data['server']['port']}")
    print("features:", ", ".join(data["features"]))
    print("same values as parse():", data == doc.to_dict())

    print("\n== editing: change a value, add a key, delete an entry")
    doc["debug"] = True
    doc._set_path(["server", "port"], 9090)
    doc._append_path(["features"], "audit")
    doc._delete_path(["database", "pool_size"])
    edited = doc.source()
    print(edited, end="")
    import difflib
    changed = [l for l in difflib.unified_diff(text.splitlines(), edited.splitlines(), lineterm="", n=0)
               if l[:1] in "+-" and not l.startswith(("+++", "---"))]
    print(f"-- {len(changed)} changed lines; every other line, comment and blank line is as it was:")
    for line in changed:
        print("  ", line)
    assert tessel_yaml.parse(edited).to_dict() == doc.to_dict()

    big = big_document()
    print(f"\n== loading a generated {len(big) / 1e6:.1f} MB document (best of 3)")
    t_tessel = best_of(tessel_yaml.safe_load, big)
    print(f"tessel_yaml.safe_load:         {t_tessel * 1e3:8.1f} ms")
    try:
        import yaml
    except ImportError:
        print("PyYAML is not installed; skipping the comparison")
        return
    loader = getattr(yaml, "CSafeLoader", None)
    name = "CSafeLoader"
    if loader is None:
        loader, name = yaml.SafeLoader, "SafeLoader (no libyaml)"
    t_pyyaml = best_of(lambda s: yaml.load(s, Loader=loader), big)
    print(f"yaml.load(Loader={name}): {t_pyyaml * 1e3:8.1f} ms")
    print(f"tessel_yaml.safe_load is {t_pyyaml / t_tessel:.1f}x as fast as PyYAML {name}")


if __name__ == "__main__":
    main()
