"""Round-trip editing: operations, failures, splicing, transactions."""
import threading

import pytest

import tessel_yaml as ty


def edited(text, *ops):
    doc = ty.parse(text)
    for op in ops:
        op(doc)
    return doc


def assert_reads_back(doc):
    assert ty.parse(doc.source()).to_dict() == doc.to_dict()


# --- spliced edits keep every untouched byte ------------------------------

CONFIG = """\
# service settings
server:
  host: "localhost"   # bind address
  port: 8080

# storage
database:
  name: 'app'
  users:
    - alice
    - bob
items:
  - a: 1
    b: 2
z: 1
"""


@pytest.mark.parametrize("op,expected", [
    (lambda d: d.__setitem__("z", 2), CONFIG.replace("z: 1\n", "z: 2\n")),
    (lambda d: d._set_path(["server", "port"], 9090), CONFIG.replace("port: 8080", "port: 9090")),
    (lambda d: d._append_path(["database", "users"], "carol"),
     CONFIG.replace("    - bob\n", "    - bob\n    - carol\n")),
    (lambda d: d._insert_path(["database", "users"], 0, "zed"),
     CONFIG.replace("    - alice\n", "    - zed\n    - alice\n")),
    (lambda d: d._set_path(["items", 0, "b"], 5), CONFIG.replace("    b: 2\n", "    b: 5\n")),
    (lambda d: d._set_path(["database", "extra"], True),
     CONFIG.replace("    - bob\n", "    - bob\n  extra: true\n")),
    (lambda d: d._rename_path(["database", "name"], "title"), CONFIG.replace("  name: 'app'", "  title: 'app'")),
    (lambda d: d.__delitem__("items"), CONFIG.replace("items:\n  - a: 1\n    b: 2\n", "")),
    (lambda d: d._delete_path(["database", "users", 0]), CONFIG.replace("    - alice\n", "")),
])
def test_spliced_edit_changes_only_its_lines(op, expected):
    doc = edited(CONFIG, op)
    assert doc.source() == expected
    assert_reads_back(doc)


def test_block_scalar_with_indentation_indicator_is_spliced_before_a_comment():
    doc = edited("name: 0  # note\n\nport: 0\n# trailing comment", lambda d: d.__setitem__("port", ""))
    assert doc.source() == "name: 0  # note\n\nport: |2\n# trailing comment"
    assert_reads_back(doc)


def test_edit_keeps_quotes_and_inline_comment():
    doc = edited(CONFIG, lambda d: d._set_path(["server", "host"], "example.org"))
    src = doc.source()
    assert '  host: "example.org"' in src and "# bind address" in src
    assert src.replace('"example.org"', '"localhost"').split("\n")[3:] == CONFIG.split("\n")[3:]


def test_replacing_quoted_value_with_spaces_drops_style():
    doc = edited("a: \"x\"\n", lambda d: d.__setitem__("a", "abc"))
    assert doc.source() == 'a: "abc"\n'
    doc = edited("a: \"x\"\n", lambda d: d.__setitem__("a", "a b"))
    assert doc.source() == "a: a b\n"


def test_delete_takes_comment_lines_directly_above():
    text = "a: 1\n# about b\n# more\nb: 2\nc: 3\n"
    assert edited(text, lambda d: d.__delitem__("b")).source() == "a: 1\nc: 3\n"
    spaced = "a: 1\n# about b\n\nb: 2\nc: 3\n"
    assert edited(spaced, lambda d: d.__delitem__("b")).source() == "a: 1\n# about b\n\nc: 3\n"


def test_new_key_goes_after_nested_block():
    text = "a:\n  b:\n    c: 1\n# tail comment\n"
    doc = edited(text, lambda d: d._set_path(["a", "x"], 2))
    assert doc.source() == "a:\n  b:\n    c: 1\n  x: 2\n# tail comment\n"


def test_compact_item_is_rewritten_whole():
    text = "list:\n  - a: 1\n    b: 2\n"
    assert edited(text, lambda d: d._set_path(["list", 0, "b"], 5)).source() == "list:\n  - a: 1\n    b: 5\n"


