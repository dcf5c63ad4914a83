import base64
import random
import threading
import unicodedata

import pytest

import quoncore


@pytest.mark.parametrize("page,text", [
    ("enu", "café déjà"),
    (17, "naïve €"),
    ("utf8", "日本語"),
    (quoncore.codepage_id("jpn"), "日本語のテキスト"),
])
def test_code_page_round_trip(page, text):
    encoded = quoncore.from_utf8(text, page)
    assert quoncore.to_utf8(encoded, page) == text


def test_windows_1252_bytes_agree_with_python():
    text = "café – “quoted” €"
    assert quoncore.from_utf8(text, "enu") == text.encode("cp1252")
    assert quoncore.to_utf8(text.encode("cp1252"), 17) == text


def test_unknown_code_page():
    assert quoncore.codepage_id("klingon") is None
    with pytest.raises(ValueError):
        quoncore.to_utf8(b"x", 99)


def test_utf16_with_byte_order_mark():
    assert quoncore.utf16_to_utf8("grüße".encode("utf-16")) == "grüße"


@pytest.mark.parametrize("a,b,cmp,casecmp", [
    ("a", "b", -1, -1),
    ("B", "a", 1, 1),
    ("straße", "STRASSE", 1, 0),
    ("émile", "ÉMILE", -1, 0),
    ("same", "same", 0, 0),
])
def test_comparison(a, b, cmp, casecmp):
    assert quoncore.compare(a, b) == cmp
    assert quoncore.casecompare(a, b) == casecmp


@pytest.mark.parametrize("text", ["straße", "ǆemal", "ﬁne", "plain"])
def test_upper_matches_python(text):
    assert quoncore.upper(text) == text.upper()


@pytest.mark.parametrize("text", ["e\u0301", "Å", "\u1e9b\u0323", "abc"])
def test_normalize_and_count_match_python(text):
    assert quoncore.normalize(text) == unicodedata.normalize("NFC", text)
    assert quoncore.char_count(text) == len(text)


def test_ill_formed_utf8():
    assert not quoncore.is_utf8(b"\xc3")
    assert quoncore.is_utf8("ok".encode())
    with pytest.raises(quoncore.Error):
        quoncore.char_count(b"\xff\xfe")
    assert quoncore.forward("aé日b".encode(), 3) == 1 + 2 + 3


@pytest.mark.parametrize("text", ["münchen", "bücher", "ドメイン"])
def test_punycode_matches_python(text):
    assert quoncore.punycode(text) == text.encode("punycode").decode()


def test_base64_matches_python():
    rng = random.Random(5)
    for n in list(range(0, 10)) + [100, 4096]:
        data = bytes(rng.randrange(256) for _ in range(n))
        text = quoncore.b64encode(data)
        assert text == base64.b64encode(data).decode()
        assert quoncore.b64decode(text) == data


def test_base64_exact_forms():
    assert quoncore.b64encode(b"abcdef\0gh", stop_at_nul=True) == "YWJjZGVm"
    assert quoncore.b64encode(b"ab\0cdef", stop_at_nul=True) == "YWIAY2RlZg=="  # a 0 inside a group goes on
    assert quoncore.b64encode(b"abc\0ef", stop_at_nul=True) == "YWJj"
    assert len(quoncore.b64encode_short(b"x" * 5000)) == 3068
    assert quoncore.b64encode_short(b"abc") == "YWJj"
    with pytest.raises(ValueError):
        quoncore.b64decode("YWJj\n")
    assert quoncore.b64decode("YWJjZA=x", strict=False) == b"abcd"
    with pytest.raises(ValueError):
        quoncore.b64decode("YWJjZA=x")
    assert quoncore.b64_char(63) == "/" and quoncore.b64_char(64) == "A"


def test_static_buffer_is_safe_from_threads():
    errors = []

    def work(t):
        data = bytes([t]) * 300
        want = base64.b64encode(data).decode()
        for _ in range(2000):
            if quoncore.b64encode_short(data) != want:
                errors.append(t)
                return

    threads = [threading.Thread(target=work, args=(t,)) for t in range(1, 7)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


@pytest.mark.parametrize("text", ["", "a", "password", "ünïcode text", "x" * 200])
def test_seal_round_trip(text):
    sealed = quoncore.seal(text)
    assert len(sealed) == (len(text.encode()) + 2) // 3 * 4
    assert sealed == quoncore.seal(text)
    if text:
        assert text not in sealed
    assert quoncore.unseal(sealed) == text
    raw = base64.b64decode(sealed) if sealed else b""
    assert quoncore.rotor(raw) == text.encode()


def test_unseal_refuses_what_is_not_sealed():
    with pytest.raises(ValueError):
        quoncore.unseal("abc")


@pytest.mark.parametrize("func,args,expected", [
    (quoncore.trim, ("  x y \t\n",), "x y"),
    (quoncore.trim, ("--x--", "-"), "x"),
    (quoncore.trim_quotes, ('  "quoted"  ',), "quoted"),
    (quoncore.encode_colon, ("a:b;c",), "a;,b;;c"),
    (quoncore.decode_colon, ("a;,b;;c",), "a:b;c"),
    (quoncore.split_tokens, (",a,,b,", ","), ["a", "b"]),
    (quoncore.split_fields, (",a,,b", ","), ["", "a", "", "b"]),
    (quoncore.split_pair, (' key = "v=1" ',), ("key", "v=1")),
])
def test_string_helpers(func, args, expected):
    assert func(*args) == expected


def test_packed_forms_round_trip():
    items = ["share", "", "ünïcode", "x" * 1000]
    assert quoncore.unpack_list(quoncore.pack_list(items)) == items
    table = {f"k{i}": f"v{i}" * i for i in range(50)}
    block = quoncore.serialize_table(table)
    assert quoncore.deserialize_table(block) == table
    with pytest.raises(quoncore.Error):
        quoncore.deserialize_table(block[:-1])
    with pytest.raises(quoncore.Error):
        quoncore.unpack_list(b"\0" * 40)


def test_code_page_table():
    table = quoncore.codepages()
    assert len(table) == quoncore.CODEPAGE_COUNT and table[0]["charset"] == "utf-8"
    for entry in table:
        found = quoncore.codepage_by_name(entry["charset"])
        assert table[found]["charset"] == entry["charset"]
    assert quoncore.codepage_by_name("no-such-page") is None
    assert quoncore.to_utf8("é".encode("cp1252"), "windows-1252") == "é"
