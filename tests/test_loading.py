"""Loading YAML into documents and plain values: options, failures, merges, aliases."""
import inspect
import math

import pytest

import tessel_yaml as ty


# --- module surface -------------------------------------------------------

EXCEPTIONS = {
    "YamlDuplicateKeyError": ValueError,
    "YamlEditError": ValueError,
    "YamlMaxDepthError": ValueError,
    "YamlParseError": ValueError,
    "YamlPathError": ValueError,
    "YamlSerializeError": ValueError,
    "YamlTagError": ValueError,
    "YamlTagSkip": ty.YamlTagError,
    "YamlTypeError": TypeError,
    "YamlValidateError": ValueError,
}


@pytest.mark.parametrize("name,base", EXCEPTIONS.items())
def test_exception_classes(name, base):
    cls = getattr(ty, name)
    assert cls.__bases__ == (base,)
    assert cls.__module__ == "tessel_yaml"
    assert cls.__name__ == name
    assert cls.__doc__ is None
    assert str(cls("x")) == "x"


def test_exception_hierarchy_edges():
    assert isinstance(ty.YamlTagSkip(), ValueError)
    assert issubclass(ty.YamlTypeError, TypeError)
    assert not issubclass(ty.YamlTypeError, ValueError)


def test_module_attributes_in_order():
    names = [n for n in vars(ty) if not n.startswith("__")]
    assert names == list(EXCEPTIONS) + [
        "YAML", "YamlDocument", "parse", "parse_file", "parse_all_docs", "safe_load", "safe_loads",
        "parse_stream", "StreamIterator", "safe_dump", "from_dict", "from_json", "dump_file",
        "read_markdown", "read_markdown_str", "set_language", "get_language", "list_languages",
        "detect_language", "negotiate_language", "register_tag", "clear_tag_handlers", "remove_tag",
    ]
    assert not hasattr(ty, "__version__")
    assert not hasattr(ty, "YamlStream")


def test_module_docstring():
    first, second = ty.__doc__.split("\n\n")
    assert "Python module" in first and "C++" in first
    assert second == "tessel-yaml: high-performance YAML parsing with perfect round-trip support."


@pytest.mark.parametrize("fn,sig", [
    (ty.parse, "(yaml, resolve_merges=True, schema='core', max_depth=1000, allow_duplicate_keys=False)"),
    (ty.parse_file, "(path, schema='core', max_depth=1000, allow_duplicate_keys=False)"),
    (ty.safe_load, "(yaml, schema='core', max_depth=1000, allow_duplicate_keys=False)"),
    (ty.register_tag, "(name, handler, priority=0)"),
    (ty.negotiate_language, "(user_locales, default='en')"),
    (ty.get_language, "()"),
])
def test_text_signatures(fn, sig):
    assert str(inspect.signature(fn)) == sig
    assert fn.__doc__ is None


@pytest.mark.parametrize("call,exc", [
    (lambda: ty.parse(), TypeError),
    (lambda: ty.parse("a: 1", bogus=1), TypeError),
    (lambda: ty.parse("a", True, "core", 10, False, 1), TypeError),
    (lambda: ty.parse("a", resolve_merges=1), TypeError),
    (lambda: ty.parse("a", max_depth=-1), OverflowError),
    (lambda: ty.parse("a", max_depth="3"), TypeError),
    (lambda: ty.safe_load(b"a: 1"), TypeError),
    (lambda: ty.parse_all_docs(b"a: 1"), TypeError),
    (lambda: ty.parse_file(1), TypeError),
])
def test_argument_errors(call, exc):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc


def test_keyword_arguments_and_positional_order():
    doc = ty.parse(yaml="a: 1\na: 2", resolve_merges=False, schema="json", max_depth=5, allow_duplicate_keys=True)
    assert doc.to_dict() == {"a": 2}
    assert ty.safe_load("a: 1", "CORE", 3, False) == {"a": 1}


# --- input text -----------------------------------------------------------

def test_bytes_input_is_utf8():
    assert ty.parse("k: é".encode()).to_dict() == {"k": "é"}


