"""Property tests for round-trip editing.

Documents are drawn as text in the canonical layout (two-space block
indentation, dashes indented under their key, compact items "- a: 1\\n  b: 2")
from a random tree, so the expected Python value and the line span of every
entry are known. Against them:

* random sequences of the seven edit entry points, with valid and invalid
  paths, follow a Python model of the operations (same success or failure,
  same resulting value, key order included); a failed edit leaves the
  document unchanged; the flushed text always re-parses to ``to_dict()``;
* a single edit of a leaf rewrites only that entry's lines (the whole compact
  item when the leaf sits in one), and a single deletion removes exactly the
  entry and the comment lines directly above it;
* edits on the valid documents of the YAML test suite keep the text and the
  tree in agreement.
"""

from __future__ import annotations

import copy
import json
import math
import os
import random
from dataclasses import dataclass

import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, assume, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

import tessel_yaml as ty  # noqa: E402
from conftest import suite_cases, suite_dir  # noqa: E402

pytestmark = pytest.mark.skipif(
    not hasattr(ty.YamlDocument, "_set_path"), reason="document editing not built yet"
)

PROPERTY = settings(
    max_examples=200,
    deadline=None,
    derandomize=bool(os.environ.get("CI")),
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)

# --------------------------------------------------------------- comparison


def same(a, b) -> bool:
    """Equality that also compares mapping order and treats NaN as equal to NaN."""
    if isinstance(a, dict) and isinstance(b, dict):
        return len(a) == len(b) and all(
            same(ka, kb) and same(va, vb) for (ka, va), (kb, vb) in zip(a.items(), b.items())
        )
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    if isinstance(a, (dict, list)) or isinstance(b, (dict, list)):
        return False
    return type(a) is type(b) and a == b


def assert_text_matches_tree(doc) -> str:
    """The flushed text re-parses to the value the tree holds."""
    text = doc.source()
    reparsed = ty.parse(text).to_dict()
    assert same(reparsed, doc.to_dict()), (text, reparsed, doc.to_dict())
    return text


# --------------------------------------------------------- canonical documents

KEYS = ["name", "port", "spec", "items", "k0", "k1", "k2", "with space", "env", "x_y"]
NEW_KEYS = ["fresh", "added", "k9", "other key"]
WORDS = ["alpha", "beta gamma", "path/to/x", "a-b", "v1.2.3", "x_y", "CamelCase", "é-ü", "end."]
BODY_WORDS = ["lorem", "ipsum", "key: value", "a-b", "[x]", "{y}", "  indented", "é", "x, y"]
SQ_ALPHABET = "ab #:'\"-[]{},é"
DQ_ALPHABET = "ab #:'\"-\\\n\t\x01é/"
COMMENTS = ["note", "about this", "TODO: fix", "#", "'quoted' \"x\""]


def has_letter(text: str) -> bool:
    """Quoted scalars are resolved like plain ones; a letter keeps these strings."""
    return any(c.isalpha() for c in text)


def dq(text: str) -> str:
    out = []
    for c in text:
        out.append({"\\": "\\\\", '"': '\\"', "\n": "\\n", "\t": "\\t", "\x01": "\\x01"}.get(c, c))
    return '"' + "".join(out) + '"'


@dataclass
class Entry:
    """One mapping pair or sequence item of a generated document.

    Line numbers index ``text.splitlines(keepends=True)``: ``start`` is the
    key's or the item's dash line, ``end`` the line after its last line.
    ``compact`` is the line span of the enclosing compact item, when the pair
    belongs to one; ``shares_dash`` marks a first pair (or first nested item)
    written on its parent item's dash line."""

    path: tuple
    start: int
    end: int
    kind: str  # scalar | block | flow | null | map | seq
    siblings: int
    shares_dash: bool = False
    compact: tuple | None = None


class Doc:
    """A generated document: its text, its value and its entries."""

    def __init__(self, text: str, value, entries: list[Entry]):
        self.text, self.value, self.entries = text, value, entries

    def __repr__(self) -> str:  # what a falsifying example shows
        return f"Doc(text={self.text!r})"


