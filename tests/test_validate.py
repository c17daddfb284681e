"""YamlDocument.validate: JSON Schema checks through the jsonschema package."""

import json
import sys
import types

import jsonschema
import pytest

import tessel_yaml as ty

DOC = "name: svc\nport: 8080\ntags: [a, b]\n"


def validate_error(doc, schema):
    with pytest.raises(ty.YamlValidateError) as info:
        doc.validate(schema)
    err = info.value
    assert type(err) is ty.YamlValidateError
    assert len(err.args) == 1 and type(err.args[0]) is str
    assert err.__cause__ is None and err.__context__ is None
    return err.args[0]


def package_message(instance, schema):
    """The message jsonschema itself gives for this instance and schema."""
    try:
        jsonschema.validate(instance=instance, schema=schema)
    except jsonschema.exceptions.ValidationError as exc:
        return exc.message
    except jsonschema.exceptions.SchemaError as exc:
        return exc.message
    except Exception as exc:  # noqa: BLE001 - anything without .message
        return f"{type(exc).__qualname__}: {exc}"
    raise AssertionError("schema accepted the instance")


@pytest.fixture
def fake_jsonschema(monkeypatch):
    """Replace the jsonschema package by a module whose validate records its
    calls and returns or raises what the test puts in `outcome`."""
    module = types.ModuleType("jsonschema")
    module.calls = []
    module.outcome = None

    def validate(*args, **kwargs):
        module.calls.append((args, kwargs))
        if isinstance(module.outcome, BaseException):
            raise module.outcome
        return module.outcome

    module.validate = validate
    monkeypatch.setitem(sys.modules, "jsonschema", module)
    return module


# --- with the real package ------------------------------------------------------

SCHEMA = {
    "type": "object",
    "required": ["name", "port"],
    "properties": {
        "name": {"type": "string"},
        "port": {"type": "integer", "maximum": 65535},
        "tags": {"type": "array", "items": {"type": "string"}},
    },
    "additionalProperties": False,
}


@pytest.mark.parametrize("schema", [SCHEMA, json.dumps(SCHEMA), {}, True, "{}", "true"])
def test_conforming_document(schema):
    assert ty.parse(DOC).validate(schema) is None


def test_spec_example_object():
    assert ty.parse("a: 1").validate({"type": "object"}) is None


@pytest.mark.parametrize("text,schema", [
    ("a: 1", '{"type": "array"}'),
    ("a: 1", {"type": "array"}),
    ("name: svc\n", SCHEMA),                             # required
    ("name: svc\nport: 70000\n", SCHEMA),                # maximum
    ("name: 1\nport: 80\n", SCHEMA),                     # type
    ("name: s\nport: 1\nextra: x\n", SCHEMA),            # additionalProperties
    ("name: s\nport: 1\ntags: [a, 2]\n", SCHEMA),        # nested item
    ("- 1\n- x\n", {"type": "array", "items": {"type": "integer"}}),
    ("hello", {"enum": ["bye"]}),
    ("a: 1", False),
])
def test_rejection_carries_the_package_message(text, schema):
    doc = ty.parse(text)
    instance = doc.to_dict()
    expected_schema = json.loads(schema) if isinstance(schema, str) else schema
    assert validate_error(doc, schema) == package_message(instance, expected_schema)


def test_spec_example_array_rejection():
    msg = validate_error(ty.parse("a: 1"), '{"type": "array"}')
    assert msg == "{'a': 1} is not of type 'array'"


def test_schema_rejected_by_the_package():
    msg = validate_error(ty.parse("a: 1"), {"type": 5})
    assert msg == package_message({"a": 1}, {"type": 5})


def test_schema_of_the_wrong_kind():
    # neither an object nor a boolean: whatever the package raises for it
    # (an exception without `message`, in current versions) becomes the message
    expected = package_message({"a": 1}, 5)
    assert validate_error(ty.parse("a: 1"), 5) == expected
    assert validate_error(ty.parse("a: 1"), "5") == expected


