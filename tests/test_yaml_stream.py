"""YamlStream: events read lazily from file objects and file paths, one event per __next__."""
import gc
import io
import threading
import weakref

import pytest

import tessel_yaml as ty
from conftest import SUITE_DIR, Trickle, drain_from_threads, suite_cases

DOCSTRING = (
    "Lazy, constant-memory stream of YAML documents from a [`ChunkCharIter`].\n\n"
    "`__next__` parses exactly one event per call (driving the libfyaml parser\n"
    "incrementally), so a large file is never fully buffered. Errors surface\n"
    "exactly once as a `YamlParseError`; after an error or `close()` the\n"
    "iterator returns `None` (StopIteration)."
)


class Chunks:
    """A file object whose read() hands out the given results in turn, then b""."""

    def __init__(self, *results):
        self.results = list(results)
        self.sizes = []

    def read(self, size):
        self.sizes.append(size)
        result = self.results.pop(0) if self.results else b""
        if isinstance(result, BaseException):
            raise result
        return result


def drain(stream, limit=100_000):
    """Events and errors in the order the stream gives them, until exhaustion."""
    out = []
    while len(out) < limit:
        try:
            e = next(stream)
        except StopIteration:
            return out
        except ty.YamlParseError as exc:
            out.append(exc)
        else:
            out.append(e)
    raise AssertionError("stream did not end")


def load(reader):
    return drain(ty.YAML().load_stream(reader))


def comparable(events):
    """parse_stream events as YamlStream gives them: no comments, anchors named by number."""
    out, names, count = [], {}, 0
    for e in events:
        if e["type"] == "comment":
            continue
        e = dict(e)
        if e["type"] == "document_start":
            names = {}
        if e["anchor"] is not None:
            count += 1
            names[e["anchor"]] = count
            e["anchor"] = f"anchor_{count}"
        if e["type"] == "alias":
            e["value"] = f"anchor_{names[e['value']]}" if e["value"] in names else "alias_0"
        out.append(e)
    return out


def split_error(items):
    errors = [i for i in items if isinstance(i, ty.YamlParseError)]
    return [i for i in items if isinstance(i, dict)], errors


# --- the same events as parse_stream ----------------------------------------------

SUITE = suite_cases() if SUITE_DIR.is_dir() else []


@pytest.mark.parametrize("case", SUITE, ids=[str(p.relative_to(SUITE_DIR)) for p in SUITE])
def test_suite_one_byte_reads_match_parse_stream(case):
    data = (case / "in.yaml").read_bytes()
    items = load(Trickle(data, 1))
    got, errors = split_error(items)
    try:
        expected = comparable(ty.parse_stream(data))
    except ty.YamlParseError as exc:
        # the events before the failure come first, then the same error once, then the end
        assert len(errors) == 1 and items[-1] is errors[0]
        assert str(errors[0]) == str(exc)
    else:
        assert errors == []
        assert got == expected


@pytest.mark.parametrize("step", [1, 3, 4096, 100_000])
@pytest.mark.parametrize("as_text", [False, True], ids=["bytes", "str"])
def test_chunk_size_and_chunk_type_do_not_change_events(step, as_text):
    text = "---\na: [1, 'two']\nb: &x\n  c: \"é€😀\"\nd: *x\n---\n- |\n  lit\n- 'q'\n" * 50
    data = text if as_text else text.encode()
    assert load(Trickle(data, step)) == comparable(ty.parse_stream(text))


def test_multibyte_character_split_across_reads():
    items = load(Chunks(b"a: \xe2", b"\x82", b"\xac\n"))
    assert [e["value"] for e in items if e["type"] == "scalar"] == ["a", "€"]


def test_reads_ask_for_65536_and_cross_chunk_boundaries():
    filler = "k" * 65530
    text = f"{filler}: \u00e9t\u00e9\nnext: [1, 2]\n"  # the two-byte 'é' straddles byte 65536
    reader = io.BytesIO(text.encode())
    sizes = []
    real_read = reader.read
    reader.read = lambda n: sizes.append(n) or real_read(n)
    items = load(reader)
    assert [e["value"] for e in items if e["type"] == "scalar"] == [filler, "été", "next", "1", "2"]
    assert sizes and set(sizes) == {65536}


def test_short_reads_at_the_end_do_not_hang():
    assert [e["value"] for e in load(Trickle(b"ab", 1)) if e["type"] == "scalar"] == ["ab"]