class _Builder:
    MAX_DEPTH = 3

    def __init__(self, draw):
        self.draw = draw
        self.lines: list[str] = []
        self.entries: list[Entry] = []
        self.prefix: str | None = None  # "  - " waiting for the first line of an item

    def line(self, indent: int, content: str) -> None:
        if self.prefix is not None:
            assert len(self.prefix) == indent
            self.lines.append(self.prefix + content)
            self.prefix = None
        else:
            self.lines.append(" " * indent + content)

    def decorations(self, indent: int) -> int:
        """Blank and comment lines before an entry; returns how many comment lines."""
        if self.prefix is not None:
            return 0
        if self.draw(st.integers(0, 5)) == 0:
            self.lines.append(self.draw(st.sampled_from(["", "", "  "])))
        n = self.draw(st.sampled_from([0, 0, 0, 1, 2]))
        for _ in range(n):
            self.lines.append(" " * indent + "# " + self.draw(st.sampled_from(COMMENTS)))
        return n

    def inline_comment(self) -> str:
        return "  # " + self.draw(st.sampled_from(COMMENTS)) if self.draw(st.integers(0, 3)) == 0 else ""

    def scalar(self):
        kind = self.draw(st.sampled_from(["int", "float", "bool", "null", "word", "sq", "dq"]))
        if kind == "int":
            v = self.draw(st.integers(-(2**40), 2**40))
            return str(v), v
        if kind == "float":
            v = self.draw(st.sampled_from([0.5, -2.25, 3.0, 1e-3, 12345.678]))
            return repr(v), v
        if kind == "bool":
            v = self.draw(st.booleans())
            return ("true" if v else "false"), v
        if kind == "null":
            return self.draw(st.sampled_from(["null", "~"])), None
        if kind == "word":
            v = self.draw(st.sampled_from(WORDS))
            return v, v
        if kind == "sq":
            v = self.draw(st.text(SQ_ALPHABET, max_size=6).filter(has_letter))
            return "'" + v.replace("'", "''") + "'", v
        v = self.draw(st.text(DQ_ALPHABET, max_size=6).filter(has_letter))
        return dq(v), v

    def flow(self, depth: int = 0):
        if self.draw(st.booleans()):
            items = []
            for _ in range(self.draw(st.integers(0, 3))):
                if depth == 0 and self.draw(st.integers(0, 3)) == 0:
                    items.append(self.flow(depth + 1))
                else:
                    items.append(self.draw(st.sampled_from([("1", 1), ("two", "two"), ("'x y'", "x y"), ("null", None), ('"a,b"', "a,b")])))
            return "[" + ", ".join(t for t, _ in items) + "]", [v for _, v in items]
        keys = self.draw(st.lists(st.sampled_from(["a", "b", "c d"]), unique=True, max_size=3))
        pairs = []
        for k in keys:
            t, v = self.flow(depth + 1) if depth == 0 and self.draw(st.integers(0, 3)) == 0 else ("2", 2)
            pairs.append((k, t, v))
        return "{" + ", ".join(f"{k}: {t}" for k, t, _ in pairs) + "}", {k: v for k, _, v in pairs}

    def value_kind(self, depth: int) -> str:
        kinds = ["scalar", "scalar", "scalar", "block", "flow", "null"]
        if depth < self.MAX_DEPTH:
            kinds += ["map", "map", "seq", "seq"]
        return self.draw(st.sampled_from(kinds))

    def write_block_scalar(self, indent: int, head: str, body_indent: int):
        style = self.draw(st.sampled_from(["|", "|-", ">", ">-"]))
        body = self.draw(st.lists(st.sampled_from(BODY_WORDS), min_size=1, max_size=3))
        # the first line sets the body's indentation; a folded body keeps
        # more-indented lines apart, so keep those flush there
        body = [b.strip() if style.startswith(">") or i == 0 else b for i, b in enumerate(body)]
        self.line(indent, head + style)
        for b in body:
            self.lines.append(" " * body_indent + b)
        if style.startswith("|"):
            value = "\n".join(body)
        else:
            value = " ".join(body)
        if not style.endswith("-"):
            value += "\n"
        return value

    # -- collections -----------------------------------------------------
    def mapping(self, indent: int, path: tuple, depth: int, item_start: int | None = None):
        keys = self.draw(st.lists(st.sampled_from(KEYS), min_size=1, max_size=4, unique=True))
        out = {}
        records = []
        for i, key in enumerate(keys):
            shares = self.prefix is not None
            self.decorations(indent)
            key_text = self.draw(st.sampled_from([key, key, key, f"'{key}'", f'"{key}"']))
            kind = self.value_kind(depth)
            start = len(self.lines)
            if kind == "scalar":
                t, v = self.scalar()
                self.line(indent, f"{key_text}: {t}{self.inline_comment()}")
            elif kind == "null":
                self.line(indent, f"{key_text}:")
                v = None
            elif kind == "flow":
                t, v = self.flow()
                self.line(indent, f"{key_text}: {t}{self.inline_comment()}")
            elif kind == "block":
                v = self.write_block_scalar(indent, f"{key_text}: ", indent + 2)
            elif kind == "map":
                self.line(indent, f"{key_text}:{self.inline_comment()}")
                v = self.mapping(indent + 2, path + (key,), depth + 1)
            else:
                self.line(indent, f"{key_text}:{self.inline_comment()}")
                v = self.sequence(indent + 2, path + (key,), depth + 1)
            out[key] = v
            e = Entry(path + (key,), start, len(self.lines), kind, len(keys), shares_dash=shares)
            records.append(e)
            self.entries.append(e)
        if item_start is not None and all(e.kind in ("scalar", "null", "flow", "block") for e in records):
            for e in records:
                e.compact = (item_start, len(self.lines))
        return out

    def sequence(self, indent: int, path: tuple, depth: int):
        count = self.draw(st.integers(1, 4))
        out = []
        for i in range(count):
            shares = self.prefix is not None
            commented = self.decorations(indent) > 0
            kinds = ["scalar", "scalar", "block", "flow"]
            if depth < self.MAX_DEPTH:
                kinds += ["map", "map", "map", "seq"]
            kind = self.draw(st.sampled_from(kinds))
            start = len(self.lines)
            if kind == "scalar":
                t, v = self.scalar()
                self.line(indent, f"- {t}{self.inline_comment()}")
            elif kind == "flow":
                t, v = self.flow()
                self.line(indent, f"- {t}{self.inline_comment()}")
            elif kind == "block":
                v = self.write_block_scalar(indent, "- ", indent + 2)
            else:
                dash = (self.prefix if self.prefix is not None else " " * indent) + "- "
                self.prefix = dash
                if kind == "map":
                    # a comment above a later item's dash belongs to the item
                    # mapping, which then is no compact mapping
                    compact_ok = not (commented and i > 0)
                    v = self.mapping(indent + 2, path + (i,), depth + 1, start if compact_ok else None)
                else:
                    v = self.sequence(indent + 2, path + (i,), depth + 1)
            out.append(v)
            self.entries.append(Entry(path + (i,), start, len(self.lines), kind, count, shares_dash=shares))
        return out