@pytest.mark.parametrize("data,detail", [
    (b"\xff", "invalid utf-8 sequence of 1 bytes from index 0"),
    (b"a: 1\n\x80", "invalid utf-8 sequence of 1 bytes from index 5"),
    (b"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"),
    (b"x\xe2\x28\xa1", "invalid utf-8 sequence of 1 bytes from index 1"),
    (b"x\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 1"),
    (b"x\xf0\x9f\x98y", "invalid utf-8 sequence of 3 bytes from index 1"),
])
def test_invalid_utf8_bytes(data, detail):
    with pytest.raises(ty.YamlParseError) as info:
        ty.parse(data)
    assert str(info.value) == "Invalid UTF-8: " + detail


def test_invalid_utf8_never_truncates_silently():
    # A bad byte mid-stream must fail the load, never end the stream early.
    with pytest.raises(ty.YamlParseError):
        ty.parse(b"a: 1\nb: \xff\nc: 3\n")


def test_lone_surrogate_in_str_is_a_parse_error():
    with pytest.raises(ty.YamlParseError) as info:
        ty.parse("a: \ud800")
    assert str(info.value).startswith("Invalid UTF-8: ")


@pytest.mark.parametrize("value", [123, None, 1.5, ["a"]])
def test_wrong_input_type(value):
    with pytest.raises(ty.YamlTypeError) as info:
        ty.parse(value)
    assert str(info.value) == "Expected str or bytes"


# --- documents and streams -----------------------------------------------

@pytest.mark.parametrize("text", ["", "   \n\t\n", "\u3000"])
def test_blank_text_has_null_root(text):
    doc = ty.parse(text)
    assert doc.root_type() == "null"
    assert doc.to_dict() is None
    assert ty.parse_all_docs(text) == []


def test_comment_only_text():
    docs = ty.parse_all_docs("# just a comment\n")
    assert len(docs) == 1 and docs[0].root_type() == "null"
    assert ty.parse("# c\n").root_type() == "null"


def test_parse_keeps_last_document_and_whole_source():
    text = "a: 1\n---\nb: 2\n"
    doc = ty.parse(text)
    assert doc.to_dict() == {"b": 2}
    assert doc.source() == text
    assert doc.version() == "1.2"


def test_parse_all_docs_share_source():
    text = "--- 1\n--- [a]\n--- {k: v}\n"
    docs = ty.parse_all_docs(text)
    assert [d.to_dict() for d in docs] == [1, ["a"], {"k": "v"}]
    assert [d.root_type() for d in docs] == ["scalar", "sequence", "mapping"]
    assert all(d.source() == text for d in docs)
    assert ty.safe_loads(text) == [1, ["a"], {"k": "v"}]


def test_parse_file(tmp_path):
    path = tmp_path / "c.yaml"
    path.write_text("name: demo\nport: 8080\n", encoding="utf-8")
    doc = ty.parse_file(str(path))
    assert doc.to_dict() == {"name": "demo", "port": 8080}
    assert doc.source() == path.read_text()


@pytest.mark.parametrize("content", [None, b"a: \xff\n"])
def test_parse_file_failures(tmp_path, content):
    path = tmp_path / "bad.yaml"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(OSError) as info:
        ty.parse_file(str(path))
    assert str(info.value).startswith("Failed to read file: ")


# --- failures -------------------------------------------------------------

@pytest.mark.parametrize("text", ["a: [1, 2\n", "a: b: c\n", "- a\nb: c\n", "key: 'open\n", "%YAML 2.0\n--- a\n"])
def test_syntax_errors(text):
    with pytest.raises(ty.YamlParseError) as info:
        ty.parse(text)
    assert str(info.value).startswith("YAML parse error: ")


def test_syntax_error_position():
    with pytest.raises(ty.YamlParseError) as info:
        ty.safe_load("a: 1\nb: [1, 2\n")
    msg = str(info.value)
    assert " at byte " in msg and " line 3 column 1" in msg


