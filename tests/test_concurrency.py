"""Several threads on shared objects: one document read at once, tree readers
mixed with the exclusive text readers, and the tag registry changing while
documents load. Every call either gives the right result or fails with the
borrow error; nothing else may happen.

Each test does a fixed amount of work per thread; the threads start together
at a barrier. On a free-threaded build (Py_GIL_DISABLED) the calls really
overlap; on a lock-based build the switch interval is lowered so that threads
interleave often, and the loaders' released lock still lets them overlap.
"""

from collections import Counter

import pytest

import tessel_yaml as ty
from conftest import run_together

pytestmark = pytest.mark.usefixtures("frequent_switches")

THREADS = 4
ROUNDS = 300

# shared borrow refused because an exclusive holder runs / exclusive borrow refused
READ_REFUSED = "Already mutably borrowed"
WRITE_REFUSED = "Already borrowed"

CONFIG = """\
# service settings
server:
  host: "0.0.0.0"   # listen everywhere
  port: 8080
  tls: false
limits: {requests: 100, burst: 2.5}
features:
  - search
  - 'export'
base: &b {retries: 3}
job:
  <<: *b
  name: nightly
"""
EXPECTED = {
    "server": {"host": "0.0.0.0", "port": 8080, "tls": False},
    "limits": {"requests": 100, "burst": 2.5},
    "features": ["search", "export"],
    "base": {"retries": 3},
    "job": {"retries": 3, "name": "nightly"},
}
# a larger document, so that the calls of different threads overlap in time
BIG = CONFIG + "".join(f"k{i}: [{i}, 's{i}', {{n: {i}}}]\n" for i in range(300))
BIG_EXPECTED = dict(EXPECTED, **{f"k{i}": [i, f"s{i}", {"n": i}] for i in range(300)})


def tree_reads(doc, expected=EXPECTED):
    """(call, expected result) pairs for the shared-borrow readers."""
    return [
        (doc.to_dict, expected),
        (lambda: doc.get("server.port"), 8080),
        (lambda: doc.get("$.features[-1]"), "export"),
        (lambda: doc.get("job"), EXPECTED["job"]),
        (lambda: doc["limits"], EXPECTED["limits"]),
        (lambda: len(doc), len(expected)),
        (lambda: list(doc), list(expected)),
        (lambda: "server" in doc, True),
        (doc.root_type, "mapping"),
        (doc.version, "1.2"),
    ]


REFUSED = object()


def attempt(call, refused_text, outcomes):
    """Run call and return its result, or REFUSED when the borrow was refused,
    which must be a RuntimeError with exactly refused_text. Counts both."""
    try:
        result = call()
    except RuntimeError as exc:
        assert type(exc) is RuntimeError, repr(exc)
        assert exc.args == (refused_text,), repr(exc)
        outcomes["refused"] += 1
        return REFUSED
    outcomes["ok"] += 1
    return result


# --- readers only -----------------------------------------------------------------

def test_many_readers_of_one_document():
    doc = ty.parse(BIG)
    reads = tree_reads(doc, BIG_EXPECTED)

    def reader():
        for i in range(ROUNDS):
            call, expected = reads[i % len(reads)]
            assert call() == expected

    run_together(*[reader] * THREADS)
    assert doc.to_dict() == BIG_EXPECTED
    assert doc.source() == BIG


def test_readers_of_one_sequence_document():
    doc = ty.parse("- a\n- {b: 1}\n- [2, 3]\n")

    def reader():
        for _ in range(ROUNDS):
            assert doc[1] == {"b": 1}
            assert list(doc) == ["a", {"b": 1}, [2, 3]]
            assert len(doc) == 3
            assert doc.get("[2][-1]") == 3

    run_together(*[reader] * THREADS)


