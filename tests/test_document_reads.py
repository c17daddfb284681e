"""YamlDocument reads: len, membership, indexing, get with paths, iteration,
root_type, version, source, str/repr and reparse."""

import pytest

import tessel_yaml as ty

EMITTER_READY = str(ty.parse("a: 1")) != "YamlDocument(error)"
needs_emitter = pytest.mark.skipif(not EMITTER_READY, reason="YAML emitter not built yet")
needs_editing = pytest.mark.skipif(
    not hasattr(ty.YamlDocument, "_set_path"), reason="document editing not built yet"
)

NESTED = "a:\n  b: [x, y]\n  c: {d: 1}\nn: 3\n"


def raises_exactly(exc, fn, *args):
    """Call fn(*args), expecting exactly `exc` (not a subclass); return its message."""
    with pytest.raises(exc) as info:
        fn(*args)
    assert type(info.value) is exc
    assert len(info.value.args) == 1
    return info.value.args[0]


@pytest.fixture
def nested():
    return ty.parse(NESTED)


# --- roots of every kind: len, membership, indexing, iteration ----------------

@pytest.mark.parametrize("text,kind,length,items", [
    ("a: 1\nb: 2\n", "mapping", 2, ["a", "b"]),
    ("{}", "mapping", 0, []),
    ("- x\n- y\n- z\n", "sequence", 3, ["x", "y", "z"]),
    ("[]", "sequence", 0, []),
    ("hello", "scalar", 0, []),
    ("~", "scalar", 0, []),
    ("", "null", 0, []),
    ("  \n", "null", 0, []),
    ("# only a comment\n", "null", 0, []),
])
def test_root_kinds(text, kind, length, items):
    doc = ty.parse(text)
    assert doc.root_type() == kind
    assert len(doc) == length
    assert list(doc) == items
    assert doc.version() == "1.2"


def test_alias_root_type():
    # the last document of the stream is kept, and it is an alias
    assert ty.parse("--- &a x\n--- *a\n").root_type() == "alias"


def test_version_ignores_yaml_directive():
    assert ty.parse("%YAML 1.1\n---\na: 1\n").version() == "1.2"


@pytest.mark.parametrize("text", ["hello", "42", "", "--- &a x\n--- *a\n"])
def test_non_collection_root_is_not_subscriptable(text):
    doc = ty.parse(text)
    for key in ("a", 0):
        assert raises_exactly(ty.YamlTypeError, doc.__getitem__, key) == "YamlDocument is not subscriptable"
    assert "a" not in doc
    assert doc.get("a", 7) == 7


# --- mapping root ---------------------------------------------------------------

def test_mapping_indexing(nested):
    assert nested["n"] == 3
    assert nested["a"] == {"b": ["x", "y"], "c": {"d": 1}}
    assert "a" in nested and "n" in nested
    assert "b" not in nested  # only top-level keys


def test_mapping_index_errors(nested):
    assert raises_exactly(KeyError, nested.__getitem__, "zz") == "Key 'zz' not found"
    for key in (0, 1.5, None, b"a"):
        assert raises_exactly(ty.YamlTypeError, nested.__getitem__, key) == "Key must be a string"


@pytest.mark.parametrize("key", [1, None, b"a", ("a",)])
def test_membership_needs_str(nested, key):
    with pytest.raises(TypeError) as info:
        key in nested  # noqa: B015
    assert type(info.value) is TypeError


@pytest.mark.parametrize("text", [
    "'a': 1\n",          # quoted key
    '"a": 1\n',
    "&k a: 1\n",         # anchored key
    "!t a: 1\n",         # tagged key
    "a: 1  # note\n",    # key carrying the inline comment of its line
])
def test_plain_lookups_miss_decorated_keys_but_paths_find_them(text):
    doc = ty.parse(text)
    assert "a" not in doc
    assert raises_exactly(KeyError, doc.__getitem__, "a") == "Key 'a' not found"
    assert doc.get("a") is None
    assert doc.get("a", "dflt") == "dflt"
    assert doc.get("$.a") == 1
    assert doc.to_dict() == {"a": 1}


def test_path_takes_first_key_with_the_text_plain_lookup_the_plain_key():
    doc = ty.parse("'a': 1\na: 2\n")
    assert doc.get("$.a") == 1
    assert doc["a"] == 2
    assert doc.get("a") == 2
    assert len(doc) == 2