@st.composite
def canonical_docs(draw):
    b = _Builder(draw)
    if draw(st.booleans()):
        b.lines.append("# header comment")
    value = b.mapping(0, (), 0) if draw(st.booleans()) else b.sequence(0, (), 0)
    if draw(st.integers(0, 3)) == 0:
        b.lines.append("# trailing comment")
    # files do not always end with a line break
    end = "\n" if draw(st.integers(0, 3)) else ""
    return Doc("\n".join(b.lines) + end, value, b.entries)


# ------------------------------------------------------------- edit values

AWKWARD = ["true", "false", "123", "-7", "1.5", "a: b", " x", "x ", "#c", "", "null", "~",
           "- item", "[1]", "{a: 1}", "it's", 'say "hi"', "two\nlines", "tab\there", "é", "0x1F", "1e3"]
plain_values = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(-(2**63), 2**63 - 1),
    st.floats(allow_nan=False, allow_infinity=False, min_value=-1e15, max_value=1e15),
    st.sampled_from(AWKWARD + ["word", "two words"]),
    st.text(st.characters(codec="utf-8", exclude_categories=("Cs",)), max_size=6),
)
# values without a YAML form: the edit fails before changing anything
UNCONVERTIBLE = [(1, 2), {"a": [1, b"x"]}, [None, {1.5, 2}]]
edit_values = st.recursive(
    plain_values,
    lambda inner: st.one_of(
        st.lists(inner, max_size=3),
        st.dictionaries(st.sampled_from(["a", "b", "key", "c d", "true", "123", "", "a: b", "#k"]), inner, max_size=3),
    ),
    max_leaves=6,
)


