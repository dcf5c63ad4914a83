import errno
import os

import pytest

import quoncore


def test_error_carries_the_library_state():
    with pytest.raises(quoncore.Error) as info:
        quoncore.get("/tmp/no-such-dir/app.conf", "port")
    e = info.value
    assert isinstance(e, OSError)
    assert e.code == quoncore.ERR_OPEN_FAILED
    assert e.name == "ERR_OPEN_FAILED"
    assert e.errno == errno.ENOENT
    assert e.strerror == quoncore.err_text(quoncore.ERR_OPEN_FAILED)
    assert e.filename == "/tmp/no-such-dir/app.conf"
    assert e.unit == "file_get_key_value" and e.line > 0
    assert str(e).startswith("/tmp/no-such-dir/app.conf: ") and "ERR_OPEN_FAILED at file_get_key_value:" in str(e)


def test_a_stale_error_is_not_reported_for_a_later_failure(workdir):
    # QLIBCFileRemoveKey fails on a missing file without recording a code: the
    # earlier failure's state must not show up in the later exception.
    with pytest.raises(quoncore.Error):
        quoncore.get("/tmp/no-such-dir/x", "k")
    with pytest.raises(quoncore.Error) as info:
        quoncore.remove(os.path.join(workdir, "missing.conf"), "k")
    assert info.value.code == quoncore.ERR_NONE and info.value.unit is None
    assert info.value.errno == errno.ENOENT


def test_error_without_errno_is_none(workdir):
    path = os.path.join(workdir, "bad.conf")
    with pytest.raises(quoncore.Error) as info:
        quoncore.set(path, "k", "v", format="%d=%s\n")
    assert info.value.name == "ERR_BAD_FORMAT"
    assert info.value.errno is None


@pytest.mark.parametrize("code", [quoncore.ERR_KEY_NOT_FOUND, quoncore.ERR_TIMEOUT, quoncore.ERR_NONE])
def test_code_names_and_texts(code):
    assert getattr(quoncore, quoncore.err_name(code)) == code
    assert quoncore.err_text(code)


def test_unknown_code_has_no_name():
    assert quoncore.err_name(0x1234) is None
    assert quoncore.err_text(0x1234) == "unknown error code"


@pytest.mark.parametrize("key,value,kwargs,reason", [
    ("", "v", {}, "key is empty"),
    ("a=b", "v", {}, "key holds '='"),
    ("#k", "v", {}, "read as a comment"),
    (" k", "v", {}, "white space"),
    ('"k"', "v", {}, "enclosed in double quotes"),
    ("k", "two\nlines", {}, "line feed"),
    ("k", "carriage\rreturn", {"quoted": True}, "carriage return"),
    ("k", " padded", {}, "quoted=True"),
    ("k", "", {}, "quoted=True"),
])
def test_unstorable_pairs_raise_value_error_with_reason(workdir, key, value, kwargs, reason):
    path = os.path.join(workdir, "app.conf")
    with open(path, "w") as f:
        f.write("keep=1\n")
    with pytest.raises(ValueError, match=reason):
        quoncore.set(path, key, value, **kwargs)
    with open(path) as f:
        assert f.read() == "keep=1\n"


@pytest.mark.parametrize("value", [" padded", "", '"quoted"'])
def test_quoted_format_stores_what_the_bare_one_refuses(workdir, value):
    path = os.path.join(workdir, "app.conf")
    quoncore.set(path, "k", value, quoted=True)
    assert quoncore.pairs(path) == {"k": value}


def test_nul_in_a_text_is_value_error(workdir):
    with pytest.raises(ValueError, match="NUL"):
        quoncore.set(os.path.join(workdir, "a.conf"), "k", "a\0b")
