"""Round-trip editing benchmark: 1,000 edits spread over the ~10 MB document
and one flush, measured against one `parse` of the same text, with
ruamel.yaml's round-trip load, the same edits and dump beside it.

    python bench/bench_edit.py [--runs 3] [--ruamel-runs 1] [--data bench/data] [--edits 1000] [--no-ruamel]

The document is bench/data/services.yaml (a list of 20,000 service records in
the canonical block layout, with comments, blank lines, quoted scalars and
flow collections); bench/gen_data.py is run first when it is missing.

Edits go to evenly spaced records, one edit per record, cycling through:
replacing a nested scalar (`_set_path([i, "spec", "replicas"], ...)`),
replacing the first pair of an item (`[i, "name"]`), adding a key to a nested
mapping, deleting a pair, appending to and inserting into a block sequence of
flow mappings, and renaming a key. The timed part is the edits plus one
`source()`, in a fresh document each run (the `parse` before is not timed).
Times are medians over --runs runs (--ruamel-runs for ruamel.yaml, whose
load of this document takes minutes). The bar is edits + source() under 10%
of one `parse`.

Checks (untimed): the flushed text re-parses to the edited `to_dict()`, and
it was spliced rather than re-emitted (every blank line of the input is still
there: the emitter writes none). Then the cost of one edit once splicing is
off (after the flush, edits change only the tree until the next flush
re-emits it), and of one edit in every record followed by source() (the
splice state must grow with the edits, not with their square).
"""

from __future__ import annotations

import argparse
import gc
import io
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
YAML_FILE = "services.yaml"
BAR = 0.10


def load_text(data_dir: Path) -> str:
    path = data_dir / YAML_FILE
    if not path.is_file():
        print(f"{path} not found: running gen_data.py")
        subprocess.run([sys.executable, str(HERE / "gen_data.py"), "--out", str(data_dir)], check=True)
    return path.read_text(encoding="utf-8")


# -------------------------------------------------------------------- edits
# Each edit is (op, path, extra...) in the document's own path terms; the
# tessel and ruamel runners below apply the same list.

PORT = {"name": "admin", "port": 7000, "protocol": "TCP"}