def test_error_deep_in_a_long_stream_matches_parse_stream():
    text = "k: v\n" * 30_000 + "bad: [unclosed\n"
    items = load(Trickle(text.encode(), 65536))
    with pytest.raises(ty.YamlParseError) as info:
        ty.parse_stream(text)
    assert isinstance(items[-1], ty.YamlParseError)
    assert str(items[-1]) == str(info.value)
    assert "line 30002" in str(info.value)


# --- reader failures -------------------------------------------------------------


@pytest.mark.parametrize(
    "reader,message",
    [
        (Chunks(b"a: \xe2\x82"), "YAML parse error: Invalid UTF-8 (truncated): [226, 130]"),
        (Chunks(b"a: 1\n", 5), "YAML parse error: Expected str or bytes from file object read()"),
        (Chunks(b"a: 1\n", bytearray(b"x")), "YAML parse error: Expected str or bytes from file object read()"),
        (Chunks(b"a: 1\n", ValueError("nope")), "YAML parse error: file read failed: ValueError: nope"),
        (Chunks(b"a: \xff\xfe b"), "YAML parse error: Invalid UTF-8: [255, 254, 32, 98]"),
        (Chunks("a: 1\n", "b: \ud800"), "YAML parse error: file read failed: UnicodeEncodeError: "),
    ],
    ids=["truncated", "int", "bytearray", "raises", "invalid", "surrogate"],
)
def test_reader_failure_ends_the_stream_with_one_error(reader, message):
    stream = ty.YAML().load_stream(reader)
    items = drain(stream)
    events, errors = split_error(items)
    # the parser closes what is open and ends the stream; the error comes on the next call
    assert [e["type"] for e in events][-3:] == ["mapping_end", "document_end", "stream_end"]
    assert len(errors) == 1 and items[-1] is errors[0]
    assert str(errors[0]).startswith(message)
    assert repr(stream) == "<YamlStream finished>"
    with pytest.raises(StopIteration):
        next(stream)


def test_syntax_error_at_the_cut_hides_the_read_failure():
    items = load(Chunks(b"a: [1,\n", OSError("disk")))
    events, errors = split_error(items)
    with pytest.raises(ty.YamlParseError) as info:
        ty.parse_stream("a: [1,\n")
    assert len(errors) == 1 and str(errors[0]) == str(info.value)
    assert events[-1]["type"] != "stream_end"


def test_read_failure_before_any_text():
    items = load(Chunks(RuntimeError("gone")))
    assert [i["type"] for i in items[:-1]] == ["stream_start", "stream_end"]
    assert str(items[-1]) == "YAML parse error: file read failed: RuntimeError: gone"


# --- files by path ---------------------------------------------------------------


def test_load_stream_file_gives_the_same_events_as_a_file_object(tmp_path):
    path = tmp_path / "s.yaml"
    path.write_bytes(("---\nname: \"Zoë\"\nlist: [&a 1, *a]\n" * 3000).encode())
    by_path = drain(ty.YAML().load_stream_file(str(path)))
    with open(path, "rb") as f:
        assert drain(ty.YAML().load_stream(f)) == by_path
    assert len(by_path) == 3000 * 11 + 2 and all(isinstance(e, dict) for e in by_path)


def test_load_stream_file_failures(tmp_path):
    with pytest.raises(OSError) as info:
        ty.YAML().load_stream_file(str(tmp_path / "missing.yaml"))
    assert type(info.value) is OSError
    assert str(info.value) == "Failed to read file: No such file or directory (os error 2)"
    items = drain(ty.YAML().load_stream_file(str(tmp_path)))  # a directory opens, then fails to read
    assert [i["type"] for i in items[:-1]] == ["stream_start", "stream_end"]
    assert str(items[-1]) == "YAML parse error: Failed to read file: Is a directory (os error 21)"
    with pytest.raises(TypeError, match="load_stream_file"):
        ty.YAML().load_stream_file(b"/tmp/x")


# --- creation, close, repr -------------------------------------------------------


def test_creation_checks_read_and_reads_nothing():
    with pytest.raises(ty.YamlTypeError) as info:
        ty.YAML().load_stream(42)
    assert str(info.value) == "Expected an object with a read() method"
    reader = Chunks(b"a: 1")
    stream = ty.YAML(typ="safe", max_depth=0).load_stream(file_obj=reader)  # settings play no part
    assert reader.sizes == []
    assert repr(stream) == "<YamlStream running>"
    assert iter(stream) is stream
    assert [e["type"] for e in stream][:3] == ["stream_start", "document_start", "mapping_start"]
    assert repr(stream) == "<YamlStream finished>"