def test_duplicate_keys():
    with pytest.raises(ty.YamlDuplicateKeyError) as info:
        ty.safe_load("a: 1\na: 2")
    assert str(info.value) == "duplicate key: a"
    doc = ty.parse("a: 1\nb: 0\na: 2", allow_duplicate_keys=True)
    assert list(doc.to_dict().items()) == [("a", 2), ("b", 0)]


def test_duplicate_reports_last_and_ignores_null_keys():
    with pytest.raises(ty.YamlDuplicateKeyError) as info:
        ty.safe_load("x: 1\nx: 2\ny: 1\ny: 2\n")
    assert str(info.value) == "duplicate key: y"
    assert ty.safe_load("~: 1\n~: 2\n") == {"~": 2}
    assert ty.safe_load("null: 1\nNULL: 2\nnull: 3\n") == {"null": 3, "NULL": 2}


def test_differently_quoted_keys_are_distinct():
    # plain and quoted keys differ as nodes; as dict keys the later value wins
    assert ty.safe_load("a: 1\n'a': 2\n\"a\": 3\n") == {"a": 3}


def test_duplicate_check_in_large_mapping():
    text = "".join(f"k{i}: {i}\n" for i in range(5000)) + "k17: again\n"
    with pytest.raises(ty.YamlDuplicateKeyError) as info:
        ty.safe_load(text)
    assert str(info.value) == "duplicate key: k17"


def test_duplicate_complex_key_is_rendered():
    with pytest.raises(ty.YamlDuplicateKeyError) as info:
        ty.safe_load("? [a]\n: 1\n? [a]\n: 2\n")
    assert str(info.value).startswith('duplicate key: Sequence { items: [Scalar { value: "a"')


# An explicit key nested in the block content of another explicit key: the
# outer key keeps its value, whatever sits between them.
NESTED_EXPLICIT_KEYS = [
    ("? ? a\n  : b\n: c\n", "? {a: b}\n: c\n"),
    ("?\n  ? a\n  : b\n: c\n", "? {a: b}\n: c\n"),
    ("? - ? a\n    : b\n: c\n", "? [{a: b}]\n: c\n"),
    ("?\n  x:\n    ? a\n    : b\n: c\n", "? {x: {a: b}}\n: c\n"),
    ("?\n  ? a\n  : b\n  z: 1\n: c\n", "? {a: b, z: 1}\n: c\n"),
    ("? ? a\n: c\n", "? {a}\n: c\n"),
    ("? ? ? a\n    : b\n  : c\n: d\n", "? {? {a: b} : c}\n: d\n"),
    ("k:\n  ? ? a\n    : b\n  : c\nz: 1\n", "k:\n  ? {a: b}\n  : c\nz: 1\n"),
]


@pytest.mark.parametrize("text,written", NESTED_EXPLICIT_KEYS)
def test_nested_explicit_keys(text, written):
    doc = ty.parse(text)
    assert len(doc) == len(ty.parse(written))
    assert doc.to_yaml() == written
    assert ty.parse(written).to_yaml() == written


@pytest.mark.parametrize("text", [
    "? ? - |-\n      123\n  : b\n: c\n",  # a str that only a block scalar keeps a str
    "? # outer\n  ? - x # inner\n  : b\n: c\n",
])
def test_block_explicit_key_inside_explicit_key_round_trips(text):
    # Keys that flow text cannot carry are written as blocks under "? ".
    written = ty.parse(text).to_yaml()
    assert written.count("?") == 2
    again = ty.parse(written)
    assert len(again) == 1
    assert again.to_yaml() == written


def test_max_depth():
    text = "a:\n  - b: 1\n"
    with pytest.raises(ty.YamlMaxDepthError) as info:
        ty.parse(text, max_depth=2)
    assert str(info.value) == "Maximum YAML depth exceeded (max=2)"
    assert ty.safe_load(text, max_depth=3) == {"a": [{"b": 1}]}
    assert ty.safe_load("scalar", max_depth=0) == "scalar"
    with pytest.raises(ty.YamlMaxDepthError):
        ty.safe_load("[[[[1]]]]", max_depth=3)


