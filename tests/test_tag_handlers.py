"""Tag handler registry: which loads apply handlers, calling order, declining
with YamlTagSkip, failures, and changes to the registry."""

import gc
import os
import subprocess
import sys
import weakref

import pytest

import tessel_yaml as ty


@pytest.fixture(autouse=True)
def empty_registry():
    ty.clear_tag_handlers()
    yield
    ty.clear_tag_handlers()


class Recorder:
    """A handler that logs (label, text) and then returns `result`, raises it
    when it is an exception, or declines with YamlTagSkip when it is None."""

    def __init__(self, log, label, result=None):
        self.log, self.label, self.result = log, label, result

    def __call__(self, *args, **kwargs):
        self.log.append((self.label, args, kwargs))
        if isinstance(self.result, BaseException):
            raise self.result
        if self.result is None:
            raise ty.YamlTagSkip()
        return self.result


def upper(text):
    return text.upper()


def tag_error(fn, *args):
    with pytest.raises(ty.YamlTagError) as info:
        fn(*args)
    assert type(info.value) is ty.YamlTagError
    assert len(info.value.args) == 1
    return info.value


# --- where handlers run ----------------------------------------------------------

def write_file(tmp_path, text):
    path = tmp_path / "t.yaml"
    path.write_text(text, encoding="utf-8")
    return str(path)


APPLYING = {
    "parse": lambda text, tmp: ty.parse(text).to_dict(),
    "parse bytes": lambda text, tmp: ty.parse(text.encode()).to_dict(),
    "safe_load": lambda text, tmp: ty.safe_load(text),
    "parse_file": lambda text, tmp: ty.parse_file(write_file(tmp, text)).to_dict(),
    "YAML.parse": lambda text, tmp: ty.YAML().parse(text).to_dict(),
    "YAML(safe).parse": lambda text, tmp: ty.YAML(typ="safe").parse(text).to_dict(),
}
NOT_APPLYING = {
    "parse_all_docs": lambda text, tmp: ty.parse_all_docs(text)[0].to_dict(),
    "safe_loads": lambda text, tmp: ty.safe_loads(text)[0],
    "YAML.safe_load": lambda text, tmp: ty.YAML().safe_load(text),
    "YAML.safe_loads": lambda text, tmp: ty.YAML().safe_loads(text)[0],
    "YAML.parse_file": lambda text, tmp: ty.YAML().parse_file(write_file(tmp, text)).to_dict(),
    "YAML.parse_all_docs": lambda text, tmp: ty.YAML().parse_all_docs(text)[0].to_dict(),
    "read_markdown_str": lambda text, tmp: ty.read_markdown_str("---\n" + text + "\n---\n")[0],
}


@pytest.mark.parametrize("load", APPLYING.values(), ids=APPLYING.keys())
def test_loads_that_apply_handlers(tmp_path, load):
    ty.register_tag("!env", upper)
    assert load("a: !env x\nb: y\n", tmp_path) == {"a": "X", "b": "y"}


@pytest.mark.parametrize("load", NOT_APPLYING.values(), ids=NOT_APPLYING.keys())
def test_loads_that_leave_tagged_scalars(tmp_path, load):
    log = []
    ty.register_tag("!env", Recorder(log, "h", "CHANGED"))
    assert load("a: !env x\nb: y\n", tmp_path) == {"a": "x", "b": "y"}
    assert log == []


def _event_stream_ready():
    try:
        ty.parse_stream("a")
    except NotImplementedError:
        return False
    return True


@pytest.mark.skipif(not _event_stream_ready(), reason="event stream not built yet")
def test_event_stream_leaves_tagged_scalars():
    log = []
    ty.register_tag("!env", Recorder(log, "h", "CHANGED"))
    values = [e["value"] for e in ty.parse_stream("a: !env x\n") if e["type"] == "scalar"]
    assert values == ["a", "x"]
    assert log == []


def test_reparse_drops_handler_results():
    ty.register_tag("!env", upper)
    doc = ty.parse("a: !env x\n")
    assert doc["a"] == "X"
    assert doc.source() == "a: !env x\n"
    doc.reparse()
    assert doc["a"] == "x"


def test_handler_gets_one_positional_str_with_the_loaded_text():
    log = []
    ty.register_tag("!env", Recorder(log, "h", "v"))
    ty.parse('a: !env "two\\twords"\nb: !env \'it\'\'s\'\nc: !env |\n  block\n')
    assert log == [
        ("h", ("two\twords",), {}),
        ("h", ("it's",), {}),
        ("h", ("block\n",), {}),
    ]
    assert all(type(args[0]) is str for _, args, _ in log)


