"""The type stubs check callers under mypy --strict; help() reads well."""

import os
import pydoc
import subprocess
import sys
import textwrap

import pytest

import quoncore

CALLER = '''
import quoncore

def settings(path: str) -> dict[str, str]:
    port = quoncore.get(path, "port", "80")
    assert port is not None
    quoncore.set(path, "port", port, quoted=True)
    ini = quoncore.IniFile(path)
    with ini.edit() as e:
        e["global"]["workgroup"] = "CORP"
    with quoncore.lock("quoninfo", shared=False, timeout=5.0), quoncore.lock_file("/tmp/x.lock") as held:
        fd: int | None = held.fd
    result = quoncore.run(["true"], timeout=1.5)
    code: int = result.returncode
    timed_out: bool = result.timed_out
    with quoncore.Store("/tmp/s.db", "c") as db:
        db[b"k"] = b"v"
        value: bytes = db[b"k"]
        keys: list[bytes] = db.keys()
    caps: dict[str, bool] = quoncore.capabilities()
    sealed: str = quoncore.seal("secret")
    try:
        quoncore.remove(path, "x")
    except quoncore.Error as err:
        name: str | None = err.name
    return {k: v for k, v in ini["global"].items()}
'''

WRONG = '''
import quoncore
port: int = quoncore.get("/etc/a.conf", "port")
quoncore.Store("/tmp/s.db")[b"k"] = 5
quoncore.run("true", timeout="soon")
'''


def mypy(tmp, source):
    path = os.path.join(tmp, "caller.py")
    with open(path, "w") as f:
        f.write(textwrap.dedent(source))
    env = dict(os.environ, MYPYPATH=os.path.dirname(os.path.dirname(quoncore.__file__)))
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           "--cache-dir", os.path.join(tmp, ".mypy"), path],
                          capture_output=True, text=True, env=env, cwd=tmp)


def test_stubs_pass_mypy_strict(workdir):
    r = mypy(workdir, CALLER)
    assert r.returncode == 0, r.stdout + r.stderr


def test_stubs_catch_wrong_calls(workdir):
    r = mypy(workdir, WRONG)
    assert r.returncode == 1
    assert r.stdout.count("error:") >= 3, r.stdout


def test_stubs_and_marker_ship_beside_the_module():
    pkg = os.path.dirname(quoncore.__file__)
    assert os.path.isfile(os.path.join(pkg, "py.typed")) and os.path.isfile(os.path.join(pkg, "__init__.pyi"))


def test_stubs_name_every_public_name():
    with open(os.path.join(os.path.dirname(quoncore.__file__), "__init__.pyi")) as f:
        stub = f.read()
    missing = [n for n in quoncore.__all__
               if f"def {n}(" not in stub and f"class {n}" not in stub and f"\n{n}:" not in stub]
    assert missing == []


def test_help_reads_well():
    text = pydoc.render_doc(quoncore, renderer=pydoc.plaintext)
    assert "libquoncore for Python" in text and "class Store" in text and "run(argv" in text
    undocumented = [n for n in quoncore.__all__
                    if callable(getattr(quoncore, n)) and not (getattr(quoncore, n).__doc__ or "").strip()]
    assert undocumented == []
