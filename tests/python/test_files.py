import os
import pathlib

import pytest

import quoncore
from conftest import read, write


@pytest.mark.parametrize("kind", [str, os.fsencode, pathlib.Path])
def test_paths_as_str_bytes_and_pathlike(workdir, kind):
    path = os.path.join(workdir, "app.conf")
    quoncore.set(kind(path), "port", "8080")
    assert quoncore.get(kind(path), "port") == "8080"
    assert quoncore.keys(kind(path)) == ["port"]


def test_get_first_and_last_and_default(workdir):
    path = os.path.join(workdir, "a.conf")
    write(path, "# port=1\nport=2\nname = \"x y\"\nport=3\nempty=\n")
    assert quoncore.get(path, "port") == "2"
    assert quoncore.get(path, "port", last=True) == "3"
    assert quoncore.get(path, "name") == "x y"
    assert quoncore.get(path, "missing") is None
    assert quoncore.get(path, "missing", "d") == "d"
    assert quoncore.get(path, "empty", "d") == "d"


def test_long_value_is_returned_whole(workdir):
    path = os.path.join(workdir, "a.conf")
    value = "v" * 100000
    quoncore.set(path, "big", value)
    assert quoncore.get(path, "big") == value


def test_set_replaces_first_line_and_drops_later_ones(workdir):
    path = os.path.join(workdir, "a.conf")
    write(path, "a=1\nk=old\nb=2\nk=older\n")
    assert quoncore.set(path, "k", "new") is None
    assert read(path) == "a=1\nk=new\nb=2\n"


def test_values_that_are_not_utf8_round_trip(workdir):
    path = os.path.join(workdir, "a.conf")
    write(path, b"name=caf\xe9\n", "wb")
    value = quoncore.get(path, "name")
    assert value == "caf\udce9"
    quoncore.set(path, "copy", value)
    assert read(path, "rb") == b"name=caf\xe9\ncopy=caf\xe9\n"
    quoncore.set(path, "bytes", b"\xff\xfe")
    assert quoncore.get(path, "bytes").encode("utf-8", "surrogateescape") == b"\xff\xfe"


def test_remove_append_check_keys_pairs(workdir):
    path = os.path.join(workdir, "a.conf")
    write(path, "b=1\na=2\n# c=3\nb=4\nd\n")
    assert quoncore.keys(path) == ["b", "a"]
    assert quoncore.pairs(path) == {"b": "4", "a": "2"}
    assert quoncore.append(path, "a", "9") is False
    assert quoncore.append(path, "z", "26") is True
    assert quoncore.check(path, "z", "26")
    assert not quoncore.check(path, "z", "27")
    assert quoncore.remove(path, "b") == 2
    assert quoncore.remove(path, "b") == 0
    assert read(path) == "a=2\n# c=3\nd\nz=26\n"


def test_set_many_is_one_rewrite_all_or_nothing(workdir):
    path = os.path.join(workdir, "a.conf")
    write(path, "a=1\nb=2\nc=3\n")
    st = os.stat(path)
    assert quoncore.set_many(path, {"a": "10", "new": "x"}, remove=["c"]) == 3
    assert read(path) == "a=10\nb=2\nnew=x\n"
    assert os.stat(path).st_ino != st.st_ino  # replaced, not written in place
    with pytest.raises(ValueError, match="pair bad: value holds a line feed"):
        quoncore.set_many(path, {"ok": "1", "bad": "x\ny"})
    assert read(path) == "a=10\nb=2\nnew=x\n"


def test_write_pairs_keeps_the_inode(workdir):
    path = os.path.join(workdir, "a.conf")
    write(path, "old=1\n")
    ino = os.stat(path).st_ino
    quoncore.write_pairs(path, {"k": "v"})
    assert read(path) == "k=v\n" and os.stat(path).st_ino == ino


