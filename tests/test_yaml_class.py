"""The YAML class: construction checks, stored settings and its loading methods."""

import inspect
import re

import pytest

import tessel_yaml as ty

MERGE = "base: &b {x: 1}\nm:\n  <<: *b\n  y: 2\n"
MERGED = {"x": 1, "y": 2}
UNMERGED = {"<<": {"x": 1}, "y": 2}
DEEP3 = "a:\n  - b: 1\n"  # mapping > sequence > mapping: three levels


def raises_exactly(exc, fn, *args, **kwargs):
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    assert type(info.value) is exc
    assert len(info.value.args) == 1
    return info.value.args[0]


# --- the class itself ---------------------------------------------------------

def test_class_surface():
    assert ty.YAML.__doc__ is None
    assert str(inspect.signature(ty.YAML)) == (
        "(typ='rt', schema='core', max_depth=1000, allow_duplicate_keys=False)"
    )
    y = ty.YAML()
    assert re.fullmatch(r"<tessel_yaml\.YAML object at 0x[0-9a-fA-F]+>", repr(y))


@pytest.mark.parametrize("name", ["typ", "schema", "max_depth", "allow_duplicate_keys"])
def test_settings_are_not_attributes(name):
    y = ty.YAML()
    assert not hasattr(y, name)
    with pytest.raises(AttributeError):
        setattr(y, name, "safe")


@pytest.mark.parametrize("kwargs", [
    {},
    {"typ": "rt"}, {"typ": "safe"}, {"typ": "full"},
    {"schema": "core"}, {"schema": "json"}, {"schema": "failsafe"}, {"schema": "yaml1.1"},
    {"max_depth": 0}, {"max_depth": 2**64 - 1},
    {"allow_duplicate_keys": True},
])
def test_accepted_settings(kwargs):
    y = ty.YAML(**kwargs)
    assert y.parse("x").root_type() == "scalar"


def test_positional_construction():
    y = ty.YAML("safe", "json", 5, True)
    assert y.safe_load("a: 0x10\na: 1") == {"a": 1}
    assert y.parse("n: 0x10").to_dict() == {"n": "0x10"}


@pytest.mark.parametrize("typ", ["RT", "Safe", "bad", "", " rt", "unsafe"])
def test_invalid_typ(typ):
    msg = raises_exactly(ty.YamlTypeError, ty.YAML, typ=typ)
    assert msg == f"Invalid YAML type: '{typ}'. Valid types: rt, safe, full"


@pytest.mark.parametrize("schema", [
    "CORE", "Json", "yaml.org,2002:json", "yaml.org,2002", "1.1", "YAML1.1", "bogus", "",
])
def test_invalid_schema(schema):
    msg = raises_exactly(ty.YamlTypeError, ty.YAML, schema=schema)
    assert msg == f"Invalid schema: '{schema}'. Valid schemas: core, yaml1.1, failsafe, json"


def test_module_level_accepts_what_the_class_refuses():
    assert ty.safe_load("a: 1", schema="CORE") == {"a": 1}
    assert ty.safe_load("a: 1", schema="yaml.org,2002:json") == {"a": 1}
    with pytest.raises(ty.YamlTypeError):
        ty.YAML(schema="CORE")


def test_type_is_checked_before_schema():
    msg = raises_exactly(ty.YamlTypeError, ty.YAML, typ="bad", schema="bad")
    assert msg.startswith("Invalid YAML type: 'bad'")


def test_messages_are_english_in_every_language():
    ty.set_language("ja-JP")
    try:
        assert raises_exactly(ty.YamlTypeError, ty.YAML, "x").startswith("Invalid YAML type: ")
        assert raises_exactly(ty.YamlTypeError, ty.YAML, schema="x").startswith("Invalid schema: ")
    finally:
        ty.set_language("en")


@pytest.mark.parametrize("kwargs,exc", [
    ({"typ": 1}, TypeError),
    ({"schema": None}, TypeError),
    ({"max_depth": "3"}, TypeError),
    ({"max_depth": 1.5}, TypeError),
    ({"max_depth": -1}, OverflowError),
    ({"max_depth": 2**64}, OverflowError),
    ({"allow_duplicate_keys": "yes"}, TypeError),
    ({"bogus": 1}, TypeError),
])
def test_constructor_argument_errors(kwargs, exc):
    with pytest.raises(exc) as info:
        ty.YAML(**kwargs)
    assert type(info.value) is exc


def test_too_many_positional_arguments():
    with pytest.raises(TypeError):
        ty.YAML("rt", "core", 1000, False, 1)


# --- merge resolution follows typ, except for safe_load(s) ------------------------

@pytest.mark.parametrize("typ,merged", [("rt", True), ("full", True), ("safe", False)])
def test_merge_resolution_by_typ(typ, merged):
    y = ty.YAML(typ=typ)
    want = MERGED if merged else UNMERGED
    assert y.parse(MERGE).to_dict()["m"] == want
    assert y.parse(MERGE.encode()).to_dict()["m"] == want
    assert [d.to_dict()["m"] for d in y.parse_all_docs(MERGE + "---\n" + MERGE)] == [want, want]
    # safe_load and safe_loads always resolve
    assert y.safe_load(MERGE)["m"] == MERGED
    assert [d["m"] for d in y.safe_loads(MERGE + "---\n" + MERGE)] == [MERGED, MERGED]


