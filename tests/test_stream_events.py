"""parse_stream: event dicts for a whole text, pushed to a callback or handed out by a StreamIterator."""
import pytest

import tessel_yaml as ty
from conftest import drain_from_threads

KEYS = ["line", "column", "type", "value", "style", "anchor", "tag"]


def events(text):
    return list(ty.parse_stream(text))


def brief(evs):
    return [(e["type"], e["value"]) for e in evs]


def of_type(evs, kind):
    return [e for e in evs if e["type"] == kind]


# --- the event sequence ------------------------------------------------------


def test_simple_mapping_sequence_and_key_order():
    evs = events("a: 1")
    assert [e["type"] for e in evs] == [
        "stream_start", "document_start", "mapping_start", "scalar", "scalar",
        "mapping_end", "document_end", "stream_end",
    ]
    assert all(list(e) == KEYS for e in evs)
    assert evs[3] == {"line": 0, "column": 0, "type": "scalar", "value": "a", "style": "plain", "anchor": None, "tag": None}
    assert (evs[4]["value"], evs[4]["column"]) == ("1", 3)
    # kinds without value, style, anchor or tag carry None for each
    assert all(evs[i][k] is None for i in (0, 1, 2, 5, 6, 7) for k in ("value", "style", "anchor", "tag"))


def test_str_and_bytes_give_the_same_events():
    text = "# c\nname: \"Zoë\"\nitems: [1, 'two', &x three]\nref: *x\nblock: |\n  text\n"
    assert events(text) == events(text.encode())


def test_empty_text_is_a_stream_without_documents():
    assert [e["type"] for e in events("")] == ["stream_start", "stream_end"]


def test_multi_document_stream():
    evs = events("--- a\n--- b\n...\n")
    assert brief(evs) == [
        ("stream_start", None), ("document_start", None), ("scalar", "a"), ("document_end", None),
        ("document_start", None), ("scalar", "b"), ("document_end", None), ("stream_end", None),
    ]


@pytest.mark.parametrize(
    "text,value,style",
    [
        ("plain text", "plain text", "plain"),
        ("'it''s'", "it's", "single_quoted"),
        ("''''", "'", "single_quoted"),
        ('"tab\\there \\u00e9"', "tab\there é", "double_quoted"),
        ('"line\n  folded"', "line folded", "double_quoted"),
        ("|\n  keep\n  lines\n", "keep\nlines\n", "literal"),
        (">-\n  folded\n  text\n", "folded text", "folded"),
    ],
)
def test_scalar_text_and_style(text, value, style):
    (scalar,) = of_type(events(text), "scalar")
    assert (scalar["value"], scalar["style"]) == (value, style)


@pytest.mark.parametrize(
    "text,tags",
    [
        ("!!str 1", ["tag:yaml.org,2002:str"]),
        ("!local x", ["!local"]),
        ("!<tag:example.com,2000:v> x", ["tag:example.com,2000:v"]),
        ("%TAG !e! tag:e.com,2000:\n--- !e!thing x", ["tag:e.com,2000:thing"]),
        ("!!map {a: !!seq [b]}", ["tag:yaml.org,2002:map", None, "tag:yaml.org,2002:seq", None]),
    ],
)
def test_tags_are_resolved(text, tags):
    evs = [e for e in events(text) if e["type"] in ("scalar", "mapping_start", "sequence_start")]
    assert [e["tag"] for e in evs] == tags


def test_anchor_and_alias_names():
    evs = events("x: &a 1\ny: *a\nz: &list [&b 2]\nw: *list\n")
    anchored = [(e["type"], e["anchor"]) for e in evs if e["anchor"]]
    assert anchored == [("scalar", "a"), ("sequence_start", "list"), ("scalar", "b")]
    assert [e["value"] for e in of_type(evs, "alias")] == ["a", "list"]
    assert all(e["style"] is None and e["anchor"] is None for e in of_type(evs, "alias"))


