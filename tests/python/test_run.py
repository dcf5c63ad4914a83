import errno
import os
import signal
import subprocess
import time

import pytest

import quoncore
from conftest import PYTHON

# Programs whose ending subprocess.run reports as the oracle.
CASES = [
    ["true"],
    ["false"],
    ["sh", "-c", "echo out; echo err >&2; exit 3"],
    ["sh", "-c", "printf 'a\\0b'; exit 255"],
    ["sh", "-c", "kill -TERM $$"],
    ["sh", "-c", "kill -KILL $$"],
    ["sh", "-c", "echo $QUON_PY_RUN"],
    ["/bin/echo", "-n", "plain", "args", "$HOME", "*"],
    ["sh", "-c", "head -c 100000 /dev/zero | tr '\\0' x"],
]


@pytest.mark.parametrize("argv", CASES, ids=lambda a: " ".join(a)[:40])
def test_status_and_output_match_subprocess(argv):
    env = {"PATH": os.environ["PATH"], "QUON_PY_RUN": "value"}
    want = subprocess.run(argv, capture_output=True, env=env, stdin=subprocess.DEVNULL)
    got = quoncore.run(argv, timeout=30, env=env)
    assert isinstance(got, subprocess.CompletedProcess)
    assert (got.returncode, got.stdout, got.stderr) == (want.returncode, want.stdout, want.stderr)
    assert got.args == argv and got.timed_out is False
    assert got.signal == (-want.returncode if want.returncode < 0 else None)
    assert got.stdout_total == len(want.stdout)


def test_check_raises_as_subprocess_does():
    with pytest.raises(subprocess.CalledProcessError) as info:
        quoncore.run(["sh", "-c", "exit 4"], check=True)
    assert info.value.returncode == 4


def test_timeout_kills_the_process_group():
    start = time.monotonic()
    r = quoncore.run(["sh", "-c", "sleep 30 & sleep 30"], timeout=0.3)
    assert time.monotonic() - start < 10
    assert r.timed_out and r.returncode == -signal.SIGKILL and r.signal == signal.SIGKILL
    with pytest.raises(subprocess.TimeoutExpired):
        r.check_returncode()


def test_output_is_cut_at_max_output_and_counted():
    r = quoncore.run(["sh", "-c", "head -c 5000 /dev/zero"], max_output=100)
    assert r.stdout == b"\0" * 100 and r.stdout_total == 5000


def test_merge_text_and_uncaptured():
    r = quoncore.run(["sh", "-c", "echo a; echo b >&2; echo c"], merge_stderr=True, text=True)
    assert r.stdout == "a\nb\nc\n" and r.stderr is None
    r = quoncore.run(["true"], capture=False)
    assert r.stdout is None and r.returncode == 0


def test_missing_program_is_an_error():
    with pytest.raises(quoncore.Error) as info:
        quoncore.run(["/no/such/program"])
    assert info.value.errno == errno.ENOENT and info.value.name == "ERR_NO_SUCH_FILE"
    with pytest.raises(TypeError, match="no shell"):
        quoncore.run("echo hi")


def test_ctrl_c_ends_a_run_without_limit():
    code = ("import quoncore\nprint('running', flush=True)\n"
            "quoncore.run(['sh', '-c', 'echo $$ >&2; exec sleep 60'], capture=False)\n")
    p = subprocess.Popen([PYTHON, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert p.stdout.readline().strip() == "running"
    grandchild = int(p.stderr.readline())
    time.sleep(0.2)
    start = time.monotonic()
    p.send_signal(signal.SIGINT)
    _, err = p.communicate(timeout=10)
    assert "KeyboardInterrupt" in err and time.monotonic() - start < 5
    # The program the run started was ended with it.
    deadline = time.monotonic() + 5
    while quoncore.pid_exists(grandchild) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not quoncore.pid_exists(grandchild) or quoncore.process(grandchild).state == "Z"


def test_runs_from_threads_at_once():
    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda i: quoncore.run(["sh", "-c", f"sleep 0.2; echo {i}"]), range(16)))
    assert [r.stdout for r in results] == [f"{i}\n".encode() for i in range(16)]


@pytest.mark.parametrize("script,kwargs,code,killed", [
    ("trap 'exit 0' TERM; sleep 30 & wait", {"timeout_signal": signal.SIGTERM}, 0, False),
    ("trap '' TERM; sleep 30 & wait; sleep 30", {"timeout_signal": signal.SIGTERM, "kill_after": 0.2}, -9, True),
    ("sleep 30", {}, -9, True),
])
def test_the_limits_signal(script, kwargs, code, killed):
    start = time.monotonic()
    r = quoncore.run(["sh", "-c", script], timeout=0.3, **kwargs)
    assert time.monotonic() - start < 10
    assert (r.timed_out, r.returncode, r.killed) == (True, code, killed)