def test_tree_readers_do_not_follow_aliases():
    doc = ty.parse("x: &A {k: 1}\ny: *A\nz: [*A, 2]\nw: {v: *A}\n")
    assert doc["y"] is None
    assert doc["z"] == [None, 2]
    assert doc["w"] == {"v": None}
    assert doc.get("y") is None
    assert doc.get("y.k", "miss") == "miss"
    assert doc.get("x.k") == 1
    assert doc.to_dict()["y"] == {"k": 1}
    assert doc.to_dict()["w"] == {"v": {"k": 1}}


def test_iteration_resolves_keys_by_schema():
    doc = ty.parse("1: a\ntrue: b\nx: c\n'2': d\n~: e\n")
    assert list(doc) == [1, True, "x", 2, None]
    assert [type(k) for k in doc][:2] == [int, bool]
    # to_dict keeps key text instead
    assert list(doc.to_dict()) == ["1", "true", "x", "2", "~"]


def test_iteration_converts_complex_keys_while_to_dict_renders_them():
    doc = ty.parse("? {a: 1}\n: v\n? [x]\n: w\nk: {? [1] : z}\n")
    assert list(doc) == [{"a": 1}, ["x"], "k"]
    rendered = list(doc.to_dict())
    assert rendered[0].startswith("Mapping { pairs: {")
    assert rendered[1].startswith("Sequence { items: [")
    # a complex key inside a value is rendered by the tree readers as well
    [inner] = doc["k"]
    assert inner.startswith("Sequence { items: [Scalar { value: \"1\"")


def test_iterator_protocol(nested):
    it = iter(nested)
    assert iter(it) is it
    assert next(it) == "a"
    assert next(it) == "n"
    with pytest.raises(StopIteration):
        next(it)


def test_readers_use_the_document_schema():
    doc = ty.parse("n: 0x10\nf: on\ns: [.inf]\n", schema="json")
    assert doc["n"] == "0x10"
    assert doc.get("$.s[0]") == ".inf"
    assert doc.get("f") == "on"
    doc11 = ty.parse("n: 0x10\nf: on\n", schema="yaml1.1")
    assert doc11["n"] == 16 and doc11["f"] is True
    assert ty.parse("- 1\n- true\n", schema="failsafe")[1] == "true"


# --- sequence root ----------------------------------------------------------------

def test_sequence_indexing():
    doc = ty.parse("- a\n- {b: 1}\n- [2, 3]\n")
    assert doc[0] == "a"
    assert doc[1] == {"b": 1}
    assert doc[2] == [2, 3]
    assert list(doc) == ["a", {"b": 1}, [2, 3]]
    assert "a" not in doc  # membership is for mapping roots only


class Idx:
    def __index__(self):
        return 1


def test_sequence_index_accepts_index_protocol():
    assert ty.parse("- a\n- b\n")[Idx()] == "b"


@pytest.mark.parametrize("key", [-1, -3, "0", 1.0, None, 2**70])
def test_sequence_index_must_be_non_negative_integer(key):
    doc = ty.parse("- a\n- b\n")
    assert raises_exactly(ty.YamlTypeError, doc.__getitem__, key) == "Index must be an integer"


@pytest.mark.parametrize("index", [2, 100])
def test_sequence_index_out_of_range(index):
    doc = ty.parse("- a\n- b\n")
    assert raises_exactly(IndexError, doc.__getitem__, index) == f"Index {index} out of range (len=2)"


def test_empty_sequence_index_out_of_range():
    assert raises_exactly(IndexError, ty.parse("[]").__getitem__, 0) == "Index 0 out of range (len=0)"


# --- get: simple and path forms ------------------------------------------------