# ----------------------------------------------------------------- the model

class ModelError(Exception):
    pass


def _walk(root, segs):
    node = root
    for s in segs:
        if isinstance(s, str):
            if not isinstance(node, dict) or s not in node:
                raise ModelError
            node = node[s]
        else:
            if not isinstance(node, list) or not -len(node) <= s < len(node):
                raise ModelError
            node = node[s]
    return node


def _every_leaf(value, ok) -> bool:
    """ok(leaf) holds for every value that is neither a dict nor a list, at any depth."""
    if isinstance(value, dict):
        return all(_every_leaf(v, ok) for v in value.values())
    if isinstance(value, list):
        return all(_every_leaf(v, ok) for v in value)
    return ok(value)


def _convertible(value) -> bool:
    return _every_leaf(value, lambda leaf: not isinstance(leaf, (tuple, bytes, set)))


def _check_segments(segs):
    if isinstance(segs, str):
        raise ModelError  # a str is refused as a path
    for s in segs:
        if not isinstance(s, (str, int)) or (isinstance(s, int) and not -(2**63) <= s < 2**63):
            raise ModelError


def model_apply(root, op, args):
    """Applies an edit to a plain Python value; returns the new root or raises ModelError."""
    root = copy.deepcopy(root)
    if op in ("setitem", "delitem"):
        if not isinstance(args[0], str):
            raise ModelError  # item keys must be str
        segs = [args[0]]
    else:
        segs = args[0]
    _check_segments(segs)
    if op in ("set", "setitem", "append", "insert") and not _convertible(args[-1]):
        raise ModelError
    if op in ("set", "setitem"):
        value = args[-1]
        if not segs:
            return copy.deepcopy(value)
        if root is None:
            root = {}  # the null root becomes a mapping even when the edit then fails
        try:
            parent = _walk(root, segs[:-1])
        except ModelError:
            raise ModelError(root)
        last = segs[-1]
        if isinstance(parent, list) and not isinstance(last, str):
            if not -len(parent) <= last < len(parent):
                raise ModelError(root)
            parent[last] = copy.deepcopy(value)
        elif isinstance(parent, dict) and isinstance(last, str):
            parent[last] = copy.deepcopy(value)
        else:
            raise ModelError(root)
        return root
    if op in ("delete", "delitem"):
        if not segs:
            raise ModelError
        parent = _walk(root, segs[:-1])
        last = segs[-1]
        if isinstance(parent, dict) and isinstance(last, str) and last in parent:
            del parent[last]
        elif isinstance(parent, list) and not isinstance(last, str) and -len(parent) <= last < len(parent):
            del parent[last]
        else:
            raise ModelError
        return root
    if op in ("append", "insert"):
        target = _walk(root, segs)
        if not isinstance(target, list):
            raise ModelError
        if op == "append":
            target.append(copy.deepcopy(args[-1]))
        else:
            i = args[1]
            eff = i + len(target) if i < 0 else i
            if not 0 <= eff <= len(target):
                raise ModelError
            target.insert(eff, copy.deepcopy(args[-1]))
        return root
    assert op == "rename"
    new_key = args[1]
    if not segs:
        raise ModelError
    parent = _walk(root, segs[:-1])
    last = segs[-1]
    if not isinstance(parent, dict) or not isinstance(last, str) or last not in parent:
        raise ModelError
    if new_key != last and new_key in parent:
        raise ModelError
    items = [(new_key if k == last else k, v) for k, v in parent.items()]
    parent.clear()
    parent.update(items)
    return root


def run_edit(doc, op, args):
    if op == "setitem":
        doc[args[0]] = args[1]
    elif op == "delitem":
        del doc[args[0]]
    elif op == "set":
        doc._set_path(*args)
    elif op == "delete":
        doc._delete_path(*args)
    elif op == "append":
        doc._append_path(*args)
    elif op == "insert":
        doc._insert_path(*args)
    else:
        doc._rename_path(*args)