def test_validate_alongside_other_readers():
    pytest.importorskip("jsonschema")
    doc = ty.parse(CONFIG)
    schema = {"type": "object", "required": ["server", "job"]}
    reads = tree_reads(doc)

    def validator():
        for _ in range(ROUNDS // 10):
            assert doc.validate(schema) is None

    def reader():
        for i in range(ROUNDS):
            call, expected = reads[i % len(reads)]
            assert call() == expected

    run_together(validator, validator, reader, reader)


# --- tree readers mixed with exclusive text readers ----------------------------------

def test_tree_readers_and_text_readers_mixed():
    doc = ty.parse(BIG)
    reads = tree_reads(doc, BIG_EXPECTED)
    read_outcomes = [Counter() for _ in range(THREADS)]
    text_outcomes = [Counter() for _ in range(THREADS)]

    def reader(outcomes):
        def work():
            for i in range(ROUNDS):
                call, expected = reads[i % len(reads)]
                result = attempt(call, READ_REFUSED, outcomes)
                assert result is REFUSED or result == expected
        return work

    def text_reader(outcomes):
        def work():
            for i in range(ROUNDS // 3):
                if i % 3 == 2:
                    # reparse loads the same text again: the tree stays equal
                    assert attempt(doc.reparse, WRITE_REFUSED, outcomes) in (REFUSED, None)
                else:
                    text = attempt(doc.source, WRITE_REFUSED, outcomes)
                    assert text is REFUSED or text == BIG
        return work

    half = THREADS // 2
    run_together(
        *[reader(read_outcomes[k]) for k in range(half)],
        *[text_reader(text_outcomes[k]) for k in range(half)],
    )
    # every call was accounted for as a success or a refusal
    assert sum(c["ok"] + c["refused"] for c in read_outcomes[:half]) == half * ROUNDS
    assert sum(c["ok"] + c["refused"] for c in text_outcomes[:half]) == half * (ROUNDS // 3)
    # and the document came through unharmed
    assert doc.to_dict() == BIG_EXPECTED
    assert doc.source() == BIG
    assert doc.reparse() is None


def test_text_readers_exclude_each_other():
    doc = ty.parse(CONFIG)
    outcomes = [Counter() for _ in range(THREADS)]

    def worker(counter):
        def work():
            for i in range(ROUNDS // 3):
                if i % 2:
                    assert attempt(doc.reparse, WRITE_REFUSED, counter) in (REFUSED, None)
                else:
                    text = attempt(doc.source, WRITE_REFUSED, counter)
                    assert text is REFUSED or text == CONFIG
        return work

    run_together(*[worker(c) for c in outcomes])
    assert sum(c["ok"] + c["refused"] for c in outcomes) == THREADS * (ROUNDS // 3)
    assert doc.to_dict() == EXPECTED


def test_schema_switching_reparse_with_readers():
    # the tree is replaced under the readers' feet, but never mid-read: a reader
    # sees the value under one schema or the other, whole
    doc = ty.parse("n: 0x10\nitems: [0x1, 0x2]\n")
    under_core = {"n": 16, "items": [1, 2]}
    under_json = {"n": "0x10", "items": ["0x1", "0x2"]}
    outcomes = [Counter() for _ in range(3)]  # one per reader: Counter updates are not atomic

    def switcher():
        for i in range(ROUNDS // 3):
            schema = "json" if i % 2 == 0 else "core"
            assert attempt(lambda: doc.reparse(schema=schema), WRITE_REFUSED, Counter()) in (REFUSED, None)

    def reader(counter):
        def work():
            for _ in range(ROUNDS):
                value = attempt(doc.to_dict, READ_REFUSED, counter)
                assert value is REFUSED or value in (under_core, under_json)
                items = attempt(lambda: doc["items"], READ_REFUSED, counter)
                assert items is REFUSED or items in (under_core["items"], under_json["items"])
        return work

    run_together(switcher, *[reader(c) for c in outcomes])
    assert sum(c["ok"] + c["refused"] for c in outcomes) == 3 * ROUNDS * 2


@pytest.mark.skipif(not hasattr(ty.YamlDocument, "_set_path"), reason="document editing not built yet")
def test_edits_against_readers_count_exactly():
    doc = ty.parse("count: 0\nname: x\n")
    write_outcomes = [Counter() for _ in range(2)]

    def writer(counter, base):
        def work():
            for i in range(ROUNDS // 3):
                attempt(lambda: doc.__setitem__("count", base + i), WRITE_REFUSED, counter)
        return work

    def reader():
        counter = Counter()
        for _ in range(ROUNDS):
            value = attempt(lambda: doc["count"], READ_REFUSED, counter)
            assert value is REFUSED or isinstance(value, int)
            assert attempt(lambda: doc.get("name"), READ_REFUSED, counter) in (REFUSED, "x")

    run_together(writer(write_outcomes[0], 0), writer(write_outcomes[1], 1000), reader, reader)
    assert doc._revision() == sum(c["ok"] for c in write_outcomes)
    assert doc["name"] == "x"
    assert ty.safe_load(doc.source()) == doc.to_dict()


# --- the tag registry while documents load -------------------------------------------

TAGGED = "a: !env x\nb: [!env y, plain]\nc: !other z\n"


def mark(text):
    return "H:" + text


def decline(text):
    raise ty.YamlTagSkip()


@pytest.fixture
def clean_registry():
    ty.clear_tag_handlers()
    yield
    ty.clear_tag_handlers()


def check_tagged_load(data):
    """Every tagged scalar either went through `mark` or stayed as loaded."""
    assert set(data) == {"a", "b", "c"}
    assert data["a"] in ("x", "H:x")
    assert data["b"][0] in ("y", "H:y") and data["b"][1] == "plain"
    assert data["c"] in ("z", "H:z")


def test_registry_changes_while_loading(clean_registry):
    seen = [Counter(), Counter()]  # one per loader

    def churner(k):
        def work():
            for i in range(ROUNDS):
                step = (i + k) % 5
                if step == 0:
                    ty.register_tag("!env", mark, priority=i)
                elif step == 1:
                    ty.register_tag("!env", decline, priority=0)
                elif step == 2:
                    ty.register_tag("!other", mark)
                elif step == 3:
                    ty.remove_tag("!env")
                else:
                    ty.clear_tag_handlers()
        return work

    def loader(k):
        def work():
            for i in range(ROUNDS):
                if (i + k) % 2:
                    data = ty.parse(TAGGED).to_dict()
                else:
                    data = ty.safe_load(TAGGED)
                check_tagged_load(data)
                seen[k][data["a"]] += 1
        return work

    run_together(churner(0), churner(2), loader(0), loader(1))
    assert sum(sum(c.values()) for c in seen) == 2 * ROUNDS

    # the registry still works normally afterwards
    ty.clear_tag_handlers()
    ty.register_tag("!env", mark)
    assert ty.safe_load(TAGGED)["a"] == "H:x"


def test_handlers_that_change_the_registry_from_several_threads(clean_registry):
    # a handler that itself registers and removes handlers must not deadlock or
    # corrupt the registry when loads on several threads run it at once
    def meddling(text):
        ty.register_tag("!other", mark)
        ty.remove_tag("!other")
        return mark(text)

    ty.register_tag("!env", meddling)

    def loader():
        for _ in range(ROUNDS // 2):
            data = ty.safe_load(TAGGED)
            assert data["a"] == "H:x" and data["b"][0] == "H:y"
            assert data["c"] in ("z", "H:z")

    run_together(*[loader] * THREADS)


def test_shared_yaml_instance():
    y = ty.YAML(schema="json", allow_duplicate_keys=True)

    def worker():
        for i in range(ROUNDS // 2):
            if i % 3 == 0:
                assert y.safe_load("a: 0x10\na: 1") == {"a": 1}
            elif i % 3 == 1:
                assert y.parse(CONFIG)["job"] == EXPECTED["job"]
            else:
                with pytest.raises(ty.YamlParseError):
                    y.parse("a: [1")

    run_together(*[worker] * THREADS)

