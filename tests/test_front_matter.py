"""Markdown front matter: read_markdown_str and read_markdown."""

import re

import pytest

import tessel_yaml as ty


def parse_error(content, **kwargs):
    with pytest.raises(ty.YamlParseError) as info:
        ty.read_markdown_str(content, **kwargs)
    assert type(info.value) is ty.YamlParseError
    assert len(info.value.args) == 1
    return info.value.args[0]


@pytest.mark.parametrize("content,front,body", [
    ("---\ntitle: A\n---\n# Body\n", {"title": "A"}, "# Body"),
    ("\n\n---\ntitle: A\n---\nBody", {"title": "A"}, "Body"),
    ("---\ntitle: A\ntags: [x, y]\n---\n\n  Body text  \n\n", {"title": "A", "tags": ["x", "y"]}, "Body text"),
    ("---\r\ntitle: A\r\n---\r\nBody\r\n", {"title": "A"}, "Body"),
    ("\u3000\u00a0\u2028\t---\ntitle: A\n---\nB", {"title": "A"}, "B"),  # Unicode white space
    ("---\nt: a---b\n---\nrest", {"t": "a"}, "b\n---\nrest"),       # first '---' anywhere
    ("---a: 1---", {"a": 1}, ""),                                    # markers need no line breaks
    ("---\na: 1\n---\nx\n---\ny\n", {"a": 1}, "x\n---\ny"),          # later markers stay in the body
    ("---\na: 1\n---", {"a": 1}, ""),
    ("---\n- 1\n- 2\n---\nx", [1, 2], "x"),
    ("---\nhello\n---\nx", "hello", "x"),
    ("---\n42\n---\nx", 42, "x"),
    ("---\n~\n---\nx", None, "x"),
    ("---\n# just a comment\n---\nx", None, "x"),
    ("---\nbase: &b {k: 1}\nm:\n  <<: *b\n---\n", {"base": {"k": 1}, "m": {"k": 1}}, ""),
    ("---\na: &x [1]\nb: *x\n---\n", {"a": [1], "b": [1]}, ""),
])
def test_front_matter_split(content, front, body):
    result = ty.read_markdown_str(content)
    assert type(result) is tuple
    assert result == (front, body)


@pytest.mark.parametrize("content,body", [
    ("# Just text\n", "# Just text\n"),                  # trailing white space kept
    ("  x  ", "x  "),                                     # leading white space removed
    ("\n\n# Title\n\n", "# Title\n\n"),
    ("", ""),
    ("   \n", ""),
    ("---\ntitle: A\n", "---\ntitle: A\n"),               # no closing marker
    ("---\n---\nBody", "---\n---\nBody"),                 # empty front matter: text returned whole
    ("---\n   \n\t\n---\nBody", "---\n   \n\t\n---\nBody"),
    ("------", "------"),
    ("  ---\n\n---  ", "---\n\n---  "),
    ("--\na: 1\n---\n", "--\na: 1\n---\n"),
    ("\ufeff---\na: 1\n---\nB", "\ufeff---\na: 1\n---\nB"),  # a BOM is not white space
    ("x\n---\na: 1\n---\n", "x\n---\na: 1\n---\n"),         # markers must open the text
])
def test_without_front_matter(content, body):
    assert ty.read_markdown_str(content) == (None, body)


@pytest.mark.parametrize("schema,front", [
    ("core", {"a": True, "b": "on", "n": 16, "s": "1"}),
    ("CORE", {"a": True, "b": "on", "n": 16, "s": "1"}),
    ("json", {"a": True, "b": "on", "n": "0x10", "s": "1"}),
    ("yaml1.1", {"a": True, "b": True, "n": 16, "s": "1"}),
    ("Yaml.Org,2002:Yaml1.1", {"a": True, "b": True, "n": 16, "s": "1"}),
    ("failsafe", {"a": "true", "b": "on", "n": "0x10", "s": "1"}),
])
def test_schema_types_the_front_matter(schema, front):
    content = "---\na: true\nb: on\nn: 0x10\ns: |\n  1\n---\nbody"
    expected = dict(front, s="1\n")
    assert ty.read_markdown_str(content, schema=schema) == (expected, "body")
    assert ty.read_markdown_str(content, schema) == (expected, "body")


@pytest.mark.parametrize("content", ["x", "---\na: 1\n---\n", ""])
def test_unknown_schema_is_refused_before_anything_else(content):
    with pytest.raises(ty.YamlTypeError) as info:
        ty.read_markdown_str(content, schema="bogus")
    assert str(info.value) == "Unsupported schema 'bogus'. Supported: core, json, failsafe, yaml1.1"


