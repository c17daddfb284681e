"""YAML.dump_stream and YAML.dump_file: one document per item, chunked writes."""
import pytest

import tessel_yaml as ty


class Sink:
    def __init__(self):
        self.calls = []

    def write(self, text):
        self.calls.append(text)

    @property
    def text(self):
        return "".join(self.calls)


@pytest.mark.parametrize("items,flags,expected", [
    ([{"a": 1}, {"b": 2}], {}, "a: 1\n---\nb: 2\n"),
    ([{"a": 1}, {"b": 2}], {"explicit_start": True, "explicit_end": True}, "---\na: 1\n---\nb: 2\n...\n"),
    ([1, "x", None], {}, "1\n---\nx\n---\nnull\n"),
    ([{"b": 1, "a": 2}], {"sort_keys": True}, "a: 2\nb: 1\n"),
    ([{}], {}, "{}\n"),
])
def test_dump_stream_text(items, flags, expected):
    sink = Sink()
    assert ty.YAML().dump_stream(sink, items, **flags) is None
    assert sink.calls == [expected]
    assert ty.safe_loads(sink.text) == [i for i in items]


def test_empty_iterable_writes_nothing():
    for flags in ({}, {"explicit_start": True, "explicit_end": True}):
        sink = Sink()
        ty.YAML().dump_stream(sink, [], **flags)
        assert sink.calls == []


def test_documents_are_flushed_and_re_emitted():
    doc = ty.parse("b: 1  # note\na: 2\n")
    doc["b"] = 5
    sink = Sink()
    ty.YAML().dump_stream(sink, [doc], sort_keys=True)
    assert ty.safe_load(sink.text) == {"a": 2, "b": 5}
    assert sink.text.startswith("a: 2")
    assert doc.source() == "b: 5  # note\na: 2\n"


def test_large_output_is_chunked():
    sink = Sink()
    items = [{"i": i, "text": "x" * 40} for i in range(5000)]
    ty.YAML().dump_stream(sink, iter(items))
    assert 2 < len(sink.calls) < 10
    assert ty.safe_loads(sink.text) == items


@pytest.mark.parametrize("call,exc", [
    (lambda: ty.YAML().dump_stream(object(), [1]), ty.YamlTypeError),
    (lambda: ty.YAML().dump_stream(Sink(), [(1, 2)]), ty.YamlTypeError),
    (lambda: ty.YAML().dump_stream(Sink(), 5), TypeError),
    (lambda: ty.YAML().dump_file("/no/such/dir/x.yaml", [1]), OSError),
])
def test_failures(call, exc):
    with pytest.raises(exc):
        call()


def test_failing_write_and_iterator():
    class Broken:
        def write(self, text):
            raise ValueError("disk on fire")

    with pytest.raises(OSError) as info:
        ty.YAML().dump_stream(Broken(), [1])
    assert str(info.value) == "Failed to write file: ValueError: disk on fire"

    def items():
        yield {"x": 1}
        yield {"y": 2}
        raise KeyError("boom")

    sink = Sink()
    with pytest.raises(KeyError):
        ty.YAML().dump_stream(sink, items())
    assert sink.text == "x: 1\n---\ny: 2\n"


def test_dump_file(tmp_path):
    path = tmp_path / "out.yaml"
    path.write_text("old content that is longer than the new one\n" * 10)
    ty.YAML().dump_file(str(path), ({"i": i} for i in range(3)), explicit_end=True)
    assert path.read_text() == "i: 0\n---\ni: 1\n---\ni: 2\n...\n"


def test_full_disk_is_reported(tmp_path):
    import os
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    with pytest.raises(OSError) as info:
        ty.YAML().dump_file("/dev/full", [{"a": "x" * 100}])
    assert str(info.value).startswith("Failed to write file: ")
    with pytest.raises(OSError):
        ty.dump_file({"a": 1}, "/dev/full")
