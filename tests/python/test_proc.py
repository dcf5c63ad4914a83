import os
import signal
import subprocess
import time
import uuid

import pytest

import quoncore


@pytest.fixture
def sleeper():
    tag = f"{uuid.uuid4().hex[:12]}"
    p = subprocess.Popen([f"sleep-{tag}", "30"], executable="/bin/sleep")
    time.sleep(0.1)
    yield p, tag
    p.kill()
    p.wait()


def test_process_table_finds_a_child(sleeper):
    p, tag = sleeper
    assert quoncore.ps(tag) == [p.pid]
    assert quoncore.is_running(tag)
    assert not quoncore.is_running(uuid.uuid4().hex)
    info = quoncore.process(p.pid)
    assert (info.pid, info.ppid, info.name, info.uid, info.euid) == (p.pid, os.getpid(), "sleep", os.getuid(), os.geteuid())
    assert info.state in ("S", "R")
    assert [i.pid for i in quoncore.processes(tag)] == [p.pid]


def test_kill_by_name(sleeper):
    p, tag = sleeper
    assert quoncore.kill(tag) == 1
    assert p.wait(timeout=5) == -signal.SIGTERM
    with pytest.raises(quoncore.Error):
        quoncore.kill("")


def test_pid_files(workdir, sleeper):
    p, _ = sleeper
    path = os.path.join(workdir, "app.pid")
    quoncore.write_pid_file(path)
    with open(path) as f:
        assert f.read() == f"{os.getpid()}\n"
    assert quoncore.read_pid_file(path) == os.getpid()
    assert quoncore.pid_file_alive(path)
    with open(path, "w") as f:
        f.write(f"{p.pid}\n")
    quoncore.signal_pid_file(path, signal.SIGTERM)
    assert p.wait(timeout=5) == -signal.SIGTERM
    assert not quoncore.pid_file_alive(path)
    with open(path, "w") as f:
        f.write("garbage\n")
    assert quoncore.read_pid_file(path) is None
    with pytest.raises(quoncore.Error):
        quoncore.read_pid_file(os.path.join(workdir, "none.pid"))


def test_missing_process_is_an_error():
    with pytest.raises(quoncore.Error):
        quoncore.process(2**22 + 12345)
    assert quoncore.pid_exists(os.getpid()) and not quoncore.pid_exists(2**22 + 12345)


def test_exec_calls(workdir):
    out = os.path.join(workdir, "out")
    assert quoncore.execv("/bin/sh", ["sh", "-c", "exit 7"]) == 7
    assert quoncore.exec_clean("/bin/sh", "-c", f"echo $PWD > {out}; exit 5") == 5
    with open(out) as f:
        assert f.read() == "/\n"
    pid = quoncore.background_exec("/bin/sh", "-c", "exit 9")
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 9


def test_shell_quote():
    quoted = quoncore.shell_quote("a b'$c")
    assert subprocess.run(["sh", "-c", f"printf %s {quoted}"], capture_output=True).stdout == b"a b'$c"


def test_semaphore_between_processes():
    key = 0x5100 + os.getpid() % 1000
    with quoncore.Semaphore(key) as sem:
        code = ("import sys, quoncore\ns = quoncore.Semaphore(int(sys.argv[1]))\n"
                "print(s.acquire(timeout=0.2)); s.close()\n")
        r = subprocess.run([quoncore_python(), "-c", code, str(key)], capture_output=True, text=True, timeout=30)
        assert r.stdout.strip() == "False", r.stderr
        assert sem.acquire(blocking=False) is False
    sem2 = quoncore.Semaphore(key)
    assert sem2.acquire(blocking=False) is True
    sem2.release()
    sem2.close()
    sem.close()
    sem2.close()
    with pytest.raises(quoncore.Error):
        sem2.acquire()


def quoncore_python():
    import sys
    return sys.executable


def test_semaphore_wait_without_limit_ends_on_ctrl_c():
    key = 0x5200 + os.getpid() % 1000
    with quoncore.Semaphore(key):
        code = ("import sys, quoncore\ns = quoncore.Semaphore(int(sys.argv[1]))\n"
                "print('waiting', flush=True)\ns.acquire()\n")
        p = subprocess.Popen([quoncore_python(), "-c", code, str(key)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        assert p.stdout.readline().strip() == "waiting"
        time.sleep(0.3)
        p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=10)
        assert "KeyboardInterrupt" in err
