"""Stress under real parallelism: many threads released together at a barrier,
each doing a fixed number of rounds.

On a free-threaded build (Py_GIL_DISABLED) the calls truly overlap and the
module must keep the GIL off; on a lock-based build the switch interval is
lowered so that threads still interleave often. Three situations:

- independent work (parse, dump, convert, stream, validate) on separate
  inputs gives exactly what one thread computed beforehand;
- one shared document under readers, editors and transactions: the only
  failures are the two borrow refusals, and the final state accounts for
  every edit that succeeded;
- the language and the tag registry changing while loads run and fail:
  every message is one whole text of one language.
"""

import sys
import threading
import types
from collections import Counter

import pytest

import tessel_yaml as ty
from conftest import FREE_THREADED, run_together

pytestmark = pytest.mark.usefixtures("frequent_switches")

BORROW_MESSAGES = {"Already borrowed", "Already mutably borrowed"}
LANGUAGES = ["en", "zh-CN", "ja-JP", "ko-KR"]


def refused(exc):
    """True for the borrow refusal; any other exception is re-raised."""
    if type(exc) is RuntimeError and exc.args and exc.args[0] in BORROW_MESSAGES and len(exc.args) == 1:
        return True
    raise exc


@pytest.mark.skipif(not FREE_THREADED, reason="needs a free-threaded (Py_GIL_DISABLED) build")
def test_gil_stays_off():
    assert sys._is_gil_enabled() is False


# --- independent work on separate inputs ---------------------------------------------------

def make_inputs(n):
    texts = []
    for t in range(n):
        rows = "".join(
            f"  - {{id: {t * 100 + i}, name: 'n{i}', tags: [a{i}, b{i}], ratio: {i}.5}}\n"
            for i in range(40)
        )
        texts.append(
            f"# input {t}\nowner: &o {{name: thread{t}, level: {t}}}\n"
            f"copy: *o\nnote: |\n  line one {t}\n  line two\nrows:\n{rows}"
        )
    return texts


def outcome(call):
    """What a call gave: ("ok", value) or (exception type, message)."""
    try:
        return ("ok", call())
    except Exception as exc:  # compared against the single-threaded outcome
        return (type(exc), str(exc))


@pytest.fixture
def jsonschema_available(monkeypatch):
    """The real package when installed; otherwise a minimal stand-in whose
    validate checks only "required" keys."""
    try:
        import jsonschema  # noqa: F401
    except ImportError:
        module = types.ModuleType("jsonschema")

        class ValidationError(Exception):
            def __init__(self, message):
                super().__init__(message)
                self.message = message

        def validate(instance, schema):
            for key in schema.get("required", []):
                if key not in instance:
                    raise ValidationError(f"{key!r} is a required property")

        module.validate = validate
        module.ValidationError = ValidationError
        monkeypatch.setitem(sys.modules, "jsonschema", module)


SCHEMA_OK = {"type": "object", "required": ["owner", "rows"]}
SCHEMA_BAD = {"type": "object", "required": ["missing"]}


def independent_tasks(text):
    """The operations each thread repeats on its own input."""
    return [
        lambda: ty.safe_load(text),
        lambda: ty.parse(text).to_dict(),
        lambda: ty.parse(text).source(),
        lambda: ty.safe_dump(ty.safe_load(text)),
        lambda: ty.safe_load(ty.safe_dump(ty.safe_load(text))),
        lambda: ty.parse(text).to_yaml(),
        lambda: list(ty.parse_stream(text)),
        lambda: ty.parse(text).validate(SCHEMA_OK),
        lambda: ty.parse(text).validate(SCHEMA_BAD),
        lambda: ty.safe_load(text + "owner: again\n"),  # a failure, equal every time too
    ]


def test_independent_work_matches_single_threaded(jsonschema_available):
    threads, rounds = 4, 150
    texts = make_inputs(threads)
    expected = [[outcome(task) for task in independent_tasks(text)] for text in texts]
    assert expected[0][0][0] == "ok" and expected[0][8][0] is ty.YamlValidateError
    assert expected[0][9][0] is ty.YamlDuplicateKeyError
    assert expected[0] != expected[1]

    def worker(index):
        def work():
            tasks = independent_tasks(texts[index])
            for r in range(rounds):
                # each thread walks the tasks from a different starting point
                for k in range(len(tasks)):
                    j = (k + r + index) % len(tasks)
                    assert outcome(tasks[j]) == expected[index][j], (index, j)
        return work

    run_together(*[worker(i) for i in range(threads)])