@pytest.mark.parametrize("text,op", [
    ("list:\n  - a: 1\n    c:\n      x: 1\n", lambda d: d._set_path(["list", 0, "a"], 9)),
    ("list:\n  - a: 1\n    c:\n      x: 1\n", lambda d: d._rename_path(["list", 0, "a"], "k")),
    ("list:\n  - a: 1\n", lambda d: d._set_path(["list", 0, "n"], 2)),
    ("list:\n  - a: 1\n    c:\n      x: 1\n", lambda d: d._delete_path(["list", 0, "a"])),
    ("- - a\n  - b\n- c\n", lambda d: d._set_path([0, 0], "z")),
    ("- - a\n  - b\n- c\n", lambda d: d._insert_path([0], 0, "z")),
    ("- - a\n- c\n", lambda d: d._append_path([0], "z")),
])
def test_pairs_and_items_on_dash_lines_stay_valid(text, op):
    doc = edited(text, op)
    assert_reads_back(doc)


def test_emptied_collection_reads_back_empty():
    doc = edited("a:\n  - x\nb: 1\n", lambda d: d._delete_path(["a", 0]))
    assert doc.to_dict() == {"a": [], "b": 1}
    assert_reads_back(doc)
    doc = edited("only: 1\n", lambda d: d.__delitem__("only"))
    assert doc.to_dict() == {}
    assert_reads_back(doc)


@pytest.mark.parametrize("text", [
    "a: 1\r\nb: 2\r\n",                 # carriage returns
    "\ufeffa: 1\nb: 2\n",               # byte order mark
    "a:\n- 1\n- 2\nb: 2\n",             # dashes at the key's column
    "a:\n    b: 1\nb: 2\n",             # four-space indentation
])
def test_non_canonical_text_is_re_emitted(text):
    doc = edited(text, lambda d: d.__setitem__("b", 3))
    assert doc.to_dict()["b"] == 3
    assert "\r" not in doc.source()
    assert_reads_back(doc)


def test_flow_value_elsewhere_still_splices():
    text = "f: {x: 1}   # flow\nb: 2\n"
    assert edited(text, lambda d: d.__setitem__("b", 3)).source() == "f: {x: 1}   # flow\nb: 3\n"


def test_second_append_falls_back_to_re_emission():
    text = "l:\n  - 1\n# keep?\nz: 0\n"
    doc = edited(text, lambda d: d._append_path(["l"], 2), lambda d: d._append_path(["l"], 3))
    assert doc.to_dict()["l"] == [1, 2, 3]
    assert_reads_back(doc)


def test_insertion_next_to_a_later_edit_is_not_lost():
    # An item inserted before an entry that a later edit rewrites or removes must survive.
    text = "l:\n  - a\n  - b\n  - c\n"
    for second in (lambda d: d._set_path(["l", 2], "B"), lambda d: d._delete_path(["l", 2])):
        doc = edited(text, lambda d: d._insert_path(["l"], 1, "new"), second)
        assert "new" in doc.to_dict()["l"]
        assert_reads_back(doc)
    doc = edited("a: 1\nz: 2\n", lambda d: d.__setitem__("n", 3), lambda d: d.__delitem__("z"))
    assert doc.to_dict() == {"a": 1, "n": 3}
    assert_reads_back(doc)


def test_edits_after_flush_re_emit_and_reparse_restores_splicing():
    text = "# head\na: 1\nb: 2\n"
    doc = ty.parse(text)
    doc["a"] = 5
    doc.flush_source()
    assert doc.source() == "# head\na: 5\nb: 2\n"
    doc["b"] = 6
    assert doc.to_dict() == {"a": 5, "b": 6}
    assert_reads_back(doc)
    doc.reparse()
    doc["b"] = 7
    assert doc.source().splitlines()[-1] == "b: 7"


# --- operation semantics and failures ---------------------------------------

def edit_error(doc, op):
    with pytest.raises(ty.YamlEditError) as info:
        op(doc)
    return str(info.value)