def plan_edits(count: int, records: int) -> list[tuple]:
    step = max(1, records // count)
    edits = []
    for k in range(count):
        i = (k * step) % records
        kind = k % 7
        if kind == 0:
            edits.append(("set", [i, "spec", "replicas"], k % 13 + 1))
        elif kind == 1:
            edits.append(("set", [i, "name"], f"renamed-{i:05d}"))
        elif kind == 2:
            edits.append(("set", [i, "spec", "env", "FEATURE_FLAG"], "on"))
        elif kind == 3:
            edits.append(("delete", [i, "spec", "retryBudget"]))
        elif kind == 4:
            edits.append(("append", [i, "spec", "ports"], dict(PORT)))
        elif kind == 5:
            edits.append(("insert", [i, "spec", "ports"], 0, dict(PORT)))
        else:
            edits.append(("rename", [i, "spec", "paused"], "suspended"))
    return edits


def apply_tessel(doc, edits) -> None:
    for e in edits:
        op = e[0]
        if op == "set":
            doc._set_path(e[1], e[2])
        elif op == "delete":
            doc._delete_path(e[1])
        elif op == "append":
            doc._append_path(e[1], e[2])
        elif op == "insert":
            doc._insert_path(e[1], e[2], e[3])
        else:
            doc._rename_path(e[1], e[2])


def apply_ruamel(data, edits) -> None:
    for e in edits:
        op, path = e[0], e[1]
        parent = data
        for seg in path[:-1]:
            parent = parent[seg]
        last = path[-1]
        if op == "set":
            parent[last] = e[2]
        elif op == "delete":
            del parent[last]
        elif op == "append":
            parent[last].append(e[2])
        elif op == "insert":
            parent[last].insert(e[2], e[3])
        else:  # rename in place: same position, same value
            pos = list(parent.keys()).index(last)
            parent.insert(pos, e[2], parent.pop(last))


# ------------------------------------------------------------------- timing
def timed(fn):
    gc.collect()
    t0 = time.perf_counter()
    result = fn()
    return time.perf_counter() - t0, result


def bench_tessel(text: str, edits, runs: int):
    """Median times of parse and of the edits + source(), the latter split into
    the first edit (which also sets up splicing for the document), the other
    edits and the flush."""
    import tessel_yaml

    parse_times, parts = [], []
    out = doc = None
    for _ in range(runs):
        t, doc = timed(lambda: tessel_yaml.parse(text))
        parse_times.append(t)
        gc.collect()
        t0 = time.perf_counter()
        apply_tessel(doc, edits[:1])
        t1 = time.perf_counter()
        apply_tessel(doc, edits[1:])
        t2 = time.perf_counter()
        out = doc.source()
        t3 = time.perf_counter()
        parts.append((t3 - t0, t1 - t0, t2 - t1, t3 - t2))
    # checks, untimed
    ok = tessel_yaml.parse(out).to_dict() == doc.to_dict()
    spliced = out.count("\n\n") == text.count("\n\n") and out.startswith(text.split("\n", 1)[0])
    # after a flush the document is no longer spliced: what an edit costs then
    late = [("set", [i, "spec", "replicas"], 2) for i in range(1, len(edits) * 20, 997)][:20]
    t, _ = timed(lambda: apply_tessel(doc, late))
    median_parts = sorted(parts)[len(parts) // 2]  # the run with the median total
    # one edit in every record: splicing cost must grow with the edits, not their square
    every = plan_edits(records_of(text), records_of(text))
    fresh = tessel_yaml.parse(text)
    t_every, _ = timed(lambda: (apply_tessel(fresh, every), fresh.source()))
    return statistics.median(parse_times), median_parts, ok, spliced, t / len(late), (len(every), t_every)


def records_of(text: str) -> int:
    import tessel_yaml

    return len(tessel_yaml.parse(text))


def bench_ruamel(text: str, edits, runs: int):
    try:
        from ruamel.yaml import YAML
    except ImportError:
        return None
    load_times, edit_times = [], []
    for _ in range(runs):
        yaml = YAML(typ="rt")
        t, data = timed(lambda: yaml.load(text))
        load_times.append(t)

        def edit_and_dump(d=data):
            apply_ruamel(d, edits)
            buf = io.StringIO()
            yaml.dump(d, buf)
            return buf.getvalue()

        t, _ = timed(edit_and_dump)
        edit_times.append(t)
        del data
    return statistics.median(load_times), statistics.median(edit_times)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=3, help="timed runs (median is shown)")
    ap.add_argument("--data", type=Path, default=HERE / "data", help="directory written by gen_data.py")
    ap.add_argument("--edits", type=int, default=1000, help="number of edits")
    ap.add_argument("--ruamel-runs", type=int, default=1, help="timed runs of ruamel.yaml")
    ap.add_argument("--no-ruamel", action="store_true", help="skip ruamel.yaml (slow: minutes per run)")
    args = ap.parse_args()

    text = load_text(args.data)
    import tessel_yaml

    records = len(tessel_yaml.parse(text))
    edits = plan_edits(args.edits, records)
    size = len(text.encode("utf-8"))
    print(f"Python {sys.version.split()[0]}; {YAML_FILE} {size / 1e6:.1f} MB, {records} records; "
          f"{len(edits)} edits; median of {args.runs} runs")

    parse_t, (edit_t, first_t, rest_t, flush_t), ok, spliced, unspliced_t, (n_every, every_t) = bench_tessel(
        text, edits, args.runs)
    frac = edit_t / parse_t
    n = len(edits)
    print("\ntessel_yaml")
    row("parse", f"{parse_t * 1e3:9.1f} ms")
    row(f"{n} edits + source()", f"{edit_t * 1e3:9.1f} ms")
    row("  first edit (sets up splicing)", f"{first_t * 1e3:9.1f} ms  {first_t / parse_t:6.1%} of parse")
    row(f"  other {n - 1} edits", f"{rest_t * 1e3:9.1f} ms  {rest_t / parse_t:6.1%} of parse")
    row("  source()", f"{flush_t * 1e3:9.1f} ms  {flush_t / parse_t:6.1%} of parse")
    row("(edits + source()) / parse", f"{frac:9.1%}     bar: under {BAR:.0%}: {'met' if frac < BAR else 'NOT MET'}")
    row("text re-parses to edited to_dict()", "yes" if ok else "NO (bug)")
    row("edits spliced (layout kept)", "yes" if spliced else "NO: whole document re-emitted")
    row("one edit once splicing is off (after flush)", f"{unspliced_t * 1e3:9.2f} ms  {unspliced_t / parse_t:6.1%} of parse")
    row(f"{n_every} edits (one per record) + source()", f"{every_t * 1e3:9.1f} ms  {every_t / parse_t:6.1%} of parse")

    if args.no_ruamel:
        return
    r = bench_ruamel(text, edits, args.ruamel_runs)
    if r is None:
        print("\nruamel.yaml is not installed (pip install ruamel.yaml); its rows are skipped")
        return
    load_r, edit_r = r
    print("\nruamel.yaml (round-trip)")
    row("load", f"{load_r * 1e3:9.1f} ms")
    row(f"{n} edits + dump", f"{edit_r * 1e3:9.1f} ms")
    row("(edits + dump) / load", f"{edit_r / load_r:9.1%}")
    print("\nratios")
    row("ruamel load / tessel parse", f"{load_r / parse_t:9.1f}x")
    row("ruamel edits+dump / tessel edits+source()", f"{edit_r / edit_t:9.1f}x")
    row("ruamel whole job / tessel whole job", f"{(load_r + edit_r) / (parse_t + edit_t):9.1f}x   (load/parse + edits + text)")


def row(label: str, value: str) -> None:
    print(f"  {label:<42} {value}")


if __name__ == "__main__":
    main()
