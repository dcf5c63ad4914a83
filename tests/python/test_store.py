import dbm.dumb
import gc
import os
import random
import shutil
import threading

import pytest

import quoncore


def random_bytes(rng, low, high):
    return bytes(rng.randrange(256) for _ in range(rng.randint(low, high)))


def test_mapping_against_dbm_dumb(workdir):
    # The same sequence of operations on both; every answer must agree.
    rng = random.Random(26)
    keys = [random_bytes(rng, 1, 12) for _ in range(40)] + [b"a", b"a\0b", "ключ".encode()]
    ours = quoncore.Store(os.path.join(workdir, "ours.db"), "n")
    oracle = dbm.dumb.open(os.path.join(workdir, "oracle"), "n")
    for step in range(3000):
        key = rng.choice(keys)
        op = rng.randrange(8)
        if op <= 2:
            value = random_bytes(rng, 1, 300)
            ours[key] = value
            oracle[key] = value
        elif op == 3:
            assert ours.get(key) == oracle.get(key), step
        elif op == 4:
            assert (key in ours) == (key in oracle), step
        elif op == 5:
            if key in oracle:
                del oracle[key]
                del ours[key]
            else:
                with pytest.raises(KeyError):
                    del ours[key]
        elif op == 6:
            value = random_bytes(rng, 1, 20)
            assert ours.setdefault(key, value) == oracle.setdefault(key, value), step
        else:
            assert ours.pop(key, b"none") == oracle.pop(key, b"none"), step
        if step % 500 == 0:
            assert len(ours) == len(oracle)
            assert sorted(ours.keys()) == sorted(oracle.keys())
    want = {k: oracle[k] for k in oracle.keys()}
    assert dict(ours.items()) == want
    # Iteration follows the store's key order: bytewise.
    assert list(ours) == sorted(want)
    assert ours.values() == [want[k] for k in sorted(want)]
    ours.close()
    oracle.close()
    with quoncore.Store(os.path.join(workdir, "ours.db"), "r") as again:
        assert dict(again.items()) == want


def test_str_keys_and_values_are_utf8(workdir):
    with quoncore.Store(os.path.join(workdir, "s.db"), "c") as db:
        db["schlüssel"] = "wert"
        assert db["schlüssel".encode()] == "wert".encode()
        assert "schlüssel" in db


@pytest.mark.parametrize("key,value,reason", [(b"", b"v", "empty key"), (b"k", b"", "empty value")])
def test_empty_key_or_value_is_refused(workdir, key, value, reason):
    with quoncore.Store(os.path.join(workdir, "s.db"), "c") as db:
        with pytest.raises(ValueError, match=reason):
            db[key] = value
        assert key not in db


@pytest.mark.parametrize("use", [
    lambda db: db[b"k"],
    lambda db: db.__setitem__(b"k", b"v"),
    lambda db: db.__delitem__(b"k"),
    lambda db: b"k" in db,
    lambda db: db.get(b"k"),
    lambda db: db.keys(),
    lambda db: list(db),
    lambda db: len(db),
    lambda db: db.conf_sync_time(),
])
def test_use_after_close_raises(workdir, use):
    db = quoncore.Store(os.path.join(workdir, "s.db"), "c")
    db[b"k"] = b"v"
    db.close()
    db.close()
    assert db.closed
    with pytest.raises(quoncore.Error, match="closed"):
        use(db)


@pytest.mark.parametrize("flag,exists,error", [
    ("r", False, "ERR_NO_SUCH_FILE"),
    ("w", False, "ERR_NO_SUCH_FILE"),
    ("c", False, None),
    ("n", True, None),
])
def test_open_flags(workdir, flag, exists, error):
    path = os.path.join(workdir, "s.db")
    if exists:
        with quoncore.Store(path, "c") as db:
            db[b"old"] = b"1"
    if error:
        with pytest.raises(quoncore.Error) as info:
            quoncore.Store(path, flag)
        assert info.value.name == error
        return
    with quoncore.Store(path, flag) as db:
        assert db.keys() == []
    with pytest.raises(ValueError):
        quoncore.Store(path, "x")


def test_writes_reach_the_store_only_at_close(workdir):
    path = os.path.join(workdir, "s.db")
    quoncore.Store(path, "c").close()
    db = quoncore.Store(path, "w")
    db[b"k"] = b"v"
    with quoncore.Store(path, "r") as reader:
        assert b"k" not in reader
    db.close()
    with quoncore.Store(path, "r") as reader:
        assert reader[b"k"] == b"v"


def test_collection_closes_and_writes_back(workdir):
    path = os.path.join(workdir, "s.db")
    db = quoncore.Store(path, "c")
    db[b"k"] = b"v"
    del db
    gc.collect()
    with quoncore.Store(path, "r") as reader:
        assert reader[b"k"] == b"v"


def test_failed_write_back_raises_from_with(workdir):
    sub = os.path.join(workdir, "gone")
    os.mkdir(sub)
    path = os.path.join(sub, "s.db")
    with pytest.raises(quoncore.Error):
        with quoncore.Store(path, "c") as db:
            db[b"k"] = b"v"
            shutil.rmtree(sub)


def test_read_only_store_refuses_writes(workdir):
    path = os.path.join(workdir, "s.db")
    quoncore.Store(path, "c").close()
    with quoncore.Store(path, "r") as db:
        with pytest.raises(quoncore.Error):
            db[b"k"] = b"v"


def test_threads_share_one_handle(workdir):
    path = os.path.join(workdir, "s.db")
    db = quoncore.Store(path, "c")

    def work(t):
        for i in range(300):
            key = f"{t}-{i}".encode()
            db[key] = key * 3
            assert db[key] == key * 3
            if i % 50 == 0:
                db.keys()

    threads = [threading.Thread(target=work, args=(t,)) for t in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(db) == 1800
    db.close()


def test_time_stamps_and_lists(workdir):
    path = os.path.join(workdir, "s.db")
    with quoncore.Store(path, "c") as db:
        assert db.conf_sync_time() is None and db.needs_rebuild(5)
        db.set_conf_sync_time(1234567890123)
        assert db.conf_sync_time() == 1234567890123
        assert not db.needs_rebuild(1234567890123) and db.needs_rebuild(1)
        other = os.path.join(workdir, "shares.conf")
        open(other, "w").close()
        os.utime(other, (1000, 2000))
        assert db.file_sync_time(other) is None
        db.set_file_sync_time(other)
        assert db.file_sync_time(other) == 2000
        db.set_list("Shares", ["a", "b", ""], hidden=True)
        assert db.get_list("SHARES") == ["a", "b", ""]
        assert db.get_list("none") is None
        assert b"#QUON@SYNC@TIME" in db.keys()


def test_record_encoding_is_its_own_inverse():
    rng = random.Random(7)
    for n in (0, 1, 60, 1000):
        data = random_bytes(rng, n, n)
        enc = quoncore.encode_record(data)
        assert len(enc) == n and (n == 0 or enc != data)
        assert quoncore.encode_record(enc) == data
        assert quoncore.decode_record(enc) == data