@pytest.mark.parametrize("typ,merged", [("rt", True), ("safe", False)])
def test_parse_file_merge_resolution_by_typ(tmp_path, typ, merged):
    path = tmp_path / "m.yaml"
    path.write_text(MERGE, encoding="utf-8")
    doc = ty.YAML(typ=typ).parse_file(str(path))
    assert doc.to_dict()["m"] == (MERGED if merged else UNMERGED)
    assert doc.source() == MERGE


# --- stored settings reach every loading method --------------------------------------

def load_each(y, text):
    """Run text through every loading method of y; return the results as plain values."""
    return {
        "parse": lambda: y.parse(text).to_dict(),
        "safe_load": lambda: y.safe_load(text),
        "safe_loads": lambda: y.safe_loads(text)[0],
        "parse_all_docs": lambda: y.parse_all_docs(text)[0].to_dict(),
    }


@pytest.mark.parametrize("method", ["parse", "safe_load", "safe_loads", "parse_all_docs", "parse_file"])
def test_stored_settings_apply(tmp_path, method):
    def run(y, text):
        if method == "parse_file":
            path = tmp_path / "in.yaml"
            path.write_text(text, encoding="utf-8")
            return y.parse_file(str(path)).to_dict()
        return load_each(y, text)[method]()

    # schema
    assert run(ty.YAML(schema="json"), "a: 0x10\nb: .inf") == {"a": "0x10", "b": ".inf"}
    assert run(ty.YAML(schema="yaml1.1"), "a: on") == {"a": True}
    assert run(ty.YAML(schema="failsafe"), "a: 1") == {"a": "1"}
    assert run(ty.YAML(), "a: 0x10") == {"a": 16}
    # duplicate keys
    msg = raises_exactly(ty.YamlDuplicateKeyError, run, ty.YAML(), "a: 1\na: 2")
    assert msg == "duplicate key: a"
    assert run(ty.YAML(allow_duplicate_keys=True), "a: 1\na: 2") == {"a": 2}
    # depth
    msg = raises_exactly(ty.YamlMaxDepthError, run, ty.YAML(max_depth=2), DEEP3)
    assert msg == "Maximum YAML depth exceeded (max=2)"
    assert run(ty.YAML(max_depth=3), DEEP3) == {"a": [{"b": 1}]}
    assert run(ty.YAML(max_depth=2), "a:\n  - 1\n") == {"a": [1]}
    # syntax errors
    msg = raises_exactly(ty.YamlParseError, run, ty.YAML(), "a: [1, 2\n")
    assert msg.startswith("YAML parse error: ")


def test_documents_keep_the_stored_schema():
    doc = ty.YAML(schema="json").parse("a: 0x10\nb: [on]")
    assert doc["a"] == "0x10"
    assert doc.get("b[0]") == "on"
    assert ty.YAML(schema="failsafe").parse_all_docs("- 1\n")[0][0] == "1"


def test_loading_method_results():
    y = ty.YAML()
    doc = y.parse("a: 1\n")
    assert isinstance(doc, ty.YamlDocument) and doc.source() == "a: 1\n"
    docs = y.parse_all_docs("a: 1\n---\n- 2\n")
    assert [d.root_type() for d in docs] == ["mapping", "sequence"]
    assert all(d.source() == "a: 1\n---\n- 2\n" for d in docs)
    assert y.parse_all_docs("") == []
    assert y.safe_loads("a: 1\n---\n- 2\n") == [{"a": 1}, [2]]
    assert y.parse("").root_type() == "null"


def test_parse_input_types():
    y = ty.YAML()
    assert y.parse(yaml="k: é".encode()).to_dict() == {"k": "é"}
    assert raises_exactly(ty.YamlTypeError, y.parse, 123) == "Expected str or bytes"
    msg = raises_exactly(ty.YamlParseError, y.parse, b"a: \xff")
    assert msg.startswith("Invalid UTF-8: ")


@pytest.mark.parametrize("method", ["safe_load", "safe_loads", "parse_all_docs", "parse_file"])
@pytest.mark.parametrize("arg", [b"a: 1", 1, None])
def test_str_only_methods_reject_other_types(method, arg):
    with pytest.raises(TypeError) as info:
        getattr(ty.YAML(), method)(arg)
    assert type(info.value) is TypeError


def test_keyword_arguments():
    y = ty.YAML()
    assert y.safe_load(yaml="a: 1") == {"a": 1}
    assert y.safe_loads(yaml="a: 1") == [{"a": 1}]
    assert y.parse_all_docs(yaml="a: 1")[0]["a"] == 1
    with pytest.raises(TypeError):
        y.parse(text="a: 1")
    with pytest.raises(TypeError):
        y.safe_load()


def test_parse_file_missing(tmp_path):
    msg = raises_exactly(OSError, ty.YAML().parse_file, str(tmp_path / "nope.yaml"))
    assert msg.startswith("Failed to read file: ")


def test_parse_file_not_utf8(tmp_path):
    path = tmp_path / "bad.yaml"
    path.write_bytes(b"a: \xff\n")
    with pytest.raises(OSError) as info:
        ty.YAML().parse_file(path=str(path))
    assert str(info.value).startswith("Failed to read file: ")


def test_instance_is_reusable():
    y = ty.YAML(schema="json", allow_duplicate_keys=True)
    for _ in range(3):
        assert y.safe_load("a: 1\na: 0x1") == {"a": "0x1"}
    with pytest.raises(ty.YamlParseError):
        y.safe_load("[")
    assert y.safe_load("b: 2") == {"b": 2}
