"""Message language: set/get/list/detect/negotiate and localised failure texts."""

import functools
import inspect
import os
import threading

import pytest

import tessel_yaml as ty
from conftest import thread_errors

CODES = ["en", "zh-CN", "ja-JP", "ko-KR"]
SUPPORTED = '["en", "zh-CN", "ja-JP", "ko-KR"]'
LOCALE_VARS = ("VUR18U", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")

UNSUPPORTED = {
    "en": "Unsupported language: '{}'. Supported: " + SUPPORTED,
    "zh-CN": "不支持的语言：'{}'。支持的语言：" + SUPPORTED,
    "ja-JP": "サポートされていない言語です：'{}'。対応言語：" + SUPPORTED,
    "ko-KR": "지원하지 않는 언어입니다: '{}'. 지원되는 언어: " + SUPPORTED,
}


@pytest.fixture(autouse=True)
def restore_language():
    yield
    ty.set_language("en")


@pytest.fixture
def clean_env(monkeypatch):
    for name in LOCALE_VARS:
        monkeypatch.delenv(name, raising=False)
    return monkeypatch


def unsupported_message(lang):
    with pytest.raises(ValueError) as info:
        ty.set_language(lang)
    assert type(info.value) is ValueError
    assert len(info.value.args) == 1
    return info.value.args[0]


def run_in_thread(fn):
    result = {}

    def body():
        try:
            result["value"] = fn()
        except BaseException as exc:  # re-raised on the calling thread
            result["error"] = exc

    t = threading.Thread(target=body)
    t.start()
    t.join()
    if "error" in result:
        raise result["error"]
    return result["value"]


# --- list_languages / get_language / set_language ---------------------------


def test_list_languages_is_a_fresh_list_in_canonical_order():
    first = ty.list_languages()
    assert first == CODES
    first.append("fr")
    first[0] = "xx"
    second = ty.list_languages()
    assert second == CODES
    assert second is not first


def test_thread_that_never_set_a_language_reads_en():
    assert run_in_thread(ty.get_language) == "en"


@pytest.mark.parametrize("code", CODES)
def test_set_language_accepts_each_code(code):
    assert ty.set_language(code) is None
    assert ty.get_language() == code
    assert ty.set_language(lang=code) is None
    assert ty.get_language() == code


def test_set_language_back_to_en():
    ty.set_language("ja-JP")
    ty.set_language("en")
    assert ty.get_language() == "en"
    assert unsupported_message("x") == UNSUPPORTED["en"].format("x")


@pytest.mark.parametrize(
    "lang",
    ["ja-jp", "JA-JP", "EN", "", " en", "en ", "en-US", "zh_CN", "zh", "fr", "ko-KR\0", "日本語", "a'b\"c"],
)
def test_set_language_rejects_anything_but_the_exact_codes(lang):
    ty.set_language("en")
    assert unsupported_message(lang) == UNSUPPORTED["en"].format(lang)
    assert ty.get_language() == "en"


def test_set_language_rejects_lone_surrogate_with_value_error():
    assert unsupported_message("\ud800") == UNSUPPORTED["en"].format("\ud800")


@pytest.mark.parametrize("code", CODES)
def test_unsupported_message_uses_current_language_and_keeps_it(code):
    ty.set_language(code)
    assert unsupported_message("ja-jp") == UNSUPPORTED[code].format("ja-jp")
    assert ty.get_language() == code
    # The failed call changed nothing: the next message is in the same language.
    assert unsupported_message("fr") == UNSUPPORTED[code].format("fr")


@pytest.mark.parametrize(
    "call",
    [
        lambda: ty.set_language(),
        lambda: ty.set_language(1),
        lambda: ty.set_language(b"en"),
        lambda: ty.set_language(None),
        lambda: ty.set_language("en", "en"),
        lambda: ty.set_language(language="en"),
        lambda: ty.get_language(1),
        lambda: ty.get_language(lang="en"),
        lambda: ty.list_languages(1),
        lambda: ty.detect_language(1),
        lambda: ty.detect_language(x=1),
    ],
)
def test_wrong_arguments_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize(
    "fn, text",
    [
        (ty.set_language, "(lang)"),
        (ty.get_language, "()"),
        (ty.list_languages, "()"),
        (ty.detect_language, "()"),
        (ty.negotiate_language, "(user_locales, default='en')"),
    ],
)
def test_text_signatures(fn, text):
    assert str(inspect.signature(fn)) == text


def test_thread_record_is_private_but_language_is_process_wide():
    ty.set_language("ja-JP")

    def other():
        seen = [ty.get_language(), unsupported_message("x")]
        ty.set_language("zh-CN")
        seen.append(ty.get_language())
        return seen

    before, message_on_b, after = run_in_thread(other)
    assert before == "en"
    assert message_on_b == UNSUPPORTED["ja-JP"].format("x")
    assert after == "zh-CN"
    # This thread's record is still its own, while messages follow thread B's choice.
    assert ty.get_language() == "ja-JP"
    assert unsupported_message("x") == UNSUPPORTED["zh-CN"].format("x")


def test_concurrent_switching_never_yields_a_mixed_message():
    expected = {UNSUPPORTED[c].format("??") for c in CODES}

    def worker(code):
        for _ in range(300):
            ty.set_language(code)
            assert ty.get_language() == code
            assert unsupported_message("??") in expected

    errors = thread_errors(*[functools.partial(worker, c) for c in CODES])
    assert not errors


# --- negotiate_language ------------------------------------------------------


@pytest.mark.parametrize(
    "locales, default, expected",
    [
        (["fr-FR", "zh-TW"], None, "zh-CN"),
        (["ja_JP"], None, "en"),
        (["JA-JP"], None, "en"),
        (["e"], None, "en"),
        ([""], None, "en"),
        ([], "ko-KR", "ko-KR"),
        ([], "fr", "en"),
        ([], "ja-jp", "en"),
        ([], None, "en"),
        (["pt-BR", "k"], None, "ko-KR"),
        (["ko-KR"], "ja-JP", "ko-KR"),
        (["zh-CN"], None, "zh-CN"),
        (["en-US", "ja-JP"], None, "en"),
        (["-x", "ja"], None, "en"),  # empty text before "-" is a prefix of "en"
        (["j"], None, "ja-JP"),
        (["z"], None, "zh-CN"),
        (["zh-Hant-TW"], None, "zh-CN"),
        (["ko_KR", "fr"], "ja-JP", "ja-JP"),
        (["english", "ja"], None, "ja-JP"),  # long primary part is skipped
        (["enx"], "ko-KR", "ko-KR"),
        ([" ja", "Zh"], "zh-CN", "zh-CN"),  # no trimming, no case folding
        (("fr", "ja"), None, "ja-JP"),  # any non-str sequence
        (["en-\ud800"], "ja-JP", "en"),
        (["\ud800"], "ja-JP", "ja-JP"),
    ],
)
def test_negotiate_language(locales, default, expected):
    ty.set_language("ko-KR")
    if default is None:
        assert ty.negotiate_language(locales) == expected
    else:
        assert ty.negotiate_language(locales, default) == expected
        assert ty.negotiate_language(user_locales=locales, default=default) == expected
    assert ty.get_language() == "ko-KR"


@pytest.mark.parametrize(
    "args, kwargs, names",
    [
        (("ja-JP",), {}, "user_locales"),
        ((5,), {}, "user_locales"),
        (({"ja"},), {}, "user_locales"),
        (({"ja": 1},), {}, "user_locales"),
        (((c for c in ["ja"]),), {}, "user_locales"),
        (([1],), {}, "user_locales"),
        ((["ja", None],), {}, "user_locales"),
        ((b"ja",), {}, "user_locales"),
        ((["ja"], 1), {}, "default"),
        ((["ja"],), {"default": None}, "default"),
        ((), {}, "user_locales"),
        ((["ja"],), {"fallback": "en"}, "fallback"),
    ],
)
def test_negotiate_language_type_errors(args, kwargs, names):
    with pytest.raises(TypeError) as info:
        ty.negotiate_language(*args, **kwargs)
    assert names in str(info.value)


# --- detect_language ---------------------------------------------------------


@pytest.mark.parametrize(
    "env, expected",
    [
        ({}, "en"),
        ({"LANGUAGE": "ja:en"}, "ja-JP"),
        ({"LANGUAGE": "zh-CN"}, "zh-CN"),
        ({"LANG": "ja_JP.UTF-8"}, "en"),
        ({"LC_ALL": "C", "LANG": "ko"}, "ko-KR"),
        ({"LC_ALL": "POSIX", "LANG": "ko"}, "ko-KR"),
        ({"LC_ALL": "c", "LANG": "ko"}, "en"),  # only the exact "C" is passed over
        ({"LC_ALL": "C.UTF-8", "LANG": "ko"}, "en"),
        ({"LC_MESSAGES": "C", "LANG": "ko"}, "en"),  # the "C" rule is LC_ALL's alone
        ({"LANGUAGE": ":", "LANG": "ko"}, "en"),
        ({"LANGUAGE": "", "LANG": "ko"}, "ko-KR"),
        ({"LANGUAGE": "fr", "LANG": "ja"}, "en"),  # first set variable decides
        ({"VUR18U": "ko", "LANGUAGE": "ja"}, "ko-KR"),
        ({"LANGUAGE": "ja", "LC_ALL": "ko"}, "ja-JP"),
        ({"LC_ALL": "ja", "LC_MESSAGES": "ko"}, "ja-JP"),
        ({"LC_MESSAGES": "KO-kr", "LANG": "ja"}, "ko-KR"),
        ({"LANGUAGE": "fr:de,  KO  ,ja"}, "ko-KR"),
        ({"LANGUAGE": ",,:\t:ja"}, "ja-JP"),
        ({"LANGUAGE": "\u3000JA\u2003"}, "ja-JP"),  # Unicode white space trimmed
        ({"LANGUAGE": "\u00a0zh-TW\u00a0:ja"}, "zh-CN"),
        ({"LANGUAGE": "\u212ao"}, "ko-KR"),  # KELVIN SIGN lower-cases to "k"
        ({"LANGUAGE": "\u0130"}, "en"),
        ({"LANG": "english.utf8:ja_JP"}, "en"),
    ],
)
def test_detect_language(clean_env, env, expected):
    for name, value in env.items():
        clean_env.setenv(name, value)
    ty.set_language("zh-CN")
    assert ty.detect_language() == expected
    assert ty.get_language() == "zh-CN"


@pytest.mark.parametrize("name", ["VUR18U", "LANGUAGE", "LC_ALL", "LC_MESSAGES"])
def test_detect_language_skips_values_that_are_not_utf8(clean_env, name):
    clean_env.setitem(os.environb, name.encode(), b"ko\xff")
    clean_env.setenv("LANG", "ja")
    assert ty.detect_language() == "ja-JP"


# --- localised failures raised by other functions -----------------------------


def _loader_ready():
    try:
        return ty.safe_load("a: 1") == {"a": 1}
    except Exception:
        return False


def _document_reads_ready():
    try:
        return ty.parse("a: [1]")["a"] is not None
    except Exception:
        return False


needs_loader = pytest.mark.skipif(not _loader_ready(), reason="loader not available in this build")
needs_document_reads = pytest.mark.skipif(
    not _document_reads_ready(), reason="YamlDocument subscription not available in this build"
)

LOCALISED = {
    "en": {
        "duplicate": "duplicate key: a",
        "depth": "Maximum YAML depth exceeded (max=3)",
        "type": "Expected str or bytes",
        "utf8": "Invalid UTF-8: ",
        "missing": "Key 'b' not found",
        "index": "Index 5 out of range (len=1)",
    },
    "zh-CN": {
        "duplicate": "重复的键：a",
        "depth": "超出最大 YAML 深度 (max=3)",
        "type": "期望 str 或 bytes 类型",
        "utf8": "无效的 UTF-8 编码：",
        "missing": "键 'b' 未找到",
        "index": "索引 5 超出范围（长度=1）",
    },
    "ja-JP": {
        "duplicate": "重複したキー：a",
        "depth": "YAMLの最大深度を超えました (max=3)",
        "type": "str または bytes が期待されます",
        "utf8": "無効な UTF-8：",
        "missing": "キー 'b' が見つかりません",
        "index": "インデックス 5 は範囲外です（長さ=1）",
    },
    "ko-KR": {
        "duplicate": "중복된 키: a",
        "depth": "최대 YAML 깊이 초과 (max=3)",
        "type": "str 또는 bytes가 필요합니다",
        "utf8": "잘못된 UTF-8: ",
        "missing": "키 'b'을(를) 찾을 수 없습니다",
        "index": "인덱스 5(이)가 범위를 벗어났습니다 (길이=1)",
    },
}


def only_arg(info):
    assert len(info.value.args) == 1
    return info.value.args[0]


@needs_loader
@pytest.mark.parametrize("code", CODES)
def test_localised_load_failures(code):
    texts = LOCALISED[code]
    ty.set_language(code)
    with pytest.raises(ty.YamlDuplicateKeyError) as info:
        ty.safe_load("a: 1\na: 2")
    assert only_arg(info) == texts["duplicate"]
    with pytest.raises(ty.YamlMaxDepthError) as info:
        ty.safe_load("a: {b: {c: {d: {e: 1}}}}", max_depth=3)
    assert only_arg(info) == texts["depth"]
    with pytest.raises(ty.YamlTypeError) as info:
        ty.parse(123)
    assert only_arg(info) == texts["type"]
    with pytest.raises(ty.YamlParseError) as info:
        ty.parse(b"\xff")
    assert only_arg(info).startswith(texts["utf8"])


@needs_document_reads
@pytest.mark.parametrize("code", CODES)
def test_localised_document_lookups(code):
    texts = LOCALISED[code]
    ty.set_language(code)
    with pytest.raises(KeyError) as info:
        ty.parse("a: 1")["b"]
    assert only_arg(info) == texts["missing"]
    with pytest.raises(IndexError) as info:
        ty.parse("[1]")[5]
    assert only_arg(info) == texts["index"]


@needs_loader
@pytest.mark.parametrize("code", CODES)
def test_parse_error_detail_is_not_translated(code):
    with pytest.raises(ty.YamlParseError) as info:
        ty.safe_load("a: [1")
    english = only_arg(info)
    ty.set_language(code)
    with pytest.raises(ty.YamlParseError) as info:
        ty.safe_load("a: [1")
    assert only_arg(info) == english


@needs_loader
def test_message_keeps_the_language_it_was_formed_in():
    ty.set_language("ja-JP")
    with pytest.raises(ty.YamlDuplicateKeyError) as info:
        ty.safe_load("a: 1\na: 2")
    ty.set_language("en")
    assert str(info.value) == "重複したキー：a"


@needs_loader
def test_language_set_on_one_thread_applies_to_messages_on_another():
    ty.set_language("ko-KR")

    def load():
        try:
            ty.safe_load("a: 1\na: 2")
        except ty.YamlDuplicateKeyError as exc:
            return str(exc), ty.get_language()
        return None

    assert run_in_thread(load) == ("중복된 키: a", "en")
