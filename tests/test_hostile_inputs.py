"""Inputs built to hurt a loader: alias bombs, extreme nesting, huge scalars,
huge mappings, many anchors, lone surrogates and misbehaving file objects.
Each must either load correctly or fail with the module's own exception,
without crashing and without running away with memory.

Memory is measured in a child process (peak resident size, VmHWM), so that
one test's allocations do not hide or inflate another's. Sizes shrink under
the sanitizer build (TESSEL_SANITIZER=1), where everything is much slower.
"""

import io
import json
import os
import subprocess
import sys
import textwrap

import pytest

import tessel_yaml as ty
from conftest import Trickle

SANITIZER = os.environ.get("TESSEL_SANITIZER") == "1"
skip_under_sanitizer = pytest.mark.skipif(SANITIZER, reason="too large for a sanitizer run")
BIG = 10**5 if SANITIZER else 10**6
MB = 1024 * 1024


def run_child(body):
    """Run `body` (Python source) in a fresh interpreter that has imported
    tessel_yaml and defines peak() (VmHWM in bytes); return the JSON object the
    body prints last."""
    prelude = textwrap.dedent(
        """\
        import json, resource, sys
        import tessel_yaml as ty

        def peak():
            try:
                with open("/proc/self/status") as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            return int(line.split()[1]) * 1024
            except OSError:
                pass
            scale = 1 if sys.platform == "darwin" else 1024
            return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * scale
        """
    )
    module_dir = os.path.dirname(os.path.abspath(ty.__file__))
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    proc = subprocess.run(
        [sys.executable, "-c", prelude + textwrap.dedent(body)],
        env=env,
        capture_output=True,
        text=True,
        check=False,
    )
    assert proc.returncode == 0, proc.stderr[-4000:]
    return json.loads(proc.stdout.strip().splitlines()[-1])


# --- alias bombs ----------------------------------------------------------------------

def laughs(levels, fan, flow=True):
    """The classic exponential alias document: level i holds `fan` aliases of
    level i-1, so the last level expands to fan**levels leaves."""
    lines = [f"l0: &l0 [{', '.join(['lol'] * fan)}]"]
    for i in range(1, levels + 1):
        if flow:
            lines.append(f"l{i}: &l{i} [{', '.join([f'*l{i - 1}'] * fan)}]")
        else:
            lines.append(f"l{i}: &l{i}")
            lines.extend(f"  k{j}: *l{i - 1}" for j in range(fan))
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize(
    "text",
    [laughs(9, 9), laughs(30, 10), laughs(12, 6, flow=False), "a: &a [*a, *a]\n" + laughs(20, 2)],
    ids=["billion", "googol", "block-mappings", "binary-depth-20"],
)
def test_alias_bomb_is_refused_without_expanding(text):
    out = run_child(
        f"""
        text = {text!r}
        before = peak()
        results = []
        for load in (ty.safe_load, lambda t: ty.parse(t).to_dict(), ty.safe_loads):
            try:
                load(text)
                results.append("loaded")
            except ty.YamlParseError as exc:
                results.append(type(exc).__name__)
        doc = ty.parse(text)  # the tree itself stays small: aliases are names
        print(json.dumps({{"results": results, "growth": peak() - before,
                           "source_ok": doc.source() == text}}))
        """
    )
    assert out["results"] == ["YamlParseError"] * 3
    assert out["source_ok"]
    if os.environ.get("TESSEL_SANITIZER") != "1":  # ASan's redzones and quarantine inflate memory
        assert out["growth"] < 200 * MB


def test_modest_alias_fan_out_still_loads():
    # 9**4 leaves: well within any sane expansion limit, and each alias a fresh copy
    data = ty.safe_load(laughs(4, 9))
    assert len(data["l4"]) == 9 and data["l4"][0][0][0][0] == ["lol"] * 9
    assert data["l4"][0] is not data["l4"][1]
    assert ty.parse(laughs(4, 9)).to_dict() == data


# --- extreme nesting --------------------------------------------------------------------