@pytest.mark.parametrize("schema,text,expected", [
    ("core", "a: !num x", {"a": 42}),
    ("core", "a: !num 'x'", {"a": 42}),
    ("json", "a: !hex x", {"a": "0x10"}),
    ("core", "a: !hex x", {"a": 16}),
    ("failsafe", "a: !num x", {"a": "42"}),
])
def test_handler_result_is_typed_by_the_schema(schema, text, expected):
    ty.register_tag("!num", lambda s: "42")
    ty.register_tag("!hex", lambda s: "0x10")
    assert ty.parse(text, schema=schema).to_dict() == expected
    assert ty.safe_load(text, schema=schema) == expected


def test_tagged_block_scalar_result_stays_a_string():
    ty.register_tag("!num", lambda s: "42")
    assert ty.safe_load("a: !num |\n  x\n") == {"a": "42"}


# --- tag names --------------------------------------------------------------------

@pytest.mark.parametrize("name,text", [
    ("!env", "a: !env x"),
    ("!", "a: ! x"),
    ("!!str", "a: !!str x"),
    ("!!int", "a: !!int x"),
    ("tag:example.com,2000:foo", "%TAG !e! tag:example.com,2000:\n---\na: !e!foo x"),
    ("tag:x.com:y", "a: !<tag:x.com:y> x"),
])
def test_tag_names(name, text):
    ty.register_tag(name, lambda s: "hit")
    assert ty.safe_load(text) == {"a": "hit"}


@pytest.mark.parametrize("name", ["!ENV", "!en", "!envx", "env", "!!env", " !env"])
def test_names_match_exactly(name):
    ty.register_tag(name, lambda s: "hit")
    assert ty.safe_load("a: !env x\n") == {"a": "x"}


# --- which nodes are visited, and in what order -------------------------------------

def test_pass_visits_values_depth_first_in_document_order():
    log = []
    ty.register_tag("!t", Recorder(log, "h", "v"))
    ty.parse(
        "!t k1: !t a\n"
        "k2:\n"
        "  - !t b\n"
        "  - {!t k3: !t c, k4: [!t d]}\n"
        "k5: !t e\n"
    )
    assert [args[0] for _, args, _ in log] == ["a", "b", "c", "d", "e"]


def test_tagged_keys_are_left_alone():
    ty.register_tag("!env", upper)
    assert ty.safe_load("!env k: !env v\n") == {"k": "V"}


def test_sequence_root_and_nested_values():
    ty.register_tag("!env", upper)
    assert ty.safe_load("- !env a\n- b\n- [!env c]\n") == ["A", "b", ["C"]]
    assert ty.safe_load("m:\n  s:\n    - !env x\n") == {"m": {"s": ["X"]}}
    assert ty.safe_load("!env x") == "X"


def test_alias_reaches_the_handled_anchor():
    log = []
    ty.register_tag("!env", Recorder(log, "h", "X"))
    assert ty.safe_load("a: &n !env x\nb: *n\n") == {"a": "X", "b": "X"}
    assert len(log) == 1  # the alias itself is not handed over


def test_merged_copies_are_handled_too():
    log = []
    ty.register_tag("!env", Recorder(log, "h", "X"))
    data = ty.safe_load("base: &b {k: !env v}\nm:\n  <<: *b\n")
    assert data == {"base": {"k": "X"}, "m": {"k": "X"}}
    assert len(log) == 2


# --- calling order and declining ----------------------------------------------------

def test_lower_priority_first_and_first_string_wins():
    log = []
    ty.register_tag("!env", Recorder(log, "p5", "five"), priority=5)
    ty.register_tag("!env", Recorder(log, "p1", "one"), priority=1)
    assert ty.safe_load("a: !env x") == {"a": "one"}
    assert [label for label, _, _ in log] == ["p1"]


def test_skip_passes_unchanged_text_to_the_next_handler():
    log = []
    ty.register_tag("!env", Recorder(log, "p5", "five"), priority=5)
    ty.register_tag("!env", Recorder(log, "p1", None), priority=1)
    assert ty.safe_load("a: !env x") == {"a": "five"}
    assert [(label, args) for label, args, _ in log] == [("p1", ("x",)), ("p5", ("x",))]


def test_equal_priorities_run_in_registration_order():
    log = []
    for label in ("first", "second", "third"):
        ty.register_tag("!env", Recorder(log, label, None), priority=3)
    ty.register_tag("!env", Recorder(log, "early", None), priority=2)
    ty.register_tag("!env", Recorder(log, "late", None), priority=4294967295)
    assert ty.safe_load("a: !env x") == {"a": "x"}  # all declined: unchanged
    assert [label for label, _, _ in log] == ["early", "first", "second", "third", "late"]


def test_same_handler_registered_twice_runs_twice():
    log = []
    rec = Recorder(log, "h", None)
    ty.register_tag("!env", rec)
    ty.register_tag("!env", rec)
    ty.safe_load("a: !env x")
    assert len(log) == 2