def core_value(text: str):
    """What the text means as a plain scalar (quoted scalars resolve the same way)."""
    try:
        return ty.safe_load(json.dumps(text, ensure_ascii=False))
    except Exception:
        return text


def matches_model(model, actual) -> bool:
    """Ordered equality, allowing what the writer may legitimately change: a
    string may come back as the scalar its text means (a plain scalar), and a
    value written over a literal or folded scalar keeps that style, which only
    holds strings, so its text comes back."""
    if isinstance(model, dict):
        return isinstance(actual, dict) and len(model) == len(actual) and all(
            km == ka and matches_model(vm, va) for (km, vm), (ka, va) in zip(model.items(), actual.items())
        )
    if isinstance(model, list):
        return isinstance(actual, list) and len(model) == len(actual) and all(
            matches_model(m, a) for m, a in zip(model, actual)
        )
    if isinstance(model, str):
        if isinstance(actual, str):
            return actual == model
        return not isinstance(actual, (dict, list)) and same(actual, core_value(model))
    if isinstance(actual, str) and isinstance(model, (bool, int, float)):
        if isinstance(model, bool):
            return actual == ("true" if model else "false")
        try:
            return float(actual) == model
        except ValueError:
            return False
    if isinstance(model, float) or isinstance(actual, float):
        return isinstance(actual, (int, float)) and not isinstance(actual, bool) and actual == model
    return type(model) is type(actual) and model == actual


# --------------------------------------------------------------- path drawing


def all_paths(value, prefix=()):
    """Every path of the value (containers and leaves), root first."""
    out = [prefix]
    if isinstance(value, dict):
        for k, v in value.items():
            if isinstance(k, str):
                out += all_paths(v, prefix + (k,))
    elif isinstance(value, list):
        for i, v in enumerate(value):
            out += all_paths(v, prefix + (i,))
    return out


def draw_path(data, value, want=None, touched=()):
    """A path into ``value``: mostly existing ones (of the wanted container kind
    when given; often one an earlier edit touched), sometimes broken in one of
    the ways a caller can get wrong."""
    paths = all_paths(value)
    again = [p for p in touched if p in paths]
    if again and data.draw(st.booleans()):
        paths = again
    if want is not None:
        typed = [p for p in paths if isinstance(_walk(value, p), want)]
        paths = typed or paths
    p = list(data.draw(st.sampled_from(paths)))
    mutation = data.draw(st.sampled_from(["none"] * 6 + ["key", "index", "neg", "bad", "flip", "bool", "str"]))
    if mutation == "str":
        return "name"  # a str is no path
    if mutation == "key":
        p.append(data.draw(st.sampled_from(NEW_KEYS + ["name"])))
    elif mutation == "index":
        p.append(data.draw(st.integers(-6, 6)))
    elif mutation == "neg" and p and not isinstance(p[-1], str):
        p[-1] = p[-1] - 10**6
    elif mutation == "bad" and p:
        p[data.draw(st.integers(0, len(p) - 1))] = data.draw(st.sampled_from([1.5, None, 2**64]))
    elif mutation == "flip" and p:
        i = data.draw(st.integers(0, len(p) - 1))
        p[i] = str(p[i]) if not isinstance(p[i], str) else 0
    elif mutation == "bool" and p and not isinstance(p[-1], str):
        p[-1] = bool(p[-1] % 2)
    return p


def draw_op(data, value, touched=()):
    op = data.draw(st.sampled_from(["set", "set", "setitem", "delete", "delitem", "append", "insert", "rename"]))
    v = data.draw(edit_values)
    if data.draw(st.integers(0, 15)) == 0:
        v = data.draw(st.sampled_from(UNCONVERTIBLE))
    if op == "setitem":
        keys = [k for k in value if isinstance(k, str)] if isinstance(value, dict) else []
        return op, (data.draw(st.sampled_from(keys + NEW_KEYS + [0])), v)
    if op == "delitem":
        keys = [k for k in value if isinstance(k, str)] if isinstance(value, dict) else []
        return op, (data.draw(st.sampled_from(keys + ["nope"])),)
    if op == "set":
        return op, (draw_path(data, value, None, touched), v)
    if op == "delete":
        return op, (draw_path(data, value, None, touched),)
    if op == "append":
        return op, (draw_path(data, value, list, touched), v)
    if op == "insert":
        return op, (draw_path(data, value, list, touched), data.draw(st.integers(-5, 5)), v)
    path = draw_path(data, value, None, touched)
    return op, (path, data.draw(st.sampled_from(NEW_KEYS + KEYS[:3] + ([path[-1]] if path and isinstance(path[-1], str) else []))))