# --- one shared document: readers, editors, transactions -----------------------------------

class Gate:
    """Editors pass shared, a transaction passes alone: an edit made while a
    transaction is open would be undone by its rollback, which would make the
    count of surviving edits depend on timing. Readers never use the gate, so
    the borrow flag still sees every kind of overlap."""

    def __init__(self):
        self.cond = threading.Condition()
        self.editors = 0
        self.closed = False

    def edit(self, call):
        with self.cond:
            while self.closed:
                self.cond.wait()
            self.editors += 1
        try:
            return call()
        finally:
            with self.cond:
                self.editors -= 1
                self.cond.notify_all()

    def __enter__(self):
        with self.cond:
            while self.closed or self.editors:
                self.cond.wait()
            self.closed = True

    def __exit__(self, *exc):
        with self.cond:
            self.closed = False
            self.cond.notify_all()


class Rollback(Exception):
    pass


def until_granted(call):
    """Repeat a call that only the borrow flag can refuse until it runs."""
    while True:
        try:
            return call()
        except RuntimeError as exc:
            refused(exc)


SHARED = "# shared\nname: base\ncount: 0\nitems: [start]\ntxlog: []\nnested: {x: 1}\n"


def test_shared_document_readers_editors_transactions():
    rounds = 1500
    doc = ty.parse(SHARED)
    gate = Gate()
    stats = Counter()
    stats_lock = threading.Lock()

    def bump(key, n=1):
        # Counter updates are read-modify-write: unguarded, threads lose counts.
        with stats_lock:
            stats[key] += n

    appended = {0: [], 1: []}
    last_set = {}
    committed = []

    def editor(tid):
        def work():
            for i in range(rounds):
                value = tid * 100_000 + i
                for op, call in (
                    ("set", lambda: doc.__setitem__(f"e{tid}", value)),
                    ("append", lambda: doc._append_path(["items"], value)),
                ):
                    try:
                        gate.edit(call)
                    except RuntimeError as exc:
                        refused(exc)
                        bump("edit refused", 1)
                        continue
                    bump("edits", 1)
                    if op == "append":
                        appended[tid].append(value)
                    else:
                        last_set[tid] = value
        return work

    def transactor():
        for i in range(rounds // 2):
            with gate:
                # `with doc:` runs __enter__ and __exit__ once; either may lose
                # the borrow race to a reader, so they are driven by hand here
                # and repeated until granted (a lost __exit__ would leave the
                # snapshot on the stack and skip the rollback).
                until_granted(doc.__enter__)
                done = []
                for op, call in (
                    ("set", lambda: doc.__setitem__("count", i)),
                    ("append", lambda: doc._append_path(["txlog"], i)),
                    ("set path", lambda: doc._set_path(["nested", "x"], i)),
                ):
                    try:
                        call()
                        done.append(op)
                    except RuntimeError as exc:
                        refused(exc)
                roll_back = i % 3 == 0
                try:
                    if roll_back:
                        raise Rollback()
                except Rollback as exc:
                    until_granted(lambda: doc.__exit__(Rollback, exc, exc.__traceback__))
                    bump("rolled back", 1)
                else:
                    until_granted(lambda: doc.__exit__(None, None, None))
                    bump("edits", len(done))
                    committed.append((i, done))

    def reader(tid):
        def work():
            reads = [
                ("dict", doc.to_dict),
                ("items", lambda: doc.get("items")),
                ("len", lambda: len(doc)),
                ("keys", lambda: list(doc)),
                ("source", doc.source),
                ("nested", lambda: doc["nested"]),
                ("revision", doc._revision),
            ]
            for i in range(rounds * 2):
                kind, call = reads[(i + tid) % len(reads)]
                try:
                    result = call()
                except RuntimeError as exc:
                    refused(exc)
                    bump("read refused", 1)
                    continue
                bump("reads", 1)
                if kind == "source":  # a whole, loadable text
                    result = ty.parse(result).to_dict()
                if kind in ("source", "dict"):
                    assert result["name"] == "base" and result["items"][0] == "start"
                    assert all(isinstance(v, int) for v in result["items"][1:] + result["txlog"])
                    assert isinstance(result["nested"]["x"], int)
                elif kind == "items":
                    assert result[0] == "start"
                elif kind == "keys":
                    assert result[:5] == ["name", "count", "items", "txlog", "nested"]
                    assert set(result[5:]) <= {"e0", "e1"}
                elif kind == "len":
                    assert 5 <= result <= 7
                elif kind == "nested":
                    assert list(result) == ["x"]
                else:
                    assert isinstance(result, int) and result >= 0

        return work

    run_together(editor(0), editor(1), transactor, reader(0), reader(1))

    assert stats["reads"] and stats["edits"]
    assert doc._revision() == stats["edits"]
    final = doc.to_dict()
    assert ty.parse(doc.source()).to_dict() == final
    # each editor's appends are in the list, in its own order, and nothing else is
    items = final["items"]
    assert items[0] == "start"
    for tid in (0, 1):
        assert [v for v in items[1:] if v // 100_000 == tid] == appended[tid]
        if tid in last_set:
            assert final[f"e{tid}"] == last_set[tid]
    assert len(items) == 1 + len(appended[0]) + len(appended[1])
    # the transaction log holds exactly the committed appends
    assert final["txlog"] == [i for i, done in committed if "append" in done]
    assert stats["rolled back"] == len(range(0, rounds // 2, 3))


# --- languages and tag handlers while loads fail -------------------------------------------

FAILURES = {
    "duplicate": (lambda: ty.parse("a: 1\nb: 2\na: 3\n"), ty.YamlDuplicateKeyError),
    "depth": (lambda: ty.safe_load("[[[[x]]]]", max_depth=2), ty.YamlMaxDepthError),
    "type": (lambda: ty.parse(42), ty.YamlTypeError),
    "missing": (lambda: ty.parse("a: 1")["zz"], KeyError),
    "index": (lambda: ty.parse("[1, 2]")[5], IndexError),
    "dump": (lambda: ty.safe_dump({"a": object()}), ty.YamlTypeError),
    "language": (lambda: ty.set_language("xx-XX"), ValueError),
}


def failure_text(call, kind):
    with pytest.raises(kind) as info:
        call()
    return info.value.args[0]


@pytest.fixture
def restore_language_and_tags():
    ty.clear_tag_handlers()
    yield
    ty.set_language("en")
    ty.clear_tag_handlers()


def test_language_and_registry_churn_during_failures(restore_language_and_tags):
    texts = {}
    for lang in LANGUAGES:
        ty.set_language(lang)
        for name, (call, kind) in FAILURES.items():
            texts.setdefault(name, set()).add(failure_text(call, kind))
    ty.set_language("en")
    for name, found in texts.items():
        assert len(found) == 4, (name, found)  # four distinct, complete texts
    assert "duplicate key: a" in texts["duplicate"]

    def shout(text):
        return text.upper()

    def shout_later(text):
        return "L:" + text

    rounds = 3000
    tagged = "a: !up hello\nb: [!up x, plain]\nc: !low keep\n"

    def language_switcher(offset):
        def work():
            for i in range(rounds):
                ty.set_language(LANGUAGES[(i + offset) % 4])
                assert ty.get_language() == LANGUAGES[(i + offset) % 4]
        return work

    def registrar():
        for i in range(rounds):
            ty.register_tag("!up", shout, priority=i % 3)
            ty.register_tag("!up", shout_later, priority=1)
            if i % 2:
                ty.remove_tag("!up")
            if i % 17 == 0:
                ty.clear_tag_handlers()
        ty.clear_tag_handlers()

    def loader(offset):
        def work():
            names = list(FAILURES)
            for i in range(rounds):
                data = ty.parse(tagged).to_dict()
                assert data["a"] in ("hello", "HELLO", "L:hello")
                assert data["b"][0] in ("x", "X", "L:x") and data["b"][1] == "plain"
                assert data["c"] == "keep"
                name = names[(i + offset) % len(names)]
                call, kind = FAILURES[name]
                text = failure_text(call, kind)
                assert text in texts[name], (name, text)
        return work

    run_together(language_switcher(0), language_switcher(2), registrar, loader(0), loader(3))