def test_million_deep_flow_nesting_loads_converts_and_is_freed():
    out = run_child(
        f"""
        n = {BIG}
        text = "[" * n + "]" * n

        def depth(value):
            d = 0
            while value:
                assert len(value) == 1
                value = value[0]
                d += 1
            return d

        try:
            ty.safe_load(text)
            refused = None
        except ty.YamlMaxDepthError as exc:
            refused = type(exc).__name__

        depths = [depth(ty.safe_load(text, max_depth=10**7))]
        rounds = []
        for _ in range(2):
            doc = ty.parse(text, max_depth=10**7)
            depths.append(depth(doc.to_dict()))
            depths.append(depth(doc[0]) + 1)
            del doc
            rounds.append(peak())
        print(json.dumps({{"refused": refused, "depths": depths, "rounds": rounds}}))
        """
    )
    n = BIG
    assert out["refused"] == "YamlMaxDepthError"
    # the innermost list is empty, so the chain of non-empty lists is n - 1 long
    assert out["depths"] == [n - 1] * 5
    # a second load of the same text reuses what the first one freed
    if os.environ.get("TESSEL_SANITIZER") != "1":  # ASan holds freed memory in quarantine
        assert out["rounds"][1] - out["rounds"][0] < 100 * MB


def test_million_deep_block_nesting_can_be_edited():
    # "- - - ... x": one block sequence in another, all on one line.
    n = BIG
    text = "- 1\n- " + "- " * n + "x\n"
    doc = ty.parse(text, max_depth=n + 10)
    doc._set_path([0], 2)
    assert doc.source() == "- 2\n" + text[4:]
    doc = ty.parse(text, max_depth=n + 10)
    with pytest.raises(KeyError):
        with doc:
            doc._set_path([0], 2)
            raise KeyError  # rolled back: the next edit checks the layout on the tree
    doc._set_path([0], 3)
    assert doc.source() == "- 3\n" + text[4:]


# --- huge scalars, mappings, anchors -----------------------------------------------------

@skip_under_sanitizer
def test_hundred_megabyte_plain_scalar():
    n = 10**8
    text = "k: " + "x" * n + "\n"

    def check(value):
        assert isinstance(value, str) and len(value) == n
        assert value[0] == value[-1] == "x" and set(value[::4099]) == {"x"}

    check(ty.safe_load(text)["k"])
    doc = ty.parse(text)
    check(doc["k"])
    check(doc.to_dict()["k"])


def test_mapping_with_a_million_keys_and_a_late_duplicate():
    text = "".join(f"k{i}: {i}\n" for i in range(BIG))
    data = ty.safe_load(text)
    assert len(data) == BIG and data[f"k{BIG - 1}"] == BIG - 1
    assert list(data)[:3] == ["k0", "k1", "k2"]

    duplicated = text + "k7: late\n"
    for load in (ty.safe_load, ty.parse):
        with pytest.raises(ty.YamlDuplicateKeyError) as info:
            load(duplicated)
        assert "k7" in str(info.value)
    allowed = ty.safe_load(duplicated, allow_duplicate_keys=True)
    assert len(allowed) == BIG and allowed["k7"] == "late"


# Explicit keys nested in explicit keys, found by fuzzing: comparing such keys
# by trying every pairing took time exponential in their nesting.
NESTED_KEYS = (
    '? ? ?  ? ? ?  ?  ? ? ? ?  ? ?  ? ? ?  ? ?  ? ? ?  ?  ? ? ? ?  ? ?  ?  ? ? ?  ? ?  ? ? ?  ?  ? ? ? ?  ? ?  ? ? ?  ? ?  ? ? ?  ?  ? ? ? ?  ? ?  ? ? ?  ? ? ?  ?  ? ? ? ?  ? ?  ? ? ?  ? ?  ? ? ?  ?  ? ? ? ?  ? ?  ? ?  ? ?  ? ?  ? ? ? ? ? ?  ? ?  ? ?  ? ?  ? ?  ?   ? ?  ? ?  ? ?  ? ? ?  ?  ? ? ? ? ? ?  ? ?  ? ? ?  ? ? ? ?  ? ? ?  ?  ? ? ? ?  ? ?  ? ? ?  ? ?  ? ? ?  ?  ? ? ? ?  ? ?  ?  \n'
    '\r?0: :\x02\x02\x02ext\n'
    '? ?  ?  ? ? ? ? ? ?  ? ?  ? ? ?  ? ? ? ?  ? ? ?  ?  ? ? ? ?  ? ?  ? ? ?  ? ?  ? ? ?  ?  ? ? ? ?  ? ?  ?  \n'
    '\r?0: :\x02\x02\x02ext\n'
    '#  #? :\n'
    '# |\n'
    '%z '
)