def test_skip_subclass_declines():
    class Decline(ty.YamlTagSkip):
        pass

    log = []
    ty.register_tag("!env", Recorder(log, "a", Decline("no")))
    ty.register_tag("!env", Recorder(log, "b", "ok"))
    assert ty.safe_load("a: !env x") == {"a": "ok"}
    assert [label for label, _, _ in log] == ["a", "b"]


def test_handlers_run_per_scalar_and_per_load():
    log = []
    ty.register_tag("!env", Recorder(log, "h", "v"))
    ty.parse("a: !env 1\nb: !env 2\n")
    ty.safe_load("c: !env 3\n")
    assert [args[0] for _, args, _ in log] == ["1", "2", "3"]


# --- failures -------------------------------------------------------------------------

@pytest.mark.parametrize("result", [None, b"x", 1, ["x"], 1.5])
def test_non_string_result(result):
    ty.register_tag("!env", lambda s: result)
    err = tag_error(ty.parse, "a: !env x")
    assert str(err) == "Tag handler '!env' must return a string"


def test_non_string_result_stops_later_handlers():
    log = []
    ty.register_tag("!env", lambda s: None, priority=0)
    ty.register_tag("!env", Recorder(log, "later", "x"), priority=1)
    tag_error(ty.safe_load, "a: !env x")
    assert log == []


class Handlers:
    class Boom(Exception):
        pass


class UnprintableError(Exception):
    def __str__(self):
        raise RuntimeError("no text")


def raise_value_error(s):
    raise ValueError("bad")


def raise_boom(s):
    raise Handlers.Boom("went off")


def raise_unprintable(s):
    raise UnprintableError()


def raise_key_error(s):
    raise KeyError("k")


@pytest.mark.parametrize("handler,description", [
    (raise_value_error, "ValueError: bad"),
    (raise_boom, "Handlers.Boom: went off"),
    (raise_unprintable, "UnprintableError: <exception str() failed>"),
    (raise_key_error, "KeyError: 'k'"),
])
def test_raising_handler(handler, description):
    ty.register_tag("!env", handler)
    err = tag_error(ty.parse, "a: !env x")
    assert str(err) == "Tag handler '!env' failed: " + description
    assert err.__cause__ is None
    assert err.__context__ is None


def test_raising_handler_is_caught_as_value_error():
    ty.register_tag("!env", raise_value_error)
    with pytest.raises(ValueError):
        ty.safe_load("a: !env x")


def test_non_callable_handler_fails_at_load():
    not_callable = 5
    with pytest.raises(TypeError) as expected:
        not_callable("x")
    assert ty.register_tag("!env", 5) is None
    err = tag_error(ty.parse, "a: !env x")
    assert str(err) == "Tag handler '!env' failed: TypeError: " + str(expected.value)
    # untagged documents still load
    assert ty.safe_load("a: x") == {"a": "x"}


def test_first_failure_stops_the_pass():
    log = []

    def handler(s):
        log.append(s)
        if s == "2":
            raise ValueError("stop")
        return s

    ty.register_tag("!t", handler)
    with pytest.raises(ty.YamlTagError):
        ty.parse("- !t 1\n- !t 2\n- !t 3\n")
    assert log == ["1", "2"]


def test_failure_messages_are_english_in_every_language():
    ty.register_tag("!env", lambda s: None)
    ty.register_tag("!bad", raise_value_error)
    ty.set_language("zh-CN")
    try:
        assert str(tag_error(ty.parse, "a: !env x")) == "Tag handler '!env' must return a string"
        assert str(tag_error(ty.parse, "a: !bad x")) == "Tag handler '!bad' failed: ValueError: bad"
    finally:
        ty.set_language("en")


# --- register_tag arguments -----------------------------------------------------------

@pytest.mark.parametrize("priority", [-1, 4294967296, -(2**40)])
def test_priority_out_of_range(priority):
    with pytest.raises(OverflowError) as info:
        ty.register_tag("!env", upper, priority=priority)
    assert str(info.value) == "out of range integral type conversion attempted"
    assert ty.safe_load("a: !env x") == {"a": "x"}  # nothing registered


def test_priority_far_out_of_range():
    with pytest.raises(OverflowError):
        ty.register_tag("!env", upper, priority=2**70)


@pytest.mark.parametrize("args,kwargs", [
    (("!env", upper, "1"), {}),
    (("!env", upper, 1.0), {}),
    ((5, upper), {}),
    ((b"!env", upper), {}),
    (("!env",), {}),
    (("!env", upper), {"prio": 1}),
    (("!env", upper, 1, 2), {}),
])
def test_register_tag_argument_errors(args, kwargs):
    with pytest.raises(TypeError) as info:
        ty.register_tag(*args, **kwargs)
    assert type(info.value) is TypeError