# ------------------------------------------------------------------ properties


@PROPERTY
@given(doc=canonical_docs())
def test_generated_documents_load_as_drawn(doc):
    """The generator and the loader agree, so the edit properties start from known values."""
    assert same(ty.parse(doc.text).to_dict(), doc.value)
    assert same(ty.safe_load(doc.text), doc.value)


@PROPERTY
@given(doc=canonical_docs(), data=st.data())
def test_edit_sequences_follow_the_model_and_keep_text_in_step(doc, data):
    d = ty.parse(doc.text)
    model = doc.value
    steps = data.draw(st.integers(1, 8))
    flush_at = data.draw(st.integers(0, steps))  # an intermediate flush (== steps: none)
    touched = []  # paths of entries earlier edits changed: edits there again are drawn often
    for step in range(steps):
        if step == flush_at:
            assert_text_matches_tree(d)
        before, revision = d.to_dict(), d._revision()
        op, args = draw_op(data, model, touched)
        try:
            expected = model_apply(model, op, args)
        except ModelError as e:
            expected = e
        try:
            run_edit(d, op, args)
        except (ty.YamlEditError, ty.YamlTypeError, TypeError) as err:
            assert isinstance(expected, ModelError), (op, args, err)
            # only the null root may turn into a mapping on a failed edit
            after = d.to_dict()
            assert same(after, before) or (before is None and after == {}), (op, args)
            assert d._revision() == revision
            if before is None and after == {}:
                model = {}
            continue
        assert not isinstance(expected, ModelError), (op, args, "edit succeeded but should fail")
        assert d._revision() == revision + 1
        model = expected
        assert matches_model(model, d.to_dict()), (op, args, model, d.to_dict())
        path = (args[0],) if op in ("setitem", "delitem") else tuple(args[0])
        if op == "rename":
            path = path[:-1] + (args[1],)
        elif op in ("delete", "delitem"):
            path = path[:-1]
        touched.append(path)
        # later steps draw paths from what the document really holds
        model = d.to_dict()
    assert_text_matches_tree(d)


def _changed_middle(old: str, new: str, a: int, b: int) -> str | None:
    """When ``new`` keeps every line of ``old`` outside lines [a, b) in place, the
    text that replaced those lines; else None."""
    lines = old.splitlines(keepends=True)
    head, tail = "".join(lines[:a]), "".join(lines[b:])
    if len(new) >= len(head) + len(tail) and new.startswith(head) and new.endswith(tail):
        return new[len(head): len(new) - len(tail)]
    return None


def _comments(text: str) -> int:
    """How many lines hold a comment: a "#" outside quotes, as the loader finds them."""
    count = 0
    for line in text.splitlines():
        quote, escaped = None, False
        for c in line:
            if escaped:
                escaped = False
            elif quote == '"' and c == "\\":
                escaped = True
            elif quote and c == quote:
                quote = None
            elif not quote and c in "'\"":
                quote = c
            elif not quote and c == "#":
                count += 1
                break
    return count


def _hashless_lines(value) -> bool:
    """No string holds both "#" and a line break (its block form would show a "#")."""
    return _every_leaf(
        value,
        lambda leaf: not (isinstance(leaf, str) and "#" in leaf and any(c in leaf for c in "\n\r\x85\u2028\u2029")),
    )