@pytest.mark.parametrize(
    "text,value,line,column",
    [
        ("key: 'quoted'", "quoted", 0, 5),          # at the opening quote
        ('- "q"', "q", 0, 2),
        ("a: |\n  lit\n", "lit\n", 0, 3),             # at the block indicator, not the content
        ("a: !!str &x >-  # c\n  f\n", "f", 0, 12),
        ("- |2-\r\n   x\r\n", " x", 0, 2),
        ("a: |", "", 0, 3),                            # header at the end of the text
        ("é: ü", "ü", 0, 3),                           # columns count code points
        ("\ufeffa: |\n x\n", "x\n", 0, 3),             # a byte order mark takes no column
    ],
)
def test_scalar_positions(text, value, line, column):
    (scalar,) = [e for e in events(text) if e["type"] == "scalar" and e["value"] == value]
    assert (scalar["line"], scalar["column"]) == (line, column)


# --- comments ---------------------------------------------------------------


def test_standalone_comment_takes_the_position_of_the_next_node():
    evs = events("# note\na: 1")
    i = [e["type"] for e in evs].index("mapping_start")
    assert evs[i - 1] == {"line": 1, "column": 0, "type": "comment", "value": "note", "style": "standalone",
                          "anchor": None, "tag": None}
    assert (evs[i]["line"], evs[i]["column"]) == (1, 0)


def test_inline_comment_follows_the_last_scalar_on_its_line():
    evs = events("a: 1  # tail")
    i = [e["value"] for e in evs].index("1")
    assert evs[i + 1] == {"line": 0, "column": 6, "type": "comment", "value": "tail", "style": "inline",
                          "anchor": None, "tag": None}
    assert len(of_type(evs, "comment")) == 1


@pytest.mark.parametrize(
    "text,expected",
    [
        # only the last standalone comment before a node survives
        ("# one\n# two\na: 1\n", [("comment", "two"), ("mapping_start", None), ("scalar", "a"), ("scalar", "1"),
                                ("mapping_end", None)]),
        # an inline comment is reported once, inside the flow collection after its last scalar
        ("k: [x, y] # c\n", [("mapping_start", None), ("scalar", "k"), ("sequence_start", None), ("scalar", "x"),
                              ("scalar", "y"), ("comment", "c"), ("sequence_end", None), ("mapping_end", None)]),
        # nested: the comment goes before the nested mapping, which starts on the key's line
        ("a:\n  # inner\n  b: 1\n", [("mapping_start", None), ("scalar", "a"), ("comment", "inner"),
                                      ("mapping_start", None), ("scalar", "b"), ("scalar", "1"), ("mapping_end", None),
                                      ("mapping_end", None)]),
        # '#' inside quotes is text; comments after the last node are not reported
        ("a: 'x # y'\nb: \"#\"\n# trailing\n", [("mapping_start", None), ("scalar", "a"), ("scalar", "x # y"),
                                                 ("scalar", "b"), ("scalar", "#"), ("mapping_end", None)]),
        # the comment on a block scalar's header line follows that scalar
        ("a: |  # head\n  t\n", [("mapping_start", None), ("scalar", "a"), ("scalar", "t\n"), ("comment", "head"),
                                  ("mapping_end", None)]),
    ],
)
def test_comment_placement(text, expected):
    evs = [e for e in events(text) if e["type"] not in ("stream_start", "stream_end", "document_start", "document_end")]
    assert brief(evs) == expected


# --- callback --------------------------------------------------------------------


class FakeNumpyBool:
    """Looks like numpy.bool_ to a type check by module and name."""

    def __init__(self, value):
        self.value = value

    def __bool__(self):
        return self.value


FakeNumpyBool.__module__ = "numpy"
FakeNumpyBool.__name__ = FakeNumpyBool.__qualname__ = "bool_"


def _numpy_bools():
    np = pytest.importorskip("numpy")
    return np.bool_(True), np.bool_(False)


@pytest.mark.parametrize(
    "make_results",
    [lambda: (True, False), lambda: (FakeNumpyBool(True), FakeNumpyBool(False)), _numpy_bools],
    ids=["bool", "numpy-like", "numpy"],
)
def test_callback_goes_on_while_true_and_stops_at_false(make_results):
    go, stop = make_results()
    seen = []
    assert ty.parse_stream("a: [1, 2]", lambda e: seen.append(e) or (stop if len(seen) == 4 else go)) is None
    assert [e["type"] for e in seen] == ["stream_start", "document_start", "mapping_start", "scalar"]
    seen.clear()
    assert ty.parse_stream("a: [1, 2]", on_event=lambda e: seen.append(e) or go) is None
    assert seen == events("a: [1, 2]")