def test_syntax_error_wins_over_depth():
    with pytest.raises(ty.YamlParseError) as info:
        ty.safe_load("[[[[1]]]] ]", max_depth=1)
    assert not isinstance(info.value, ty.YamlMaxDepthError)


def test_deep_nesting_with_raised_limit():
    n = 200_000
    value = ty.safe_load("[" * n + "]" * n, max_depth=10**7)
    depth = 0
    while value:
        value = value[0]
        depth += 1
    assert depth == n - 1


@pytest.mark.parametrize("schema", ["yaml", "core2", ""])
def test_unknown_schema(schema):
    with pytest.raises(ty.YamlTypeError) as info:
        ty.safe_load("a: 1", schema=schema)
    assert str(info.value) == f"Unsupported schema '{schema}'. Supported: core, json, failsafe, yaml1.1"


# --- schemas ---------------------------------------------------------------

@pytest.mark.parametrize("schema,text,expected", [
    ("core", "Yes", "Yes"), ("core", "TRUE", True), ("core", "tRUE", "tRUE"),
    ("core", '" 42 "', 42), ("core", "0o17", 15), ("core", "0o", "0o"),
    ("core", "12345678901234567890", "12345678901234567890"), ("core", "1.5e3", 1500.0),
    ("core", ".5", 0.5), ("core", "+.inf", "+.inf"), ("core", "-.INF", -math.inf),
    ("core", "'123'", 123), ("core", "1_000", "1_000"), ("core", "+5", 5), ("core", "007", 7),
    ("core", "0x1F", 31), ("core", "0x-1", -1), ("core", "~", None), ("core", "", None),
    ("json", ".inf", ".inf"), ("json", "0x10", "0x10"), ("json", "1e2", 100.0), ("json", "~", None),
    ("yaml1.1", "on", True), ("yaml1.1", "Off", False), ("yaml1.1", "0x1A", 26), ("yaml1.1", "y", True),
    ("failsafe", "null", "null"), ("failsafe", "12", "12"),
    ("Yaml1.1", "yes", True), ("yaml.org,2002:json", "1", 1),
])
def test_schema_resolution(schema, text, expected):
    assert ty.safe_load("v: " + text, schema=schema) == {"v": expected}


def test_nan_and_block_scalars():
    v = ty.safe_load("a: .nan\nb: |\n  123\nc: >-\n  456\nd: 123\n")
    assert math.isnan(v["a"])
    assert v["b"] == "123\n" and v["c"] == "456" and v["d"] == 123


def test_document_keeps_its_schema():
    doc = ty.parse("a: yes\nb: 0x10\n", schema="yaml1.1")
    assert doc.to_dict() == {"a": True, "b": 16}
    assert ty.parse("a: 0x10\n", schema="json").to_dict() == {"a": "0x10"}


# --- values ---------------------------------------------------------------

def test_scalar_keys_are_their_text():
    assert ty.safe_load('1: a\n"1": b\ntrue: c\n') == {"1": "b", "true": "c"}


def test_collection_key_is_its_rendering():
    v = ty.safe_load("? {a: 1}\n: x\n")
    (key,) = v
    assert key.startswith('Mapping { pairs: {Scalar { value: "a", style: Plain, comment: None')
    assert v[key] == "x"


def test_aliases_give_fresh_copies():
    v = ty.safe_load("base: &b {x: [1, 2]}\none: *b\ntwo: *b\n")
    assert v["one"] == v["two"] == {"x": [1, 2]}
    v["one"]["x"].append(3)
    assert v["two"] == {"x": [1, 2]}


def test_alias_cycles_and_redefined_anchors():
    assert ty.safe_load("&s [*s]") == [[None]]
    assert ty.safe_load("&s [a, *s]") == ["a", ["a", None]]
    assert ty.safe_load("a: *nowhere") == {"a": None}
    v = ty.safe_load("a: &x first\nb: *x\nc: &x second\nd: *x\n")
    assert v == {"a": "first", "b": "first", "c": "second", "d": "second"}