def test_instance_is_the_converted_document():
    # the document's own schema decides scalar types; aliases and merges are resolved
    text = "hex: 0x10\nbase: &b {k: 1}\nref: *b\nm:\n  <<: *b\n"
    schema = {
        "type": "object",
        "properties": {
            "hex": {"type": "string"},
            "ref": {"type": "object", "required": ["k"]},
            "m": {"type": "object", "required": ["k"], "not": {"required": ["<<"]}},
        },
    }
    assert ty.parse(text, schema="json").validate(schema) is None
    msg = validate_error(ty.parse(text), schema)
    assert msg == "16 is not of type 'string'"


def test_bad_json_schema_text_raises_the_decoder_error():
    with pytest.raises(json.JSONDecodeError) as info:
        ty.parse("a: 1").validate("{not json")
    assert not isinstance(info.value, ty.YamlValidateError)


def test_message_is_not_localised():
    ty.set_language("ja-JP")
    try:
        msg = validate_error(ty.parse("a: 1"), {"type": "array"})
    finally:
        ty.set_language("en")
    assert msg == "{'a': 1} is not of type 'array'"


@pytest.mark.parametrize("args,kwargs", [((), {}), (({}, {}), {}), ((), {"schemas": {}})])
def test_argument_errors(args, kwargs):
    with pytest.raises(TypeError) as info:
        ty.parse("a: 1").validate(*args, **kwargs)
    assert type(info.value) is TypeError


# --- without the package ----------------------------------------------------------

@pytest.mark.parametrize("schema", [{"type": "object"}, '{"type": "object"}', {"type": "array"}, True])
def test_missing_package(monkeypatch, schema):
    monkeypatch.setitem(sys.modules, "jsonschema", None)
    with pytest.raises(ModuleNotFoundError):
        ty.parse("a: 1").validate(schema)


def test_package_without_validate(monkeypatch):
    monkeypatch.setitem(sys.modules, "jsonschema", types.ModuleType("jsonschema"))
    with pytest.raises(AttributeError):
        ty.parse("a: 1").validate({})


# --- the call contract, seen through a stand-in package ---------------------------------

def test_validate_gets_keywords_only(fake_jsonschema):
    schema = {"type": "object"}
    assert ty.parse("a: [1, x]\n").validate(schema) is None
    [(args, kwargs)] = fake_jsonschema.calls
    assert args == ()
    assert set(kwargs) == {"instance", "schema"}
    assert kwargs["instance"] == {"a": [1, "x"]}
    assert kwargs["schema"] is schema  # a non-str schema is passed as it is


def test_str_schema_goes_through_json_loads(fake_jsonschema, monkeypatch):
    loads_calls = []
    parsed = {"parsed": True}

    def loads(*args, **kwargs):
        loads_calls.append((args, kwargs))
        return parsed

    monkeypatch.setattr(json, "loads", loads)
    ty.parse("a: 1").validate('{"any": "text"}')
    assert loads_calls == [(('{"any": "text"}',), {})]
    assert fake_jsonschema.calls[0][1]["schema"] is parsed


@pytest.mark.parametrize("schema", [None, 5, ["x"], b"{}"])
def test_non_str_schema_is_not_checked(fake_jsonschema, schema):
    assert ty.parse("a: 1").validate(schema) is None
    assert fake_jsonschema.calls[0][1]["schema"] is schema


def test_return_value_of_validate_is_ignored(fake_jsonschema):
    fake_jsonschema.outcome = False
    assert ty.parse("a: 1").validate({}) is None


class WithMessage(Exception):
    def __init__(self, message):
        super().__init__("str text")
        self.message = message


class Unprintable(Exception):
    def __str__(self):
        raise RuntimeError("no")


class Outer:
    class Inner(Exception):
        pass


@pytest.mark.parametrize("exc,expected", [
    (WithMessage("the message"), "the message"),
    (WithMessage(""), ""),
    (WithMessage(42), "WithMessage: str text"),
    (WithMessage(None), "WithMessage: str text"),
    (TypeError("wrong"), "TypeError: wrong"),
    (Outer.Inner("deep"), "Outer.Inner: deep"),
    (Unprintable(), "Unprintable: <exception str() failed>"),
    (KeyError("k"), "KeyError: 'k'"),
])
def test_rejection_message_forms(fake_jsonschema, exc, expected):
    fake_jsonschema.outcome = exc
    assert validate_error(ty.parse("a: 1"), {}) == expected