@PROPERTY
@given(doc=canonical_docs(), data=st.data())
def test_leaf_edit_rewrites_only_its_entry(doc, data):
    leaves = [e for e in doc.entries if e.kind in ("scalar", "block", "null")]
    assume(leaves)
    e = data.draw(st.sampled_from(leaves))
    value = data.draw(edit_values.filter(_hashless_lines))
    d = ty.parse(doc.text)
    d._set_path(list(e.path), value)
    assert matches_model(model_apply(doc.value, "set", (list(e.path), value)), d.to_dict())
    new = assert_text_matches_tree(d)
    a, b = e.compact or (e.start, e.end)
    middle = _changed_middle(doc.text, new, a, b)
    if middle is None and e.shares_dash and not e.compact:
        # a first pair beside a dash outside a compact item may also be
        # handled by re-emitting the whole document
        assert new == d.to_yaml()
        return
    assert middle is not None, f"lines outside {a}..{b} changed:\n{doc.text}---\n{new}"
    # the lines around the entry are kept, so their comments must not come twice
    span = "".join(doc.text.splitlines(keepends=True)[a:b])
    assert _comments(middle) <= _comments(span), f"comment repeated:\n{doc.text}---\n{new}"


@PROPERTY
@given(doc=canonical_docs(), data=st.data())
def test_delete_removes_the_entry_and_its_comments(doc, data):
    # a flow collection on the path makes a deletion unspliceable; a first
    # pair or nested item on its parent's dash line cannot go without the dash
    candidates = [e for e in doc.entries if e.siblings >= 2 and not e.shares_dash and e.kind != "flow"]
    assume(candidates)
    e = data.draw(st.sampled_from(candidates))
    lines = doc.text.splitlines(keepends=True)
    top = e.start
    while top > 0 and lines[top - 1].lstrip().startswith("#"):
        top -= 1
    d = ty.parse(doc.text)
    d._delete_path(list(e.path))
    assert same(d.to_dict(), model_apply(doc.value, "delete", (list(e.path),)))
    new = assert_text_matches_tree(d)
    assert new == "".join(lines[:top] + lines[e.end:]), f"{doc.text}---\n{new}"


# ------------------------------------------------------- YAML test suite cases


def _suite_params():
    return [
        pytest.param(case, id=case.relative_to(suite_dir()).as_posix())
        for case in suite_cases()
        if not (case / "error").exists()
    ]


def _random_edit(rng: random.Random, value):
    paths = all_paths(value)
    op = rng.choice(["set", "set", "delete", "append", "insert", "rename"])
    new = rng.choice([None, True, 7, -2.5, "word", "true", "a: b", "#c", "", " x", [1, "x"], {"k": [None]}])
    if op in ("append", "insert"):
        seqs = [p for p in paths if isinstance(_walk(value, p), list)]
        path = list(rng.choice(seqs or paths))
        if op == "append":
            return op, (path, new)
        return op, (path, rng.randint(-3, 3), new)
    path = list(rng.choice(paths))
    if op == "set":
        if rng.random() < 0.2 and path and isinstance(_walk(value, path[:-1]), dict):
            path[-1] = "fresh key"
        return op, (path, new)
    if op == "delete":
        return op, (path,)
    return op, (path, rng.choice(["renamed", "other"]))


def _has_node_keys(value) -> bool:
    """Whether a mapping key is a collection, null or alias: to_dict writes such a
    key as the node's diagnostic rendering, which holds its source offsets and
    styles, so the same key read back from re-emitted text is another string."""
    if isinstance(value, dict):
        return any("source_range: " in k or _has_node_keys(v) for k, v in value.items())
    if isinstance(value, list):
        return any(_has_node_keys(v) for v in value)
    return False


@pytest.mark.parametrize("case", _suite_params())
def test_suite_documents_survive_random_edits(case):
    text = (case / "in.yaml").read_bytes()
    try:
        doc = ty.parse(text)
    except Exception:
        pytest.skip("not loadable")
    if not isinstance(doc.to_dict(), (dict, list)):
        pytest.skip("root is not a collection")
    if _has_node_keys(doc.to_dict()):
        pytest.skip("collection or null keys: to_dict renders them with their source offsets")
    rng = random.Random(case.relative_to(suite_dir()).as_posix())
    for _ in range(4):
        value = doc.to_dict()
        op, args = _random_edit(rng, value)
        revision = doc._revision()
        try:
            run_edit(doc, op, args)
        except (ty.YamlEditError, TypeError):
            assert same(doc.to_dict(), value), (op, args)
            assert doc._revision() == revision
        else:
            assert doc._revision() == revision + 1
    assert_text_matches_tree(doc)
