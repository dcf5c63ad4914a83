import os
import signal
import subprocess
import threading
import time

import pytest

import quoncore
from conftest import PYTHON


def child(code, *args):
    """A child interpreter running CODE (the module on the same path)."""
    return subprocess.Popen([PYTHON, "-c", code, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


TRY_NAMED = """
import sys, quoncore
try:
    with quoncore.lock(sys.argv[1], shared=sys.argv[2] == "1", timeout=0.2):
        print("taken")
except quoncore.Error as e:
    print(e.name)
"""

TRY_FILE = """
import sys, quoncore
try:
    with quoncore.lock_file(sys.argv[1], shared=sys.argv[2] == "1", timeout=0.2):
        print("taken")
except quoncore.Error as e:
    print(e.name)
"""


def outcome(code, *args):
    p = child(code, *args)
    out, err = p.communicate(timeout=30)
    assert p.returncode == 0, err
    return out.strip()


@pytest.mark.parametrize("held_shared,asked_shared,expected", [
    (False, False, "ERR_LOCK_FAILED"),
    (False, True, "ERR_LOCK_FAILED"),
    (True, False, "ERR_LOCK_FAILED"),
    (True, True, "taken"),
])
def test_named_lock_against_another_process(held_shared, asked_shared, expected):
    with quoncore.lock("quoninfo smb", shared=held_shared):
        assert outcome(TRY_NAMED, "smb", "1" if asked_shared else "0") == expected
    assert outcome(TRY_NAMED, "smb", "0") == "taken"


@pytest.mark.parametrize("held_shared,asked_shared,expected", [
    (False, False, "ERR_LOCK_FAILED"),
    (True, True, "taken"),
])
def test_file_lock_against_another_process(workdir, held_shared, asked_shared, expected):
    path = os.path.join(workdir, "app.lock")
    with quoncore.lock_file(path, shared=held_shared) as held:
        assert held.fd is not None
        assert outcome(TRY_FILE, path, "1" if asked_shared else "0") == expected
    assert held.fd is None
    assert outcome(TRY_FILE, path, "0") == "taken"


def test_locks_are_released_on_exceptions(workdir):
    path = os.path.join(workdir, "app.lock")
    with pytest.raises(RuntimeError):
        with quoncore.lock(["quoninfo"]), quoncore.lock_file(path):
            raise RuntimeError
    assert all(e["count"] == 0 for e in quoncore.lock_table())
    assert outcome(TRY_NAMED, "quoninfo", "0") == "taken"
    assert outcome(TRY_FILE, path, "0") == "taken"


def test_named_locks_are_counted_per_thread():
    with quoncore.lock("pw"):
        with quoncore.lock("pw"):
            entry = next(e for e in quoncore.lock_table() if e["name"] == "pw")
            assert entry["count"] == 2 and entry["shared"] is False
        assert next(e for e in quoncore.lock_table() if e["name"] == "pw")["count"] == 1


def test_unknown_lock_name():
    with pytest.raises(ValueError, match="unknown lock name: nosuch"):
        quoncore.lock("nosuch")


def test_timeout_is_kept(workdir):
    path = os.path.join(workdir, "app.lock")
    p = child("import sys, time, quoncore\nwith quoncore.lock_file(sys.argv[1]):\n print('held', flush=True)\n time.sleep(30)\n", path)
    try:
        assert p.stdout.readline().strip() == "held"
        start = time.monotonic()
        with pytest.raises(quoncore.Error) as info:
            with quoncore.lock_file(path, timeout=0.3):
                pass
        waited = time.monotonic() - start
        assert info.value.code == quoncore.ERR_LOCK_FAILED
        assert 0.3 <= waited < 5
    finally:
        p.kill()
        p.wait()


def test_a_wait_without_limit_ends_on_ctrl_c(workdir):
    path = os.path.join(workdir, "app.lock")
    with quoncore.lock_file(path), quoncore.lock("quoninfo"):
        for code in (
            "import sys, quoncore\nprint('waiting', flush=True)\nwith quoncore.lock_file(sys.argv[1]): pass\n",
            "import sys, quoncore\nprint('waiting', flush=True)\nwith quoncore.lock('quoninfo'): pass\n",
        ):
            p = child(code, path)
            assert p.stdout.readline().strip() == "waiting"
            time.sleep(0.3)
            p.send_signal(signal.SIGINT)
            out, err = p.communicate(timeout=10)
            assert "KeyboardInterrupt" in err


def test_other_threads_run_while_one_waits_for_a_lock(workdir):
    # The wait must not hold the GIL: the counting thread keeps going.
    path = os.path.join(workdir, "app.lock")
    p = child("import sys, time, quoncore\nwith quoncore.lock_file(sys.argv[1]):\n print('held', flush=True)\n time.sleep(30)\n", path)
    try:
        assert p.stdout.readline().strip() == "held"
        counted = []
        stop = threading.Event()

        def count():
            n = 0
            while not stop.is_set():
                n += 1
                time.sleep(0.001)
            counted.append(n)

        t = threading.Thread(target=count)
        t.start()
        with pytest.raises(quoncore.Error):
            quoncore.lock_file(path, timeout=0.5).acquire()
        stop.set()
        t.join()
        assert counted[0] > 50
    finally:
        p.kill()
        p.wait()


TRY_FD = """
import os, sys, quoncore
fd = os.open(sys.argv[1], os.O_RDONLY)
try:
    with quoncore.lock_fd(fd, timeout=0.2):
        print("taken")
except quoncore.Error as e:
    print(e.name)
"""


def test_descriptor_and_directory_locks(workdir):
    path = os.path.join(workdir, "data")
    with open(path, "w"):
        pass
    fd = os.open(path, os.O_RDONLY)
    try:
        with quoncore.lock_fd(fd):
            assert outcome(TRY_FD, path) == "ERR_LOCK_FAILED"
        assert outcome(TRY_FD, path) == "taken"
    finally:
        os.close(fd)
    with quoncore.lock_file(workdir):
        assert outcome(TRY_FD, workdir) == "ERR_LOCK_FAILED"
    assert outcome(TRY_FD, workdir) == "taken"