def test_syntax_error_counts_lines_from_the_front_matter():
    msg = parse_error("---\na: [1\n---\nx")
    assert msg.startswith("YAML parse error: ")
    assert re.search(r" line (\d+) column ", msg).group(1) == "1"


def test_syntax_error_later_in_the_front_matter():
    # `b: c: d` is the second line of the front matter, the fourth of the text
    msg = parse_error("\n\n---\na: 1\nb: c: d\n---\nx")
    assert msg.startswith("YAML parse error: ")
    assert re.search(r" line (\d+) column ", msg).group(1) == "2"


def test_duplicate_key_is_a_parse_error():
    assert parse_error("---\na: 1\na: 2\n---\nx") == "duplicate key: a"


def test_depth_limit_is_1000_and_a_parse_error():
    ok = "---\n" + "[" * 1000 + "]" * 1000 + "\n---\n"
    front, _ = ty.read_markdown_str(ok)
    assert isinstance(front, list)
    deep = "---\n" + "[" * 1001 + "]" * 1001 + "\n---\n"
    assert parse_error(deep) == "YAML parse error: max depth exceeded (max=1000)"


def test_parse_error_detail_is_not_translated():
    ty.set_language("ko-KR")
    try:
        assert parse_error("---\na: 1\na: 2\n---\n") == "duplicate key: a"
    finally:
        ty.set_language("en")


@pytest.mark.parametrize("args,kwargs", [
    ((b"---\na: 1\n---\n",), {}),
    ((None,), {}),
    ((), {}),
    (("x", 1), {}),
    (("x",), {"scheme": "core"}),
    (("x", "core", 1), {}),
])
def test_read_markdown_str_argument_errors(args, kwargs):
    with pytest.raises(TypeError) as info:
        ty.read_markdown_str(*args, **kwargs)
    assert type(info.value) is TypeError


def test_keyword_arguments():
    assert ty.read_markdown_str(content="---\na: 1\n---\nb", schema="json") == ({"a": 1}, "b")


# --- read_markdown --------------------------------------------------------------------

@pytest.fixture
def md_file(tmp_path):
    def write(data):
        path = tmp_path / "page.md"
        if isinstance(data, bytes):
            path.write_bytes(data)
        else:
            path.write_text(data, encoding="utf-8", newline="")
        return str(path)
    return write


@pytest.mark.parametrize("content", [
    "---\ntitle: Ünïcode ✓\nn: 0x10\n---\n# Body ✓\n",
    "# No front matter\n\n",
    "  \n---\n- a\n---\n",
    "---\n---\nBody",
])
def test_read_markdown_matches_read_markdown_str(md_file, content):
    path = md_file(content)
    assert ty.read_markdown(path) == ty.read_markdown_str(content)
    assert ty.read_markdown(path=path, schema="json") == ty.read_markdown_str(content, "json")


def test_read_markdown_example(md_file):
    path = md_file("---\ntitle: A\n---\n# Body\n")
    assert ty.read_markdown(path) == ({"title": "A"}, "# Body")


def test_read_markdown_missing_file(tmp_path):
    with pytest.raises(OSError) as info:
        ty.read_markdown(str(tmp_path / "no" / "such.md"))
    assert type(info.value) is OSError
    assert str(info.value).startswith("Failed to read file: ")
    with pytest.raises(OSError):
        ty.read_markdown("/no/such/file")


def test_read_markdown_not_utf8(md_file):
    path = md_file(b"---\na: \xff\n---\n")
    with pytest.raises(OSError) as info:
        ty.read_markdown(path)
    assert str(info.value).startswith("Failed to read file: ")


def test_read_markdown_directory(tmp_path):
    with pytest.raises(OSError):
        ty.read_markdown(str(tmp_path))


def test_read_markdown_reads_before_checking_schema(tmp_path, md_file):
    with pytest.raises(OSError):
        ty.read_markdown(str(tmp_path / "missing.md"), schema="bogus")
    with pytest.raises(ty.YamlTypeError) as info:
        ty.read_markdown(md_file("plain text"), schema="bogus")
    assert str(info.value) == "Unsupported schema 'bogus'. Supported: core, json, failsafe, yaml1.1"


def test_read_markdown_bad_front_matter(md_file):
    with pytest.raises(ty.YamlParseError) as info:
        ty.read_markdown(md_file("---\na: 1\na: 2\n---\n"))
    assert str(info.value) == "duplicate key: a"


@pytest.mark.parametrize("args", [(), (1,), (b"/tmp/x.md",), ("x", None)])
def test_read_markdown_argument_errors(args):
    with pytest.raises(TypeError) as info:
        ty.read_markdown(*args)
    assert type(info.value) is TypeError