def test_register_tag_keywords_and_limits():
    assert ty.register_tag(name="!env", handler=upper, priority=4294967295) is None
    assert ty.register_tag("!env", lambda s: "zero", 0) is None
    assert ty.safe_load("a: !env x") == {"a": "zero"}


# --- remove_tag and clear_tag_handlers --------------------------------------------------

def test_remove_tag_drops_every_handler_of_that_name_only():
    ty.register_tag("!a", lambda s: "A1")
    ty.register_tag("!a", lambda s: "A2", priority=9)
    ty.register_tag("!b", lambda s: "B")
    assert ty.remove_tag("!a") is None
    assert ty.safe_load("x: !a v\ny: !b v\n") == {"x": "v", "y": "B"}
    ty.register_tag("!a", lambda s: "again")
    assert ty.safe_load("x: !a v\n") == {"x": "again"}


def test_clear_drops_everything():
    ty.register_tag("!a", upper)
    ty.register_tag("!b", upper)
    assert ty.clear_tag_handlers() is None
    assert ty.safe_load("x: !a v\ny: !b w\n") == {"x": "v", "y": "w"}


def test_removing_nothing_is_fine():
    assert ty.remove_tag("!never-registered") is None
    assert ty.clear_tag_handlers() is None
    assert ty.clear_tag_handlers() is None
    ty.register_tag("!a", upper)
    assert ty.remove_tag("!b") is None
    assert ty.safe_load("x: !a v") == {"x": "V"}


@pytest.mark.parametrize("drop", [
    lambda: ty.remove_tag("!env"),
    ty.clear_tag_handlers,
])
def test_registry_releases_handlers(drop):
    class Handler:
        def __call__(self, s):
            return s

    handler = Handler()
    ref = weakref.ref(handler)
    ty.register_tag("!env", handler)
    ty.register_tag("!env", handler)
    del handler
    gc.collect()
    assert ref() is not None  # the registry keeps it alive
    ty.safe_load("a: !env x")
    gc.collect()
    assert ref() is not None  # and a load does not drop it
    drop()
    gc.collect()
    assert ref() is None


def test_failed_load_releases_copied_handlers():
    class Handler:
        def __call__(self, s):
            raise ValueError("no")

    handler = Handler()
    ref = weakref.ref(handler)
    ty.register_tag("!env", handler)
    del handler
    with pytest.raises(ty.YamlTagError):
        ty.safe_load("a: !env x")
    ty.clear_tag_handlers()
    gc.collect()
    assert ref() is None


FINALIZER_SCRIPT = """
import gc
import tessel_yaml as ty

finalized = []

class Handler:
    def __call__(self, text):
        return text

    def __del__(self):
        # runs while remove_tag / clear_tag_handlers drop the last reference
        ty.register_tag("!from-del", str.upper)
        ty.remove_tag("!other")
        finalized.append(True)

ty.register_tag("!env", Handler())
ty.remove_tag("!env")
ty.register_tag("!env", Handler())
ty.clear_tag_handlers()
gc.collect()
assert finalized == [True, True], finalized
assert ty.safe_load("a: !from-del x") == {"a": "X"}
print("ok")
"""


def test_finalizer_may_use_the_registry():
    # run apart: a registry left locked would hang the process, not this suite
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.run(
        [sys.executable, "-c", FINALIZER_SCRIPT],
        env=env, capture_output=True, text=True, timeout=120, check=False,
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "ok"


@pytest.mark.parametrize("args", [(), (1,), ("a", "b")])
def test_remove_tag_argument_errors(args):
    with pytest.raises(TypeError):
        ty.remove_tag(*args)


# --- handlers that change the registry while a load runs --------------------------------

def test_removal_inside_a_handler_affects_later_scalars_only():
    log = []

    def remover(s):
        log.append(("remover", s))
        ty.remove_tag("!env")
        raise ty.YamlTagSkip()

    ty.register_tag("!env", remover, priority=0)
    ty.register_tag("!env", Recorder(log, "second", "DONE"), priority=1)
    assert ty.safe_load("a: !env x\nb: !env y\n") == {"a": "DONE", "b": "y"}
    assert [entry[0] for entry in log] == ["remover", "second"]


def test_registration_inside_a_handler_affects_later_scalars_only():
    def adder(s):
        ty.register_tag("!env", lambda t: "late", priority=0)
        return s + "!"

    ty.register_tag("!env", adder, priority=1)
    # first scalar: only `adder` was copied; second: `late` (priority 0) wins
    assert ty.safe_load("a: !env x\nb: !env y\n") == {"a": "x!", "b": "late"}


def test_handler_may_load_documents_itself():
    def nested(s):
        return ty.safe_load("v: !inner " + s)["v"]

    ty.register_tag("!outer", nested)
    ty.register_tag("!inner", upper)
    assert ty.safe_load("a: !outer x") == {"a": "X"}