def test_alias_bomb_fails_fast():
    text = 'a: &a ["lol","lol","lol","lol","lol","lol","lol","lol","lol"]\n'
    prev = "a"
    for name in "bcdefghi":
        text += f"{name}: &{name} [" + ",".join([f"*{prev}"] * 9) + "]\n"
        prev = name
    with pytest.raises(ty.YamlParseError):
        ty.safe_load(text)
    with pytest.raises(ty.YamlParseError):
        ty.parse(text).to_dict()


def test_many_ordinary_aliases_load():
    text = "base: &b {k: v}\nitems:\n" + "".join("  - *b\n" for _ in range(5000))
    assert len(ty.safe_load(text)["items"]) == 5000


# --- merge keys -----------------------------------------------------------

def test_merge_order_and_explicit_keys_win():
    text = "b: &b\n  x: 1\n  y: 2\nt:\n  <<: *b\n  y: 3\n  z: 4\n"
    assert list(ty.safe_load(text)["t"].items()) == [("x", 1), ("z", 4), ("y", 3)]


def test_merge_list_of_aliases_later_source_value_wins():
    text = "a: &a {k: 1, p: 1}\nb: &b {k: 2, q: 2}\nt:\n  <<: [*a, *b]\n  own: 0\n"
    assert list(ty.safe_load(text)["t"].items()) == [("k", 2), ("p", 1), ("q", 2), ("own", 0)]


def test_merge_that_adds_nothing_keeps_key():
    text = "b: &b {x: 1}\nt:\n  <<: *b\n  x: 2\n"
    assert ty.safe_load(text)["t"] == {"<<": {"x": 1}, "x": 2}


@pytest.mark.parametrize("key", ["'<<'", "!!merge <<", "&m <<"])
def test_only_plain_merge_keys_merge(key):
    text = f"b: &b {{x: 1}}\nt:\n  {key}: *b\n"
    assert ty.safe_load(text)["t"] == {"<<": {"x": 1}}


def test_merges_can_be_turned_off():
    text = "b: &b {x: 1}\nt:\n  <<: *b\n"
    assert ty.parse(text, resolve_merges=False).to_dict()["t"] == {"<<": {"x": 1}}
    assert ty.parse(text).to_dict()["t"] == {"x": 1}


# --- parser guards --------------------------------------------------------

@pytest.mark.parametrize("text,expected", [
    ("''''''''''''", "'''''"),
    ("''''''", "''"),
    ("'it''s'", "it's"),
    ("'a\n  b\n\n  c  '", "a b\nc  "),
    ('"a \\\n   b"', "a b"),
    ('"\\x41\\u00e9\\U0001F600\\t"', "A\u00e9\U0001F600\t"),
    ("--- >\na\n    c\n", "a\n    c\n"),
    ("--- |\na\n  c\n", "a\n  c\n"),
    ("k: |2-\n   x\n  y\n", {"k": " x\ny"}),
    ("k: >+\n  a\n  b\n\n", {"k": "a b\n\n"}),
])
def test_scalar_text(text, expected):
    assert ty.safe_load(text) == expected


def test_escaped_scalar_parse_does_not_leak():
    resource = pytest.importorskip("resource")
    for _ in range(20000):
        ty.parse("''''''''''''")
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for _ in range(100000):
        ty.parse("''''''''''''")
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    assert after - before < 8 * 1024  # KiB; a 512-byte leak per parse would be ~50 MB


def test_nul_byte_never_truncates_silently():
    # The parser would take NUL for the end of input and drop everything after it.
    import io
    text = "a: x\x00y\nb: 2\n"
    for load in (ty.safe_load, ty.parse, ty.parse_all_docs, ty.safe_loads, lambda s: list(ty.parse_stream(s)),
                 lambda s: list(ty.YAML().load_stream(io.StringIO(s)))):
        with pytest.raises(ty.YamlParseError) as info:
            load(text)
        assert "U+0000" in str(info.value)