def test_keys_nested_in_keys_compare_without_blowing_up():
    with pytest.raises(ty.YamlDuplicateKeyError):
        ty.parse_all_docs(NESTED_KEYS)
    for doc in ty.parse_all_docs(NESTED_KEYS, allow_duplicate_keys=True):
        ty.parse(doc.to_yaml(), allow_duplicate_keys=True)


def test_hundred_thousand_anchors_and_aliases():
    n = 10**5
    text = "".join(f"a{i}: &a{i} v{i}\n" for i in range(n)) + "".join(
        f"b{i}: *a{i}\n" for i in range(n)
    )
    expected = {f"a{i}": f"v{i}" for i in range(n)}
    expected.update({f"b{i}": f"v{i}" for i in range(n)})
    assert ty.safe_load(text) == expected
    doc = ty.parse(text)
    assert doc.to_dict() == expected
    assert doc["b0"] is None  # tree readers do not follow aliases
    # aliases to collections, each a fresh copy
    seqs = "".join(f"s{i}: &s{i} [{i}]\n" for i in range(n // 10)) + "".join(
        f"t{i}: *s{i}\n" for i in range(n // 10)
    )
    data = ty.safe_load(seqs)
    assert all(data[f"t{i}"] == [i] and data[f"t{i}"] is not data[f"s{i}"] for i in range(n // 10))


# --- lone surrogates ----------------------------------------------------------------------

SURROGATE_TEXTS = ["a: \ud800", "\udfff: 1", "- [x, '\udc80']"]


@pytest.mark.parametrize("text", SURROGATE_TEXTS)
def test_lone_surrogates_in_yaml_text(text):
    for load in (ty.parse, lambda t: list(ty.parse_stream(t)), ty.YAML().parse):
        with pytest.raises(ty.YamlParseError):
            load(text)
    with pytest.raises(ty.YamlParseError):
        ty.parse(text.encode("utf-8", "surrogatepass"))  # the same text as CESU-style bytes
    # `str`-only parameters refuse it during argument conversion; a ValueError
    # either way, never a crash or a loaded document
    for load in (ty.safe_load, ty.safe_loads, ty.parse_all_docs):
        with pytest.raises(ValueError):
            load(text)


SURROGATE_VALUES = [
    "\ud800",
    "ok\udfffok",
    {"\ud800": 1},
    {"k": ["fine", {"deep": "\udc00"}]},
    [1, 2, "\udbff"],
]


@pytest.mark.parametrize("value", SURROGATE_VALUES)
def test_lone_surrogates_in_python_values(value):
    with pytest.raises(ty.YamlTypeError):
        ty.safe_dump(value)
    with pytest.raises(ty.YamlTypeError):
        ty.safe_dump({"wrapped": value})
    if hasattr(ty, "from_dict"):
        with pytest.raises(ty.YamlTypeError):
            ty.from_dict({"wrapped": value})

    source = "a: 1  # keep\nlist: [1]\n"
    doc = ty.parse(source)
    with pytest.raises(ty.YamlTypeError):
        doc["a"] = value
    with pytest.raises(ty.YamlTypeError):
        doc._set_path(["new"], value)
    with pytest.raises(ty.YamlTypeError):
        doc._append_path(["list"], value)
    with pytest.raises(ty.YamlTypeError):  # a key that cannot be UTF-8 never becomes a path
        doc["\ud800"] = 1
    with pytest.raises(ty.YamlTypeError):
        doc._set_path(["list", "\udfff"], 1)
    if hasattr(ty.YAML, "dump_stream"):
        with pytest.raises(ty.YamlTypeError):
            ty.YAML().dump_stream(io.StringIO(), [{"fine": 1}, value])
    # every refusal left the document untouched
    assert doc._revision() == 0
    assert doc.source() == source
    assert doc.to_dict() == {"a": 1, "list": [1]}


# --- misbehaving file objects for the lazy stream ----------------------------------------

needs_load_stream = pytest.mark.skipif(
    not hasattr(ty.YAML, "load_stream"), reason="YAML.load_stream not built yet"
)

STREAM_TEXT = "a: 1\nb: [x, 'y z', \"é\"]\n---\n- 日本\n- {k: 🎉}\n"


def drain(stream, bound=10_000):
    """All events of a stream and every error it raised, in order; afterwards
    the stream must stay exhausted."""
    events, errors = [], []
    for _ in range(bound):
        try:
            events.append(next(stream))
        except StopIteration:
            break
        except Exception as exc:  # collected; the test checks class and count
            errors.append(exc)
    else:
        pytest.fail("stream did not end")
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(stream)
    return events, errors


def stream_of(reader):
    return ty.YAML().load_stream(reader)


@needs_load_stream
@pytest.mark.parametrize("data", [STREAM_TEXT, STREAM_TEXT.encode()], ids=["str", "bytes"])
def test_one_item_chunks_give_the_same_events(data):
    whole, errors = drain(stream_of(Trickle(data, step=len(data))))
    assert errors == [] and whole[-1]["type"] == "stream_end"
    reader = Trickle(data, step=1)
    tiny, errors = drain(stream_of(reader))
    assert errors == []
    assert tiny == whole
    assert reader.calls > len(data)  # it really was fed one item per call


def _raise():
    raise OSError("disk went away")


@needs_load_stream
@pytest.mark.parametrize(
    "reader, fragment",
    [
        (Trickle(b"a: 1\nb: \xff\xfe tail\n"), "Invalid UTF-8"),
        (Trickle(b"a: 1\nb: c\xc3(\n", step=4), "Invalid UTF-8"),
        (Trickle(b"a: 1\nb: \xe6\x97"), "Invalid UTF-8 (truncated)"),
        (Trickle(b"a: 1\nb: \xed\xa0\x80\n"), "Invalid UTF-8"),  # encoded surrogate
        (Trickle("a: 1\nb: \ud800\n", step=5), "UnicodeEncodeError"),
        (Trickle("a: 1\nb: 2\n", tail=_raise), "disk went away"),
        (Trickle("a: 1\nb: [1,\n", tail=_raise), "YAML parse error"),
        (Trickle("a: 1\n", tail=lambda: 17), "Expected str or bytes from file object read()"),
        (Trickle("", tail=lambda: None), "Expected str or bytes from file object read()"),
        (Trickle("a: [1, 2]\n", step=3, tail=lambda: ["list"]), "Expected str or bytes"),
    ],
    ids=[
        "invalid-utf8-bytewise",
        "invalid-utf8-chunks",
        "truncated-utf8",
        "encoded-surrogate",
        "lone-surrogate-str",
        "read-raises",
        "read-raises-inside-flow",
        "read-returns-int",
        "read-returns-none",
        "read-returns-list",
    ],
)
def test_broken_readers_give_exactly_one_parse_error(reader, fragment):
    events, errors = drain(stream_of(reader))
    assert len(errors) == 1, errors
    (error,) = errors
    assert type(error) is ty.YamlParseError
    assert str(error).startswith("YAML parse error: ")
    assert fragment in str(error)
    assert events and events[0]["type"] == "stream_start"
    # the events before the failure are well-formed dicts
    assert all(isinstance(e["type"], str) and e["line"] >= 0 for e in events)
    assert reader.calls < 100  # nothing keeps reading after the failure
