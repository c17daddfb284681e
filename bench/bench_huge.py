"""Stream a YAML file larger than 2 GiB through YAML().load_stream_file, then
parse and edit a text larger than 2 GiB in memory.

Streaming: writes a long block sequence of small mappings into a temporary
directory, walks every event of the lazy stream, and reports the event count,
the line of the last event (it must exceed 2**31 / 30, i.e. positions past the
2 GiB mark did not wrap), the wall time and the peak resident size. The file
is deleted afterwards. parse_stream is deliberately not used: it would collect
every event of the file in memory.

Parsing (skipped with --no-parse; needs about three times the text in memory):
a mapping whose one long plain scalar pushes the last entries past the 2 GiB
mark is parsed, read back, edited after the mark and written out with source().
The edit must be spliced at the right offset: the new text is the old one with
exactly the edited line changed.

Usage: python bench/bench_huge.py [--gib 2.1] [--dir DIR] [--no-parse]
"""

import argparse
import os
import resource
import shutil
import sys
import tempfile
import time

import tessel_yaml as ty

# bytes per item: every item is one line "- {id: 0000000001, v: abcdef}\n"
ITEM_BYTES = 30


def peak_rss_mb():
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    scale = 1 if sys.platform == "darwin" else 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * scale / 2**20


def write_file(path, target_bytes):
    block_items = 1 << 15
    written = items = 0
    with open(path, "w", encoding="ascii", buffering=1 << 20) as f:
        while written < target_bytes:
            lines = []
            for i in range(items, items + block_items):
                line = "- {id: %010d, v: abcdef}\n" % (i % 10**10)
                lines.append(line)
            chunk = "".join(lines)
            assert len(chunk) == ITEM_BYTES * block_items
            f.write(chunk)
            written += len(chunk)
            items += block_items
    return written, items


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--gib", type=float, default=2.1, help="file size in GiB (default 2.1)")
    parser.add_argument("--dir", default=None, help="directory for the temporary file")
    parser.add_argument("--no-parse", action="store_true", help="only the streaming part")
    args = parser.parse_args()
    status = stream_part(args)
    if not args.no_parse:
        status |= parse_part(args)
    return status


def parse_part(args):
    filler = int(args.gib * 2**30)
    t0 = time.perf_counter()
    text = "head: 1\nfiller: " + "x" * filler + "\nlast:\n  a: 1\n  b: [x, y]\n"
    t1 = time.perf_counter()
    doc = ty.parse(text)
    t2 = time.perf_counter()
    reads = doc.get("last.a") == 1 and doc.get("last.b") == ["x", "y"] and doc.get("head") == 1
    doc._set_path(["last", "a"], 2)
    doc["head"] = 3
    t3 = time.perf_counter()
    out = doc.source()
    t4 = time.perf_counter()
    expected_tail = "\nlast:\n  a: 2\n  b: [x, y]\n"
    spliced = (len(out) == len(text) and out.startswith("head: 3\nfiller: xxx")
               and out.endswith(expected_tail) and out[8:-len(expected_tail)] == text[8:-len(expected_tail)])
    print(f"parse: text of {len(text):,} characters ({len(text) / 2**30:.2f} GiB) built in {t1 - t0:.1f} s")
    print(f"parse time: {t2 - t1:.1f} s; values past the 2 GiB mark read back: {reads}")
    print(f"two edits: {t3 - t2:.2f} s; source(): {t4 - t3:.1f} s; spliced at the right offsets: {spliced}")
    print(f"peak RSS: {peak_rss_mb():.1f} MiB")
    ok = reads and spliced
    print("OK" if ok else "FAILED")
    return 0 if ok else 1


def stream_part(args):
    if not hasattr(ty.YAML, "load_stream_file"):
        print("YAML.load_stream_file is not available in this build; nothing to do")
        return 0
    target = int(args.gib * 2**30)
    tmpdir = tempfile.mkdtemp(prefix="tessel_huge_", dir=args.dir)
    try:
        free = shutil.disk_usage(tmpdir).free
        if free < target + 2**30:
            print(f"not enough disk space in {tmpdir}: {free / 2**30:.1f} GiB free, "
                  f"{target / 2**30:.1f} GiB + 1 GiB margin needed; skipping")
            return 0
        path = os.path.join(tmpdir, "huge.yaml")
        t0 = time.perf_counter()
        size, items = write_file(path, target)
        t1 = time.perf_counter()
        print(f"wrote {size:,} bytes ({size / 2**30:.2f} GiB), {items:,} items in {t1 - t0:.1f} s")

        events = 0
        last = None
        for event in ty.YAML().load_stream_file(path):
            events += 1
            last = event
        t2 = time.perf_counter()

        expected_events = 2 + 2 + 2 + items * 6  # stream, document, sequence + per item
        threshold = 2**31 / ITEM_BYTES
        print(f"events: {events:,} (expected {expected_events:,})")
        print(f"last event: {last}")
        print(f"last line {last['line']:,} > 2**31/{ITEM_BYTES} = {threshold:,.0f}: "
              f"{last['line'] > threshold}")
        print(f"stream time: {t2 - t1:.1f} s ({size / 2**20 / (t2 - t1):.1f} MiB/s)")
        print(f"peak RSS: {peak_rss_mb():.1f} MiB")
        ok = events == expected_events and last["type"] == "stream_end" and last["line"] > threshold
        print("OK" if ok else "FAILED")
        return 0 if ok else 1
    finally:
        shutil.rmtree(tmpdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