def test_line_edits(workdir):
    path = os.path.join(workdir, "lines")
    write(path, "alpha one\nbeta two\n# beta three\ngamma\n")
    assert quoncore.read_lines(path) == ["alpha one\n", "beta two\n", "# beta three\n", "gamma\n"]
    assert quoncore.get_line(path, "beta", quoncore.MATCH_PREFIX) == "beta two"
    assert quoncore.get_line(path, "zzz") is None
    assert quoncore.line_number(path, "gamma") == 4
    assert quoncore.add_line(path, "first") is True
    assert quoncore.add_line(path, "after beta", "beta", quoncore.ADD_AFTER) is True
    assert quoncore.set_line(path, "gamma", "GAMMA") is True
    assert quoncore.set_line(path, "nothing", "x") is False
    assert quoncore.replace_substring(path, "one", "1") == 1
    assert quoncore.comment_lines(path, "GAMMA") is True
    assert read(path) == "first\nalpha 1\nbeta two\nafter beta\n# beta three\n#GAMMA\n"
    assert quoncore.remove_line(path, "first") == 1
    assert quoncore.replace_line(path, "beta two", None) == 1
    with pytest.raises(ValueError, match="line feed"):
        quoncore.add_line(path, "two\nlines")
    assert read(path) == "alpha 1\nafter beta\n# beta three\n#GAMMA\n"


@pytest.mark.parametrize("line,pattern,flags,expected", [
    ("Hello world\n", "Hello", quoncore.MATCH_PREFIX, True),
    ("Hello world\n", "world", quoncore.MATCH_SUFFIX, True),
    ("Hello world\n", "lo wo", 0, True),
    ("# Hello\n", "Hello", 0, False),
    ("STRASSE\n", "straße", quoncore.MATCH_CASELESS, True),
    ("hello\n", "HELLO", 0, False),
])
def test_line_matching(line, pattern, flags, expected):
    assert quoncore.line_matches(line, pattern, flags) is expected


def test_fields_and_directory_listing(workdir):
    assert quoncore.fields_match("eth0 up 1500", ["eth0", "", "1500"], " ")
    assert not quoncore.fields_match("eth0 up", ["eth1"], " ")
    os.mkdir(os.path.join(workdir, "sub"))
    write(os.path.join(workdir, "f.txt"), "")
    write(os.path.join(workdir, "g.log"), "")
    assert sorted(quoncore.listdir(workdir)) == ["f.txt", "g.log", "sub"]
    assert quoncore.listdir(workdir, dirs=False, files=True, pattern=".txt", flags=quoncore.MATCH_SUFFIX) == ["f.txt"]
    assert quoncore.listdir(workdir, files=False) == ["sub"]
    assert quoncore.is_dir(workdir) and not quoncore.is_dir(os.path.join(workdir, "none"))
    assert quoncore.exists(os.path.join(workdir, "f.txt")) and not quoncore.exists(os.path.join(workdir, "sub"))


def test_extended_status_agrees_with_os_stat(workdir):
    path = os.path.join(workdir, "f")
    write(path, "12345")
    st, ours = os.stat(path), quoncore.stat(path)
    assert (ours.st_mode, ours.st_ino, ours.st_size, ours.st_mtime_ns) == (st.st_mode, st.st_ino, 5, st.st_mtime_ns)
    with open(path) as f:
        assert quoncore.fstat(f.fileno()).st_ino == st.st_ino
    quoncore.set_times(path, atime_ns=1_000_000_000, mtime_ns=2_000_000_000)
    assert os.stat(path).st_mtime_ns == 2_000_000_000


def test_bom_strip_and_touch(workdir):
    path = os.path.join(workdir, "bom")
    write(path, b"\xef\xbb\xbfk=v\n", "wb")
    quoncore.strip_bom(path)
    assert read(path, "rb") == b"k=v\n"
    t = os.path.join(workdir, "touched")
    quoncore.touch(t)
    assert os.path.isfile(t)


@pytest.mark.parametrize("key,last,state", [
    ("port", False, "value"), ("port", True, "no value"), ("bare", False, "no equals"), ("none", False, None),
])
def test_key_state(workdir, key, last, state):
    path = os.path.join(workdir, "a.conf")
    write(path, "port=1\nbare\nport=\n")
    assert quoncore.key_state(path, key, last=last) == state