def test_callback_false_on_first_event_is_called_once():
    calls = []
    assert ty.parse_stream("a: 1", lambda e: calls.append(e) or False) is None
    assert len(calls) == 1 and calls[0]["type"] == "stream_start"


@pytest.mark.parametrize("result", [None, 1, "yes", [True]])
def test_callback_result_that_is_not_a_bool_raises_type_error(result):
    calls = []
    with pytest.raises(TypeError) as info:
        ty.parse_stream("a: 1", lambda e: calls.append(e) or result)
    assert type(info.value) is TypeError
    assert len(calls) == 1


def test_callback_exception_propagates_unchanged():
    class Stop(Exception):
        pass

    err = Stop("from callback")

    def cb(e):
        if e["type"] == "scalar":
            raise err
        return True

    with pytest.raises(Stop) as info:
        ty.parse_stream("a: 1", cb)
    assert info.value is err


def test_syntax_error_in_last_line_calls_no_callback():
    calls = []
    text = "a: 1\nb: 2\nc: [unclosed\n"
    with pytest.raises(ty.YamlParseError) as info:
        ty.parse_stream(text, lambda e: calls.append(e) or True)
    assert calls == []
    with pytest.raises(ty.YamlParseError) as loaded:
        ty.parse(text)
    assert str(info.value) == str(loaded.value)
    assert str(info.value).startswith("YAML parse error: ")


# --- failures -------------------------------------------------------------------


@pytest.mark.parametrize(
    "arg,exc,message",
    [
        (123, ty.YamlTypeError, "Expected str or bytes"),
        (bytearray(b"a: 1"), ty.YamlTypeError, "Expected str or bytes"),
        (b"\xff", ty.YamlParseError, "Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 0"),
        (b"a: \xe2\x82", ty.YamlParseError, "Invalid UTF-8: incomplete utf-8 byte sequence from index 3"),
        ("a: b: c", ty.YamlParseError, "YAML parse error: "),
        ("a: 1\na: 2", None, None),  # duplicate keys are no failure for events
    ],
)
def test_failures(arg, exc, message):
    if exc is None:
        assert len(of_type(events(arg), "scalar")) == 4
        return
    with pytest.raises(exc) as info:
        ty.parse_stream(arg)
    assert str(info.value).startswith(message)


def test_argument_errors():
    with pytest.raises(TypeError, match="parse_stream"):
        ty.parse_stream()
    with pytest.raises(TypeError, match="parse_stream"):
        ty.parse_stream("a", None, None)
    with pytest.raises(TypeError, match="parse_stream"):
        ty.parse_stream("a", bogus=1)
    assert isinstance(ty.parse_stream(yaml="a", on_event=None), ty.StreamIterator)


# --- StreamIterator -------------------------------------------------------------


def test_stream_iterator_hands_out_fresh_dicts_then_stays_exhausted():
    it = ty.parse_stream("- x")
    assert iter(it) is it
    first = next(it)
    first["type"] = "changed"
    rest = list(it)
    assert [e["type"] for e in rest] == ["document_start", "sequence_start", "scalar", "sequence_end",
                                         "document_end", "stream_end"]
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)


def test_stream_iterator_cannot_be_created_directly():
    with pytest.raises(TypeError):
        ty.StreamIterator()


def test_threads_sharing_an_iterator_get_every_event_once():
    text = "".join(f"k{i}: [{i}, x{i}]\n" for i in range(3000))
    expected = events(text)
    it = ty.parse_stream(text)
    got, refused = drain_from_threads(it, 4)
    got = [(e["line"], e["column"], e["type"], e["value"]) for e in got]
    assert sorted(got) == sorted((e["line"], e["column"], e["type"], e["value"]) for e in expected)
    assert set(refused) <= {"Already borrowed"}


def test_nothing_is_printed_on_errors(capfd):
    for bad in ("a: [1", "%YAML 9.9\n--- a", "- a\nb: c", "\t- x"):
        with pytest.raises(ty.YamlParseError):
            ty.parse_stream(bad)
    assert capfd.readouterr() == ("", "")