@pytest.mark.parametrize("path,expected", [
    ("n", 3),
    ("a", {"b": ["x", "y"], "c": {"d": 1}}),
    ("a.b", ["x", "y"]),
    ("a.b[0]", "x"),
    ("a.b[1]", "y"),
    ("a.b[-1]", "y"),
    ("a.b[-2]", "x"),
    ("$.a.b[0]", "x"),
    ("$a.b[0]", "x"),
    ("a.c.d", 1),
    ("a..c...d", 1),          # runs of dots are skipped
    ("$a$c$d", 1),            # '$' inside a path separates segments
    ("a.c$d", 1),
    ("a.b[9223372036854775807]", "dflt"),
    ("a.b[-9223372036854775808]", "dflt"),
    ("a.b[5]", "dflt"),
    ("a.b[-3]", "dflt"),
    ("a.zz", "dflt"),
    ("zz.b", "dflt"),
    ("a[0]", "dflt"),         # index on a mapping
    ("a.b.x", "dflt"),        # key on a sequence
    ("n.x", "dflt"),          # key on a scalar
    ("n[0]", "dflt"),
    ("a.b[0].z", "dflt"),
    ("a.b[0][0]", "dflt"),
])
def test_get_paths(nested, path, expected):
    assert nested.get(path, "dflt") == expected


@pytest.mark.parametrize("path", ["$", "$."])
def test_get_empty_path_gives_whole_root(nested, path):
    assert nested.get(path) == nested.to_dict()


def test_get_default_is_none(nested):
    assert nested.get("zz") is None
    assert nested.get("a.zz") is None
    assert nested.get(key="n", default=0) == 3


def test_get_simple_form_is_a_literal_key():
    # no '$' at the start, no '.' and no '[': the whole text is one key
    doc = ty.parse("'a*': 1\na$b: 2\n'': 3\n")
    assert doc.get("a$b") == 2
    assert doc.get("a*", "dflt") == "dflt"  # quoted key: simple form wants a plain key
    assert doc.get("", "dflt") == "dflt"


def test_get_on_sequence_root():
    doc = ty.parse("- a\n- [b, c]\n")
    assert doc.get("[0]") == "a"
    assert doc.get("$[1][1]") == "c"
    assert doc.get("[-1][0]") == "b"
    assert doc.get("0", "dflt") == "dflt"  # simple form needs a mapping root
    assert doc.get("[2]", "dflt") == "dflt"


@pytest.mark.parametrize("text", ["hello", "", "- a\n"])
def test_get_simple_form_without_mapping_root_gives_default(text):
    assert ty.parse(text).get("a", 5) == 5


@pytest.mark.parametrize("path,detail", [
    ("a.*", "wildcard-or-deep-scan"),
    ("$.*", "wildcard-or-deep-scan"),
    ("a.b*", "wildcard-or-deep-scan"),
    ("a.b[0]*", "wildcard-or-deep-scan"),
    ("$..a", "wildcard-or-deep-scan"),
    ("..a", "wildcard-or-deep-scan"),
    ("$*", "wildcard-or-deep-scan"),
])
def test_get_refuses_wildcards(nested, path, detail):
    assert raises_exactly(ty.YamlPathError, nested.get, path) == "invalid path: " + detail


@pytest.mark.parametrize("path", [
    "a[x]", "a.b[]", "a.b[-]", "a.b[1", "a.b[12x]", "a.b[ 1]", "a.b[+1]",
    "a.b[99999999999999999999]", "a.b[-9223372036854775809]", "[",
])
def test_get_refuses_bad_indexes(nested, path):
    msg = raises_exactly(ty.YamlPathError, nested.get, path)
    assert msg.startswith("invalid path: invalid-index:")


def test_path_error_is_a_value_error(nested):
    with pytest.raises(ValueError):
        nested.get("a.*")
    # a syntax error raises even where the lookup would miss anyway
    with pytest.raises(ty.YamlPathError):
        ty.parse("x").get("q[z]", 0)


@pytest.mark.parametrize("args", [(), (1,), (None,), (b"a",)])
def test_get_argument_errors(nested, args):
    with pytest.raises(TypeError) as info:
        nested.get(*args)
    assert type(info.value) is TypeError


# --- source, str and repr -------------------------------------------------------

def test_source_is_the_loaded_text():
    text = "# head\na:   1   # keep spacing\n\nb: 'q'\n"
    assert ty.parse(text).source() == text
    assert ty.parse(text.encode()).source() == text
    assert ty.parse("").source() == ""