@pytest.mark.parametrize("text,op,message", [
    ("a: 0\n", lambda d: d._set_path(["x", "b"], 1), "edit failed: missing-path:x"),
    ("l: [1, 2, 3]\n", lambda d: d._set_path(["l", 10], 5), "edit failed: index-out-of-range-edit:10"),
    ("l: [1, 2, 3]\n", lambda d: d._set_path(["l", -7], 5), "edit failed: index-out-of-range-edit:-7"),
    ("a: 0\n", lambda d: d._set_path([1.5], 0), "ValueError: segment must be str or int"),
    ("a: 0\n", lambda d: d._set_path(["a", None], 0), "ValueError: segment must be str or int"),
    ("a: 0\n", lambda d: d._delete_path([]), "edit failed: edit-error"),
    ("a: 0\n", lambda d: d._rename_path([], "k"), "edit failed: cannot-rename-root"),
    ("a: 0\nb: 1\n", lambda d: d._rename_path(["a"], "b"), "edit failed: rename-key-exists"),
    ("a: 0\n", lambda d: d._delete_path(["nope"]), "edit failed: missing-path"),
    ("a: 0\n", lambda d: d._append_path(["a"], 1), "edit failed: not-a-sequence"),
    ("a: 0\n", lambda d: d._set_path(["a", "b"], 1), "edit failed: create-needs-mapping"),
    ("a: 0\n", lambda d: d._set_path(["a", "b", "c"], 1), "edit failed: cannot-descend-into-scalar:b"),
    ("l: [1, 2, 3]\n", lambda d: d._insert_path(["l"], -4, 0), "edit failed: index-out-of-range-edit"),
    ("l: [1]\n", lambda d: d._delete_path(["l", 3]), "edit failed: index-out-of-range-edit"),
    ("b: &x {k: 1}\nref: *x\n", lambda d: d._set_path(["ref", "x"], 1), "edit failed: cannot-edit-alias"),
    ("b: &x {k: 1}\nref: *x\n", lambda d: d._set_path(["ref", "x", "y"], 1), "edit failed: cannot-descend-into-scalar:x"),
    ("s: &x [1]\nref: *x\n", lambda d: d._append_path(["ref"], 1), "edit failed: cannot-edit-alias"),
    ("? [a]\n: 1\n", lambda d: d._rename_path([0], "k"), "edit failed: cannot-rename-complex-key"),
])
def test_edit_failures_change_nothing(text, op, message):
    doc = ty.parse(text)
    before, rev = doc.to_dict(), doc._revision()
    assert edit_error(doc, op) == message
    assert doc.to_dict() == before and doc._revision() == rev
    assert doc.source() == text


def test_localised_edit_failure():
    ty.set_language("ja-JP")
    try:
        assert edit_error(ty.parse("a: 0\n"), lambda d: d._delete_path([])) == "編集に失敗しました：edit-error"
    finally:
        ty.set_language("en")


@pytest.mark.parametrize("call,exc", [
    (lambda d: d._set_path("a", 1), TypeError),
    (lambda d: d._set_path(5, 1), TypeError),
    (lambda d: d._insert_path(["l"], "0", 1), TypeError),
    (lambda d: d._rename_path(["a"], 5), TypeError),
    (lambda d: d.__setitem__(5, 1), TypeError),
    (lambda d: d.__setitem__("a", (1, 2)), ty.YamlTypeError),
    (lambda d: d.__setitem__("a", {1, 2}), ty.YamlTypeError),
])
def test_argument_and_value_errors(call, exc):
    doc = ty.parse("a: 0\nl: [1]\n")
    with pytest.raises(exc):
        call(doc)
    assert doc.to_dict() == {"a": 0, "l": [1]} and doc._revision() == 0


def test_too_deep_value_fails_and_changes_nothing():
    deep = []
    for _ in range(1200):
        deep = [deep]
    doc = ty.parse("a: 1\n")
    with pytest.raises((ty.YamlEditError, ty.YamlMaxDepthError)):
        doc["a"] = deep
    assert doc.to_dict() == {"a": 1}
    assert doc.source() == "a: 1\n"


def test_self_containing_value_fails_cleanly():
    loop = []
    loop.append(loop)
    with pytest.raises(ty.YamlMaxDepthError):
        ty.parse("a: 1\n")["a"] = loop


def test_set_on_empty_document():
    doc = ty.parse("")
    doc._set_path(["x"], 1)
    assert doc.to_dict() == {"x": 1}
    assert_reads_back(doc)
    doc = ty.parse("")
    assert edit_error(doc, lambda d: d._set_path([0], 1)) == "edit failed: create-needs-mapping"
    assert doc.to_dict() == {}


