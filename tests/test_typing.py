"""The type stub: it names everything the module has, and mypy --strict accepts
typical use of the API while catching wrong argument and result types."""

import ast
import importlib.util
import inspect
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import tessel_yaml as ty

STUBS = Path(__file__).resolve().parent.parent / "src" / "python" / "stubs"
STUB = STUBS / "tessel_yaml.pyi"
# classes the stub declares although the module does not export them
STUB_ONLY = {"YamlStream"}


def stub_tree():
    return ast.parse(STUB.read_text(encoding="utf-8"), filename=str(STUB))


def top_level(tree):
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            names[node.name] = node
        elif isinstance(node, ast.Assign):
            for target in node.targets:
                names[target.id] = node
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = node
    return names


def class_members(node):
    return {item.name for item in node.body if isinstance(item, ast.FunctionDef)}


def runtime_public_names():
    return {name for name in dir(ty) if not name.startswith("__")}


# --- the stub against the runtime module ------------------------------------------

def test_stub_files_exist():
    assert STUB.is_file()
    assert (STUBS / "py.typed").is_file()


def test_every_runtime_name_is_in_the_stub():
    missing = runtime_public_names() - set(top_level(stub_tree()))
    assert missing == set()


def test_stub_declares_nothing_public_that_the_module_lacks():
    public = {n for n in top_level(stub_tree()) if not n.startswith("_")}
    assert public - runtime_public_names() == STUB_ONLY


def test_exception_bases_match():
    names = top_level(stub_tree())
    for name in runtime_public_names():
        obj = getattr(ty, name)
        if isinstance(obj, type) and issubclass(obj, BaseException):
            bases = [ast.unparse(b) for b in names[name].bases]
            assert bases == [obj.__bases__[0].__name__], name


@pytest.mark.parametrize("cls", [ty.YamlDocument, ty.YAML, ty.StreamIterator])
def test_runtime_methods_are_in_the_stub(cls):
    declared = class_members(top_level(stub_tree())[cls.__name__])
    runtime = {n for n in vars(cls) if not n.startswith("__") and callable(getattr(cls, n))}
    assert runtime - declared == set()


def _parameters(fn_node):
    args = fn_node.args
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + args.defaults
    return [
        (a.arg, None if d is None else ast.literal_eval(d))
        for a, d in zip(positional, defaults)
    ]


@pytest.mark.parametrize("name", sorted(
    n for n in dir(ty) if not n.startswith("_") and inspect.isbuiltin(getattr(ty, n))
))
def test_function_parameters_match_runtime_signatures(name):
    node = top_level(stub_tree())[name]
    try:
        sig = inspect.signature(getattr(ty, name))
    except ValueError:
        pytest.skip(f"{name} has no runtime signature")
    runtime = [
        (p.name, None if p.default is inspect.Parameter.empty else p.default)
        for p in sig.parameters.values()
    ]
    assert _parameters(node) == runtime


def test_yaml_constructor_parameters_match():
    init = next(f for f in top_level(stub_tree())["YAML"].body
                if isinstance(f, ast.FunctionDef) and f.name == "__init__")
    runtime = [(p.name, p.default) for p in inspect.signature(ty.YAML).parameters.values()]
    assert _parameters(init)[1:] == runtime


# --- mypy ---------------------------------------------------------------------------