@needs_emitter
@pytest.mark.parametrize("text,emitted", [
    ("a: 1\n", "a: 1\n"),
    ("a:   1", "a: 1\n"),
    ("- x\n- y\n", "- x\n- y\n"),
    ("a:\n  b: c\n", "a:\n  b: c\n"),
])
def test_str_and_repr_emit_the_tree(text, emitted):
    doc = ty.parse(text)
    assert str(doc) == emitted
    assert repr(doc) == "YamlDocument(" + emitted + ")"
    assert doc.source() == text  # reading str() does not touch the source


def test_str_and_repr_when_emitter_fails():
    # nested deeper than the writer's fixed depth limit of 1000
    deep = "[" * 1001 + "]" * 1001
    doc = ty.parse(deep, max_depth=2000)
    assert str(doc) == "YamlDocument(error)"
    assert repr(doc) == "YamlDocument()"
    assert doc.source() == deep


@needs_emitter
@needs_editing
def test_str_reflects_edit_and_source_flushes():
    doc = ty.parse("a: 1\nb: 2\n")
    doc["a"] = 5
    assert "a: 5" in str(doc)
    assert doc.source() == "a: 5\nb: 2\n"
    assert repr(doc) == "YamlDocument(" + str(doc) + ")"


@needs_editing
def test_iterator_is_unaffected_by_later_edits():
    doc = ty.parse("a: 1\nb: 2\n")
    it = iter(doc)
    doc["c"] = 3
    del doc["a"]
    assert list(it) == ["a", "b"]
    assert list(doc) == ["b", "c"]


# --- reparse -----------------------------------------------------------------------

MERGE = "base: &b {x: 1}\nm:\n  <<: *b\n  y: 2\n"


def test_reparse_keeps_text_and_returns_none():
    doc = ty.parse("a: 1\nb: [2, 3]\n")
    assert doc.reparse() is None
    assert doc.to_dict() == {"a": 1, "b": [2, 3]}
    assert doc.source() == "a: 1\nb: [2, 3]\n"
    assert doc.version() == "1.2"


def test_reparse_switches_schema_for_later_reads():
    doc = ty.parse("n: 0x10\nf: on\n")
    assert doc["n"] == 16
    doc.reparse(schema="json")
    assert doc["n"] == "0x10" and doc.to_dict() == {"n": "0x10", "f": "on"}
    doc.reparse(schema="YAML1.1")  # names are lower-cased
    assert doc["n"] == 16 and doc["f"] is True
    doc.reparse()  # back to the default schema
    assert doc.to_dict() == {"n": 16, "f": "on"}


def test_reparse_merge_switch():
    doc = ty.parse(MERGE)
    assert doc["m"] == {"x": 1, "y": 2}
    doc.reparse(resolve_merges=False)
    assert doc["m"] == {"<<": None, "y": 2}  # the alias value reads as None here
    assert doc.to_dict()["m"] == {"<<": {"x": 1}, "y": 2}
    doc.reparse(True, "core")
    assert doc["m"] == {"x": 1, "y": 2}


def test_reparse_unknown_schema_leaves_document():
    doc = ty.parse("n: 0x10\n", schema="json")
    msg = raises_exactly(ty.YamlTypeError, doc.reparse, True, "Yaml")
    assert msg == "Unsupported schema 'Yaml'. Supported: core, json, failsafe, yaml1.1"
    assert doc["n"] == "0x10"


def test_reparse_reports_duplicate_key_as_parse_error():
    doc = ty.parse("a: 1\na: 2\n", allow_duplicate_keys=True)
    msg = raises_exactly(ty.YamlParseError, doc.reparse)
    assert msg == "duplicate key: a"
    assert doc.to_dict() == {"a": 2}  # unchanged


def test_reparse_reports_depth_as_parse_error():
    text = "[" * 1001 + "]" * 1001
    doc = ty.parse(text, max_depth=2000)
    msg = raises_exactly(ty.YamlParseError, doc.reparse)
    assert msg == "YAML parse error: max depth exceeded (max=1000)"
    assert doc.root_type() == "sequence"


@pytest.mark.parametrize("kwargs", [{"resolve_merges": 1}, {"schema": 1}, {"bogus": True}])
def test_reparse_argument_errors(kwargs):
    with pytest.raises(TypeError) as info:
        ty.parse("a: 1").reparse(**kwargs)
    assert type(info.value) is TypeError