def test_set_root_and_negative_index():
    doc = edited("l:\n  - 1\n  - 2\n", lambda d: d._set_path(["l", -1], 5))
    assert doc.to_dict() == {"l": [1, 5]}
    doc = edited("a: 1\n", lambda d: d._set_path([], {"b": [1, 2]}))
    assert doc.to_dict() == {"b": [1, 2]}
    assert_reads_back(doc)


def test_key_matching_ignores_quoting():
    doc = edited('"1": a\nx: b\n', lambda d: d._set_path(["1"], "c"))
    assert doc.to_dict() == {"1": "c", "x": "b"}
    assert edit_error(ty.parse('"1": a\n'), lambda d: d._set_path([1, "k"], 0)).startswith("edit failed: ")


def test_insert_positions():
    text = "l:\n  - a\n  - b\n  - c\n"
    assert edited(text, lambda d: d._insert_path(["l"], 3, "d")).to_dict()["l"] == ["a", "b", "c", "d"]
    assert edited(text, lambda d: d._insert_path(["l"], -1, "x")).to_dict()["l"] == ["a", "b", "x", "c"]


def test_rename_keeps_position_and_value():
    doc = edited("a: 1\nb: [x]\nc: 3\n", lambda d: d._rename_path(["b"], "q"), lambda d: d._rename_path(["a"], "a"))
    assert list(doc.to_dict().items()) == [("a", 1), ("q", ["x"]), ("c", 3)]
    assert_reads_back(doc)


def test_written_strings_read_back_as_strings():
    doc = ty.parse("a: 0\n")
    for i, value in enumerate(["true", "123", "", "null", "~", "1.5", "yes", "0x1F", ".inf", " lead", "a: b", "#x"]):
        doc[f"k{i}"] = value
    assert_reads_back(doc)
    assert all(isinstance(v, str) for k, v in doc.to_dict().items() if k != "a")


# --- revision, flush and transactions --------------------------------------

def test_revision_counts_successful_edits_only():
    doc = ty.parse("a: 0\nb: 1\n")
    doc["a"] = 1
    del doc["b"]
    with pytest.raises(ty.YamlEditError):
        del doc["b"]
    assert doc._revision() == 2
    doc.flush_source()
    doc.source()
    doc.reparse()
    assert doc._revision() == 2


def test_transaction_commits_and_rolls_back():
    doc = ty.parse("a: 0\n")
    with doc:
        doc["a"] = 1
    assert doc["a"] == 1 and doc._revision() == 1
    source = doc.source()
    with pytest.raises(KeyError):
        with doc:
            doc["a"] = 2
            doc["b"] = 3
            assert doc.source() != source
            raise KeyError("boom")
    assert doc.to_dict() == {"a": 1} and doc._revision() == 1
    assert doc.source() == source


def test_nested_transactions():
    doc = ty.parse("a: 0\n")
    with doc:
        doc["a"] = 1
        try:
            with doc:
                doc["b"] = 2
                raise ValueError
        except ValueError:
            pass
        doc["c"] = 3
    assert doc.to_dict() == {"a": 1, "c": 3}
    assert_reads_back(doc)


def test_exit_without_enter_and_enter_returns_doc():
    doc = ty.parse("a: 0\n")
    assert doc.__exit__(None, None, None) is False
    assert doc.__enter__() is doc
    doc["a"] = 5
    assert doc.__exit__(RuntimeError, RuntimeError(), None) is False
    assert doc.to_dict() == {"a": 0}


def test_transaction_survives_reparse_inside():
    doc = ty.parse("a: 0\n")
    with pytest.raises(RuntimeError):
        with doc:
            doc["a"] = 1
            doc.reparse()
            doc["b"] = 2
            raise RuntimeError
    assert doc.to_dict() == {"a": 0}
    doc["c"] = 1
    assert doc.to_dict() == {"a": 0, "c": 1}


def test_docstrings():
    assert ty.YamlDocument.flush_source.__doc__ == "Lazily re-serialize the AST into `source` if edits have occurred."
    assert ty.YamlDocument.__enter__.__doc__.startswith("进入事务作用域")