@pytest.mark.parametrize("stop", ["close", "__del__"])
def test_close_and_del_finish_the_stream_and_release_the_reader(stop):
    reader = io.BytesIO(b"a: 1\nb: 2\n")
    ref = weakref.ref(reader)
    stream = ty.YAML().load_stream(reader)
    assert next(stream)["type"] == "stream_start"
    assert getattr(stream, stop)() is None
    assert getattr(stream, stop)() is None  # idempotent
    assert repr(stream) == "<YamlStream finished>"
    with pytest.raises(StopIteration):
        next(stream)
    assert not reader.closed  # released, not closed
    del reader
    gc.collect()
    assert ref() is None


def test_reference_cycle_through_the_reader_is_collected():
    class Reader(io.BytesIO):
        pass

    reader = Reader(b"a: 1")
    reader.stream = ty.YAML().load_stream(reader)
    ref = weakref.ref(reader)
    del reader
    gc.collect()
    assert ref() is None


def test_class_surface():
    stream = ty.YAML().load_stream(io.StringIO(""))
    cls = type(stream)
    assert cls.__name__ == "YamlStream" and not hasattr(ty, "YamlStream")
    assert cls.__doc__ == DOCSTRING
    assert cls.close.__doc__ == "提前终止：停止读取后续 chunk。幂等。"
    assert ty.YAML.load_stream.__doc__ == "惰性事件迭代器：从 file_obj（read() 返回 str 或 bytes）增量读取。"
    with pytest.raises(TypeError):
        cls()


# --- anchors and comments --------------------------------------------------------


def test_anchor_names_by_number():
    items = load(io.StringIO("a: &x 1\nb: *x\n---\nc: &x [2]\nd: &y 3\ne: *x\nf: *gone\n---\ng: *y\n"))
    anchors = [e["anchor"] for e in items if e["anchor"]]
    aliases = [e["value"] for e in items if e["type"] == "alias"]
    assert anchors == ["anchor_1", "anchor_2", "anchor_3"]
    assert aliases == ["anchor_1", "anchor_2", "alias_0", "alias_0"]  # names do not cross documents


def test_no_comment_events():
    items = load(io.StringIO("# head\na: 1  # tail\n"))
    assert "comment" not in [e["type"] for e in items]


# --- one user at a time ----------------------------------------------------------


def test_the_stream_is_borrowed_while_read_runs():
    seen = {}

    class Reentrant:
        def __init__(self):
            self.calls = 0

        def read(self, size):
            self.calls += 1
            if self.calls == 1:
                for name, op in (("next", lambda: next(stream)), ("repr", lambda: repr(stream)),
                                 ("close", lambda: stream.close())):
                    try:
                        op()
                    except RuntimeError as exc:
                        seen[name] = str(exc)

                def other_thread():
                    try:
                        next(stream)
                    except RuntimeError as exc:
                        seen["thread"] = str(exc)

                t = threading.Thread(target=other_thread)
                t.start()
                t.join()
                return b"a: 1\n"
            return b""

    stream = ty.YAML().load_stream(Reentrant())
    types = [e["type"] for e in drain(stream)]
    assert seen == {"next": "Already borrowed", "repr": "Already mutably borrowed",
                    "close": "Already borrowed", "thread": "Already borrowed"}
    assert types[-1] == "stream_end" and "scalar" in types


def test_threads_sharing_a_stream_get_every_event_once(tmp_path):
    path = tmp_path / "s.yaml"
    path.write_text("".join(f"--- {{k: {i}, v: [a, b]}}\n" for i in range(2000)))
    expected = drain(ty.YAML().load_stream_file(str(path)))
    stream = ty.YAML().load_stream_file(str(path))
    got, refused = drain_from_threads(stream, 4)
    key = lambda e: (e["line"], e["column"], e["type"], e["value"] or "")
    assert sorted(got, key=key) == sorted(expected, key=key)
    assert set(refused) <= {"Already borrowed"}


@pytest.mark.parametrize("data", [b"a: [1", b"%YAML 9.9\n--- a", b"- a\nb: c", b"a: \xff", b"\t- x"])
def test_nothing_is_printed_on_errors(capfd, data):
    items = load(Trickle(data, 1))
    assert isinstance(items[-1], ty.YamlParseError)
    assert capfd.readouterr() == ("", "")