GOOD = '''
from __future__ import annotations

import io
from typing import Any

import tessel_yaml as ty
from tessel_yaml import YAML, YamlDocument, YamlParseError, YamlTagSkip


def upper(text: str) -> str:
    if not text:
        raise YamlTagSkip()
    return text.upper()


def on_event(event: dict[str, Any]) -> bool:
    kind: str = event["type"]
    return kind != "stream_end"


def reads(doc: YamlDocument) -> None:
    port: Any = doc.get("server.port", 0)
    first = doc["items"]
    item = doc[0]
    count: int = len(doc)
    present: bool = "a" in doc
    keys: list[Any] = list(doc)
    kind: str = doc.root_type()
    version: str = doc.version()
    text: str = doc.source()
    data: Any = doc.to_dict()
    doc.reparse(resolve_merges=False, schema="json")
    doc.validate({"type": "object"})
    doc.validate('{"type": "object"}')
    shown: str = str(doc) + repr(doc)
    print(port, first, item, count, present, keys, kind, version, text, data, shown)


def edits(doc: YamlDocument) -> None:
    doc["a"] = 2
    del doc["a"]
    doc._set_path(["b", 0], "z")
    doc._insert_path(["b"], 0, {"w": [1]})
    doc._append_path(("b",), None)
    doc._rename_path(["b"], "c")
    doc._delete_path(["c", -1])
    with doc as same:
        same.flush_source()
    revision: int = doc._revision()
    out: str = doc.to_yaml() + doc.to_yaml_with_options(indent_size=4, sort_keys=True, indent_offset=None)
    as_json: str = doc.to_json(indent=0)
    print(revision, out, as_json)


def loading() -> None:
    doc: YamlDocument = ty.parse("a: 1\\n", resolve_merges=True, schema="core", max_depth=10)
    doc = ty.parse(b"a: 1\\n", allow_duplicate_keys=True)
    plain: dict[str, Any] | list[Any] = ty.safe_load("a: 1", schema="json")
    many: list[dict[str, Any] | list[Any]] = ty.safe_loads("a: 1\\n---\\nb: 2\\n")
    docs: list[YamlDocument] = ty.parse_all_docs("a: 1", max_depth=5)
    from_file: YamlDocument = ty.parse_file("config.yaml", schema="yaml1.1")
    if isinstance(plain, dict):
        print(plain.get("a"))
    print(doc, many, docs, from_file)


def facade() -> None:
    y = YAML(typ="safe", schema="json", max_depth=100, allow_duplicate_keys=True)
    docs: list[YamlDocument] = y.parse_all_docs("a: 1") + [y.parse(b"a: 1"), y.parse_file("x.yaml")]
    values = [y.safe_load("a: 1"), *y.safe_loads("a: 1")]
    stream = y.load_stream(io.StringIO("a: 1"))
    for event in stream:
        line: int = event["line"]
        print(line)
    stream.close()
    for event in y.load_stream_file("big.yaml"):
        print(event["type"])
    with open("out.yaml", "w", encoding="utf-8") as fh:
        y.dump_stream(fh, [{"a": 1}, docs[0]], explicit_start=True)
    y.dump_stream(io.StringIO(), iter(values), sort_keys=True)
    y.dump_file("out.yaml", (d for d in docs), explicit_end=True)


def events() -> None:
    it = ty.parse_stream("a: 1")
    for event in it:
        print(event["value"])
    nothing: None = ty.parse_stream(b"a: 1", on_event=on_event)
    print(nothing, next(iter(ty.parse_stream("x"))))


def writing() -> None:
    text: str = ty.safe_dump({"a": 1}) + ty.from_dict([1, 2]) + ty.from_json('{"a": 1}')
    ty.dump_file({"a": [1, 2]}, "out.yaml")
    print(text)


def extras() -> None:
    ty.register_tag("!env", upper, priority=1)
    ty.register_tag(name="!up", handler=str.upper)
    ty.remove_tag("!env")
    ty.clear_tag_handlers()
    front, body = ty.read_markdown_str("---\\na: 1\\n---\\nbody", schema="core")
    if front is not None:
        print(front.get("a"))
    size: int = len(body)
    page = ty.read_markdown("page.md")
    ty.set_language("ja-JP")
    lang: str = ty.get_language() + ty.detect_language()
    langs: list[str] = ty.list_languages()
    best: str = ty.negotiate_language(["en-US", "ja"], default="en")
    print(size, page, lang, langs, best)


def errors() -> None:
    try:
        ty.parse("a: [")
    except YamlParseError as exc:
        message: str = exc.args[0]
        print(message)
    except (ty.YamlDuplicateKeyError, ty.YamlMaxDepthError, ty.YamlTypeError) as exc:
        print(exc)
    skip: type[ty.YamlTagError] = ty.YamlTagSkip
    as_type_error: type[TypeError] = ty.YamlTypeError
    others: list[type[ValueError]] = [
        ty.YamlEditError, ty.YamlPathError, ty.YamlSerializeError, ty.YamlValidateError,
    ]
    print(skip, as_type_error, others)
'''

BAD = '''
import io
from typing import Any

import tessel_yaml as ty

ty.parse(123)  # E
ty.safe_load(b"a: 1")  # E
lang: int = ty.get_language()  # E
ty.YAML().parse_file(1)  # E
ty.YAML(max_depth="3")  # E
ty.register_tag("!a", print, priority="1")  # E
ty.parse("a").reparse(schema=1)  # E
ty.read_markdown_str(b"x")  # E
iterator: ty.YamlStream = ty.parse_stream("a")  # E
nothing: None = ty.parse_stream("a")  # E
ty.YAML().load_stream(42)  # E
ty.YAML().dump_stream(io.BytesIO(), [])  # E
value_error: type[ValueError] = ty.YamlTypeError  # E
ty.parse("a").to_yaml_with_options(indent=4)  # E
ty.parse("a")._insert_path(["a"], "0", 1)  # E
ty.parse("a").no_such_method()  # E
front: dict[str, Any] = ty.read_markdown_str("x")[0]  # E
ty.safe_load("a", "core", 1, False, 1)  # E
'''


def run_mypy(tmp_path, cache_dir, source):
    sample = tmp_path / "sample.py"
    sample.write_text(textwrap.dedent(source), encoding="utf-8")
    env = dict(os.environ, MYPYPATH=str(STUBS))
    proc = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--hide-error-context",
         "--show-error-codes", "--cache-dir", str(cache_dir), str(sample)],
        cwd=tmp_path, env=env, capture_output=True, text=True, check=False,
    )
    return sample, proc


@pytest.fixture(scope="module")
def mypy_cache(tmp_path_factory):
    if importlib.util.find_spec("mypy") is None:
        pytest.skip("mypy is not installed")
    return tmp_path_factory.mktemp("mypy-cache")


def test_mypy_strict_accepts_typical_use(tmp_path, mypy_cache):
    _, proc = run_mypy(tmp_path, mypy_cache, GOOD)
    assert proc.returncode == 0, proc.stdout + proc.stderr


def test_mypy_strict_catches_misuse(tmp_path, mypy_cache):
    sample, proc = run_mypy(tmp_path, mypy_cache, BAD)
    assert proc.returncode == 1, proc.stdout + proc.stderr
    lines = sample.read_text(encoding="utf-8").splitlines()
    expected = {i for i, line in enumerate(lines, 1) if line.endswith("# E")}
    reported = {
        int(m.group(1))
        for m in re.finditer(r"^sample\.py:(\d+): error:", proc.stdout, re.MULTILINE)
    }
    assert reported == expected, proc.stdout