def test_documents_of_one_stream_edit_independently():
    docs = ty.parse_all_docs("a: 1\n---\nb: 2\n")
    errors = []

    def work(doc, key):
        try:
            for i in range(300):
                doc[key] = i
                doc._set_path([f"{key}{i % 5}"], i)
        except Exception as exc:  # pragma: no cover - reported below
            errors.append(exc)

    threads = [threading.Thread(target=work, args=(d, k)) for d, k in zip(docs, "ab")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert docs[0]["a"] == 299 and docs[1]["b"] == 299
    for d in docs:
        assert_reads_back(d)


@pytest.mark.parametrize("text,op", [
    # block scalar ranges end after their last line break: the next entry must survive
    ("s: |\n  literal\n  text\nf: >-\n  folded\n  text\n", lambda d: d.__setitem__("s", "null")),
    ("s: |\n  literal\nf: 1\n", lambda d: d._rename_path(["s"], "t")),
    ("l:\n  - |\n    x\n  - y\n", lambda d: d._set_path(["l", 0], "z")),
    ("l:\n  - |\n    x\nz: 1\n", lambda d: d._append_path(["l"], "w")),
    ("a: |\n  x\nb: 1\n", lambda d: d.__delitem__("a")),
    ("m:\n  a: |+\n    x\n\nb: 1\n", lambda d: d._set_path(["m", "n"], 1)),
])
def test_edits_next_to_block_scalars(text, op):
    doc = edited(text, op)
    assert_reads_back(doc)


@pytest.mark.parametrize("text,key,value", [
    ("a: |\n  old\n", "a", 5),
    ("a: >\n  old\n", "a", True),
    ("a: 'x'\n", "a", "8080"),
    ("a: 1\n", "a", "1"),
])
def test_adopted_style_keeps_the_new_type(text, key, value):
    doc = edited(text, lambda d: d.__setitem__(key, value))
    assert doc[key] == value and type(doc[key]) is type(value)
    assert_reads_back(doc)


@pytest.mark.parametrize("text,op", [
    ("key: value  # note", lambda d: d.__setitem__("new", "x")),
    ("l:\n  - a", lambda d: d._append_path(["l"], "b")),
    ("m:\n  k: v # c", lambda d: d._set_path(["m", "n"], 1)),
])
def test_insertion_at_end_of_text_without_final_newline(text, op):
    doc = edited(text, op)
    assert doc.source().startswith(text + "\n")
    assert_reads_back(doc)


def test_failed_edit_on_null_root_keeps_text_in_step():
    doc = edited("- a\n", lambda d: d._set_path([], None))
    with pytest.raises(ty.YamlEditError):
        doc._set_path([0], 1)
    assert doc.to_dict() == {}
    assert_reads_back(doc)


@pytest.mark.parametrize("text,op", [
    ("name:\n  - a\n  # note\n  - 0\n", lambda d: d._set_path(["name", 1], 5)),
    ("a: 1\n# about b\nb: 2\n", lambda d: d.__setitem__("b", 3)),
    ("a: 1\n# about b\nb: 2\n", lambda d: d._rename_path(["b"], "c")),
    ("l:\n  # first\n  - k: 1\n    j: 2\n", lambda d: d._set_path(["l", 0, "j"], 3)),
])
def test_comment_above_an_edited_entry_is_not_repeated(text, op):
    doc = edited(text, op)
    assert doc.source().count("#") == text.count("#")
    assert_reads_back(doc)


@pytest.mark.parametrize("text,op", [
    # a renamed key has no place in the text: later edits of that entry must not splice at offset 0
    ("a: 1\nb: 2\nc: 3\n", lambda d: (d._rename_path(["b"], "x"), d._set_path(["x"], 5))),
    ("a: 1\nb: 2\nc: 3\n", lambda d: (d._rename_path(["b"], "x"), d._delete_path(["x"]))),
    ("a: 1\nb: 2\nc: 3\n", lambda d: (d._rename_path(["b"], "b"), d._rename_path(["b"], "y"))),
    # compact items inside nested items keep the outer dash
    ("- - a: 1\n", lambda d: d._set_path([0, 0, "a"], 5)),
    ("- - a: 1\n  - 2\n", lambda d: d._set_path([0, 0, "a"], 5)),
    ("- - a: 1\n    b: 2\n", lambda d: d._rename_path([0, 0, "b"], "c")),
    # block scalars whose last line is spaces only
    ("foo: |\n  x\n   ", lambda d: d._rename_path(["foo"], "other")),
    ("- |+\n   ", lambda d: d._append_path([], None)),
    # a tab-only line after a value rewritten as a block scalar
    ("foo: 1\n\t\nbar: 2\n", lambda d: d._set_path(["foo"], "true")),
    ("a: |\n  x\nb: 1\n\t\nc: 2\n", lambda d: d.__delitem__("b")),
    # a new block scalar before lines indented deeper than its content: spaces-only
    # lines (with or without a final line break) and comments would join it
    ("a:\n  b:\n    c:\n    ", lambda d: d.__setitem__("new", "1")),
    ("a:\n  c:\n    \n\n", lambda d: d.__setitem__("new", "1")),
    ("a:\n  b: 1\n    # deep\nz: 2\n", lambda d: d._set_path(["a", "c"], "1")),
    # an item appended at the end of a nested sequence, then an entry or item added
    # to an enclosing collection at the same point of the text
    ("name:\n  - a: 0\n    spec: 0\n# trailing comment", lambda d: (d._append_path(["name"], None),
                                                            d.__setitem__("fresh", None))),
    ("o:\n  - p:\n      - 1\n", lambda d: (d._append_path(["o", 0, "p"], 2), d._append_path(["o"], 3))),
    ("o:\n  m:\n    k: 1\n", lambda d: (d._set_path(["o", "m", "n"], 2), d._set_path(["o", "q"], 3))),
    # the parser also takes a key on the line below a lone "?"
    ("?\nab\n", lambda d: d.__setitem__("ab", "null")),
    # an empty item's range is a point on its own dash line
    ("- - \n- \n- c\n", lambda d: d._append_path([0], [" lead", 2])),
    ("- - \n  - 1\n", lambda d: d._insert_path([0], 0, 5)),
    ("- - \n- \n- c\n", lambda d: d._set_path([0, -1], "null")),
    # a last line of blanks without a line break, after a block scalar that keeps its breaks
    ("s: |+\n  x\n  \n ", lambda d: d.__setitem__("new0", {"key": "1"})),
    # a block scalar without content takes its indentation from the lines after it
    ("base:\n  x: |", lambda d: d._set_path(["base", "new1"], [None, 2])),
    ("- - \n- \n- c\n", lambda d: d._delete_path([0, 0])),
    # the parser takes a value below its key at the key's column, its tag on the key's line
    ("x: 1\nfbase: !\n&a b@", lambda d: d.__setitem__("new1", "1")),
    ("k: !\n  &a b\n", lambda d: d.__setitem__("new1", "1")),
    # the parser reads "-#" as a dash and a comment
    ("-\n-#1 --- [2]\n...\n", lambda d: (d._set_path([], [None, None]), d._set_path([0], "null"))),
])
def test_edit_sequences_found_by_property_tests(text, op):
    doc = edited(text, op)
    assert_reads_back(doc)


def test_kept_line_breaks_do_not_swallow_blank_lines():
    doc = edited("a: |\n  x\n\nb: 1\n", lambda d: d.__setitem__("a", "y\n\n"))
    assert doc["a"] == "y\n\n"
    assert_reads_back(doc)


def test_value_at_its_keys_column_is_not_spliced():
    # the parser accepts "a:\nb" (b as the value of a); text spliced after it would not load
    doc = edited("empty:\nnull_", lambda d: d.__setitem__("new", None))
    assert doc.to_dict() == {"empty": "null_", "new": None}
    assert_reads_back(doc)


@pytest.mark.parametrize("text,op", [
    ("a: 1\na: 2\nb: 3\n", lambda d: d.__setitem__("a", 5)),
    ("a: 1\na: 2\nb: 3\n", lambda d: d._rename_path(["a"], "z")),
    (": x\n: \n", lambda d: d._rename_path([""], "a: b")),
])
def test_entries_repeated_in_the_text_are_not_spliced(text, op):
    doc = ty.parse(text, allow_duplicate_keys=True)
    op(doc)
    assert ty.parse(doc.source(), allow_duplicate_keys=True).to_dict() == doc.to_dict()
