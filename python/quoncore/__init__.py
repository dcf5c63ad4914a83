"""libquoncore for Python.

The appliance's core library: configuration files rewritten safely, named
and file locks, programs run with a time limit, the process table and pid
files, btree store files, code pages and Unicode comparison, sealing, Base64
in the library's exact form, the information files and capability flags.

Every failure raises quoncore.Error (an OSError carrying the library's code,
its name, and the unit and line that recorded it); input the library cannot
store as written raises ValueError with the reason. Paths are str, bytes or
os.PathLike; texts are str (UTF-8, other bytes kept with surrogateescape) or
bytes.

Key/value files: get, set, append, remove, keys, pairs, set_many.
Sectioned files: IniFile (sections and pairs in file order, edits that
change only the key's line, batches through IniFile.edit()).
Line files: read_lines, get_line, add_line, set_line, remove_line, ...
Locks: lock (named locks), lock_file (flock on any file), Semaphore.
Processes: run, ps, processes, process, kill, pid files.
Store: Store, a MutableMapping of bytes shaped like the dbm objects.
Text: to_utf8, from_utf8, compare, casecompare, upper, normalize, seal,
unseal, b64encode, b64decode.
System: info, factory_info, info_set, capabilities, limits, supports.
"""

from __future__ import annotations

import collections.abc as _abc
import os as _os
import signal as _signal
import subprocess as _subprocess
from typing import Any, Iterator, NamedTuple, Optional

from . import _quoncore as _q
from ._quoncore import *  # noqa: F401,F403  (the C interface's public names)
from ._quoncore import Error

INFO_PATH = "/etc/quoninfo.conf"
FACTORY_INFO_PATH = "/etc.defaults/quoninfo.conf"


# ---- sectioned files ----

class Section(_abc.MutableMapping):  # type: ignore[type-arg]
    """One section of an IniFile: a live view of its pairs in file order.

    Reading looks the file up each time; setting or deleting a key rewrites
    the file, changing only that key's line. The name "" stands for the
    lines before the first section head.
    """

    def __init__(self, ini: "IniFile", name: str) -> None:
        self._ini = ini
        self.name = name

    def __getitem__(self, key: str) -> str:
        value = _q._section_get(self._ini.path, self.name, key)
        if value is None:
            raise KeyError(key)
        return value  # type: ignore[no-any-return]

    def get(self, key: str, default: Any = None) -> Any:  # one look-up, not two
        value = _q._section_get(self._ini.path, self.name, key)
        return default if value is None else value

    def __setitem__(self, key: str, value: str) -> None:
        _q._section_set(self._ini.path, self.name, key, value)

    def __delitem__(self, key: str) -> None:
        if _q._section_remove_key(self._ini.path, self.name, key) == 0:
            raise KeyError(key)

    def items(self) -> list[tuple[str, str]]:  # type: ignore[override]
        """The pairs in file order (a key's value from its deciding line)."""
        return _q._section_pairs(self._ini.path, self.name) or []  # type: ignore[no-any-return]

    def __iter__(self) -> Iterator[str]:
        return iter([k for k, _ in self.items()])

    def __len__(self) -> int:
        return len(self.items())

    @property
    def exists(self) -> bool:
        """True when the file has this section."""
        return _q._section_pairs(self._ini.path, self.name) is not None

    def __repr__(self) -> str:
        return f"<quoncore.Section {self.name!r} of {self._ini.path!r}>"


class _EditSection:
    def __init__(self, edit: "_Edit", name: str) -> None:
        self._edit = edit
        self._name = name

    def __setitem__(self, key: str, value: str) -> None:
        self._edit._add(self._name, key, value)

    def __delitem__(self, key: str) -> None:
        self._edit._add(self._name, key, None)


class _Edit:
    """A batch of section edits, applied when the with block ends without an
    exception (discarded when it raises).

    Every edit is checked before the file is touched (ValueError names the
    first one that cannot be written). The edits are then applied in order,
    each as the library's format-keeping section edit makes it, in one
    rewrite of the file under its edit lock: readers see the file before the
    batch or after it, and a failure leaves the file as it was. Removing a
    key that is not there is no error.
    """

    def __init__(self, ini: "IniFile") -> None:
        self._ini = ini
        self._ops: list[tuple[str, str, Optional[str]]] = []

    def __getitem__(self, section: str) -> _EditSection:
        return _EditSection(self, section)

    def set(self, section: str, key: str, value: str) -> None:
        self._add(section, key, value)

    def remove(self, section: str, key: str) -> None:
        self._add(section, key, None)

    def _add(self, section: str, key: str, value: Optional[str]) -> None:
        self._ops.append((section, key, value))

    def __enter__(self) -> "_Edit":
        return self

    def __exit__(self, exc_type: Any, exc: Any, tb: Any) -> None:
        if exc_type is not None:
            return
        for section, key, value in self._ops:
            why = _q._edit_reason(section, key, value)
            if why:
                raise ValueError(f"[{section}] {key}: {why}")
        _q._section_edit(self._ini.path, self._ops)


class IniFile:
    """A sectioned configuration file ("[name]" heads, key=value pairs).

    ini["global"] is a live Section; sections() lists the heads in file
    order. Edits keep the file as written: setting a key changes that key's
    line and nothing else; a missing key or section is added. Each edit (or
    batch) holds the file's edit lock from its read to its rename, so
    concurrent editors of distinct keys all land; callers that read, decide
    and then write hold a named lock (quoncore.lock) around the steps.

        ini = quoncore.IniFile("/etc/shares.conf")
        with ini.edit() as e:
            e["global"]["workgroup"] = "CORP"
    """

    def __init__(self, path: Any) -> None:
        self.path = path

    def sections(self) -> list[str]:
        """Every section head's name, in file order."""
        return _q._section_names(self.path)  # type: ignore[no-any-return]

    def __getitem__(self, name: str) -> Section:
        return Section(self, name)

    def __contains__(self, name: object) -> bool:
        return isinstance(name, str) and name in self.sections()

    def __iter__(self) -> Iterator[str]:
        return iter(self.sections())

    def section_dict(self, name: str) -> dict[str, str]:
        """The pairs of section NAME as a dict (a key read twice keeps the later value)."""
        return _q._section_dict(self.path, name)  # type: ignore[no-any-return]

    def edit(self) -> _Edit:
        """A batch of edits: with ini.edit() as e: e["global"]["workgroup"] = "CORP"."""
        return _Edit(self)

    def replace_section(self, name: str, values: "_abc.Mapping[str, str]", *, new_name: Optional[str] = None,
                        quoted: bool = False, format: Optional[str] = None) -> bool:
        """Replace every section NAME by VALUES (renamed to NEW_NAME); comment lines stay.
        False when there is no such section."""
        return _q._section_replace(self.path, name, values, new_name, quoted, format)  # type: ignore[no-any-return]

    def add_section(self, name: str, values: "_abc.Mapping[str, str]", *, quoted: bool = False,
                    format: Optional[str] = None) -> bool:
        """Append section NAME with VALUES (whole-file rewrite); False when it exists."""
        return _q._section_add(self.path, name, values, quoted, format)  # type: ignore[no-any-return]

    def remove_section(self, name: str) -> bool:
        """Remove every section NAME; False when there is none."""
        return _q._section_remove(self.path, name)  # type: ignore[no-any-return]

    def find_value(self, value: str) -> Optional[tuple[str, str]]:
        """(section, key) of the first pair whose value equals VALUE ignoring ASCII case, or None."""
        return _q._section_find_value(self.path, value)  # type: ignore[no-any-return]

    def __repr__(self) -> str:
        return f"<quoncore.IniFile {self.path!r}>"


# ---- locks ----

class lock:
    """Named locks of the lock directory, held for a with block:

        with quoncore.lock("quoninfo", shared=False, timeout=5.0):
            ...

    NAMES is a string of names separated by commas or blanks, or a list
    ("quoninfo", "smb", ... as lock_table() lists them). timeout None waits
    without a limit (Ctrl-C still ends the wait); a lock not taken in time
    raises quoncore.Error (ERR_LOCK_FAILED). The locks belong to the calling
    thread and are counted: entering again only adds a reference.
    """

    def __init__(self, names: Any, shared: bool = False, timeout: Optional[float] = None) -> None:
        self.bits = _q._lock_bits(names)
        self.shared = shared
        self.timeout = timeout

    def acquire(self) -> None:
        _q._named_lock_acquire(self.bits, self.shared, self.timeout)

    def release(self) -> None:
        _q._named_lock_release(self.bits)

    def __enter__(self) -> "lock":
        self.acquire()
        return self

    def __exit__(self, *exc: Any) -> None:
        self.release()


class lock_file:
    """An flock on any file (created 0644 if missing) for a with block:

        with quoncore.lock_file("/run/lock/app.lock", timeout=10):
            ...

    shared=True takes a shared lock; timeout None waits without a limit
    (Ctrl-C still ends the wait). .fd is the locked descriptor while held.
    """

    def __init__(self, path: Any, shared: bool = False, timeout: Optional[float] = None) -> None:
        self.path = path
        self.shared = shared
        self.timeout = timeout
        self.fd: Optional[int] = None

    def acquire(self) -> None:
        if self.fd is not None:
            raise RuntimeError("lock_file is held already")
        self.fd = _q._file_lock_acquire(self.path, self.shared, self.timeout)

    def try_acquire(self) -> bool:
        """One attempt: True when the lock was taken."""
        if self.fd is not None:
            raise RuntimeError("lock_file is held already")
        self.fd = _q._file_lock_try(self.path, self.shared)
        return self.fd is not None

    def release(self) -> None:
        fd, self.fd = self.fd, None
        if fd is not None:
            _q._file_lock_release(fd)

    def __enter__(self) -> "lock_file":
        self.acquire()
        return self

    def __exit__(self, *exc: Any) -> None:
        self.release()

    def __del__(self) -> None:
        if getattr(self, "fd", None) is not None:
            try:
                self.release()
            except Error:
                pass


class lock_fd:
    """An flock on a descriptor the caller opened, for a with block (fcntl.flock's
    shape with a time limit): the lock belongs to the open file description.

        with open(path, "rb") as f, quoncore.lock_fd(f.fileno(), shared=True, timeout=2):
            ...
    """

    def __init__(self, fd: int, shared: bool = False, timeout: Optional[float] = None) -> None:
        self.fd = fd
        self.shared = shared
        self.timeout = timeout

    def acquire(self) -> None:
        _q._fd_lock(self.fd, _q._LOCK_SH if self.shared else _q._LOCK_EX, self.timeout)

    def release(self) -> None:
        _q._fd_lock(self.fd, _q._LOCK_UN, None)

    def __enter__(self) -> "lock_fd":
        self.acquire()
        return self

    def __exit__(self, *exc: Any) -> None:
        self.release()


# ---- processes ----

class RunResult(_subprocess.CompletedProcess):  # type: ignore[type-arg]
    """How a program run by quoncore.run ended, shaped like subprocess.CompletedProcess.

    returncode is the exit status, or minus the signal that ended it (as
    subprocess gives it), also after a timeout: timed_out then is True and
    killed tells whether SIGKILL was sent. signal is the ending signal or
    None. stdout_total and stderr_total count what the program wrote; above
    len(stdout) the capture was cut at max_output.
    """

    def __init__(self, args: Any, returncode: int, stdout: Any, stderr: Any, timed_out: bool,
                 signal: Optional[int], killed: bool, stdout_total: int, stderr_total: int,
                 timeout: Optional[float]) -> None:
        super().__init__(args, returncode, stdout, stderr)
        self.timed_out = timed_out
        self.signal = signal
        self.killed = killed
        self.stdout_total = stdout_total
        self.stderr_total = stderr_total
        self.timeout = timeout

    def __repr__(self) -> str:
        extra = ", timed_out=True" if self.timed_out else ""
        if self.signal is not None:
            extra += f", signal={self.signal}"
        return super().__repr__()[:-1] + extra + ")"

    def check_returncode(self) -> None:
        """Raise subprocess.TimeoutExpired after a timeout, CalledProcessError for a non-zero status."""
        if self.timed_out:
            raise _subprocess.TimeoutExpired(self.args, self.timeout or 0.0, output=self.stdout, stderr=self.stderr)
        super().check_returncode()


_RUN_EXITED, _RUN_SIGNALED, _RUN_TIMEOUT = 1, 2, 3


def run(argv: Any, *, timeout: Optional[float] = None, capture: bool = True, check: bool = False,
        text: bool = False, env: Optional["_abc.Mapping[str, str]"] = None, merge_stderr: bool = False,
        search_path: bool = True, inherit_stdin: bool = False, max_output: int = 16 << 20,
        timeout_signal: int = int(_signal.SIGKILL), kill_after: Optional[float] = None) -> RunResult:
    """Run the program ARGV (a sequence; no shell) and wait for it.

    timeout: seconds (fractions allowed), None for no limit (Ctrl-C then
    ends the program and raises KeyboardInterrupt). When it passes,
    timeout_signal (default SIGKILL, as subprocess.run kills) goes to the
    program and its process group; with another signal, SIGKILL follows
    kill_after seconds later (default 5; a negative value: never).
    capture=True collects standard output and error (up to max_output
    bytes each, the rest read and counted); capture=False lets the program
    write to this process's. merge_stderr puts standard error into stdout.
    Standard input is /dev/null unless inherit_stdin. env replaces the
    environment. The program runs in a process group of its own, with
    default signal actions and no descriptor above 2. text=True decodes
    the output as UTF-8 (surrogateescape). check=True raises as
    check_returncode() does.
    """
    if isinstance(argv, (str, bytes)):
        raise TypeError("argv must be a sequence of arguments, not one string (no shell is used)")
    args = list(argv)
    end, child_end, status, killed, out, err, out_total, err_total = _q._run(
        args, timeout, capture, env, merge_stderr, search_path, inherit_stdin, max_output,
        int(timeout_signal), 0.0 if kill_after is None else (kill_after if kill_after != 0 else 1e-9))
    sig: Optional[int] = None
    if child_end == _RUN_SIGNALED:
        sig, code = status, -status
    else:
        code = status
    if text:
        out = out.decode("utf-8", "surrogateescape") if out is not None else None
        err = err.decode("utf-8", "surrogateescape") if err is not None else None
    result = RunResult(args, code, out, err, end == _RUN_TIMEOUT, sig, killed, out_total, err_total, timeout)
    if check:
        result.check_returncode()
    return result


class ProcessInfo(NamedTuple):
    """A process's record from /proc/PID/status."""
    pid: int
    ppid: int
    name: str
    state: Optional[str]
    uid: int
    gid: int
    euid: int
    egid: int


def process(pid: int) -> ProcessInfo:
    """Process PID's record (quoncore.Error when there is no such process)."""
    return ProcessInfo(**_q.process(pid))


def processes(name: str = "") -> list[ProcessInfo]:
    """The records of the processes ps(NAME) finds, those that ended meanwhile left out."""
    out = []
    for pid in _q.ps(name):
        try:
            out.append(process(pid))
        except Error:
            pass
    return out


# ---- file status ----

class ExtStat(NamedTuple):
    """A file's extended status: the standard fields, the creation time and the attribute word."""
    st_mode: int
    st_ino: int
    st_dev: int
    st_nlink: int
    st_uid: int
    st_gid: int
    st_size: int
    st_atime_ns: int
    st_mtime_ns: int
    st_ctime_ns: int
    st_crtime_ns: int
    attr: int


def stat(path: Any, *, caseless: bool = False, follow_symlinks: bool = True) -> ExtStat:
    """Extended status of PATH (caseless: looked up ignoring letter case)."""
    return ExtStat(*_q._stat(path, caseless, follow_symlinks))


def fstat(fd: int) -> ExtStat:
    """Extended status of an open descriptor."""
    return ExtStat(*_q._fstat(fd))


# ---- the store ----

class Store(_abc.MutableMapping):  # type: ignore[type-arg]
    """A btree store file as a mapping of bytes, shaped like the dbm objects.

        with quoncore.Store("/var/lib/app/index.db", "c") as db:
            db[b"key"] = b"value"

    flag: "r" read only, "w" read and write, "c" also create, "n" always a
    new empty store. str keys and values are stored as UTF-8. Keys iterate
    in the store's key order (keys() is a list, as for dbm); the hidden
    time-stamp records (keys beginning with "#") are records like any other.
    A writer works on a private copy that close() puts in the store's place:
    a failed write-back raises quoncore.Error and the store keeps its
    previous version. close() twice is harmless; any other use after it
    raises quoncore.Error. The store cannot hold an empty key or value
    (ValueError). One handle may be shared by threads: it serves one call at
    a time.
    """

    def __init__(self, path: Any, flag: str = "r", *, duplicates: bool = False) -> None:
        self._h = _q._StoreHandle(path, flag, duplicates)

    def __getitem__(self, key: Any) -> bytes:
        value = self._h.get(key)
        if value is None:
            raise KeyError(key)
        return value  # type: ignore[no-any-return]

    def get(self, key: Any, default: Any = None) -> Any:
        value = self._h.get(key)
        return default if value is None else value

    def __setitem__(self, key: Any, value: Any) -> None:
        self._h.set(key, value)

    def __delitem__(self, key: Any) -> None:
        if not self._h.remove(key):
            raise KeyError(key)

    def __contains__(self, key: object) -> bool:
        return self._h.get(key) is not None

    def keys(self) -> list[bytes]:  # type: ignore[override]
        """Every key, in key order."""
        return self._h.walk(False, False)  # type: ignore[no-any-return]

    def items(self) -> list[tuple[bytes, bytes]]:  # type: ignore[override]
        """Every (key, value) record, in key order."""
        return self._h.walk(True, False)  # type: ignore[no-any-return]

    def values(self) -> list[bytes]:  # type: ignore[override]
        return [v for _, v in self.items()]

    def __iter__(self) -> Iterator[bytes]:
        return iter(self.keys())

    def __len__(self) -> int:
        return len(self.keys())

    def close(self) -> None:
        """Close the store; a writer's copy is put in its place (Error when that fails)."""
        self._h.close()

    @property
    def closed(self) -> bool:
        return self._h.closed  # type: ignore[no-any-return]

    def __enter__(self) -> "Store":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def get_list(self, key: str, *, hidden: bool = True) -> Optional[list[str]]:
        """A list stored with set_list, or None (the key's case does not matter)."""
        return self._h.get_list(key, hidden)  # type: ignore[no-any-return]

    def set_list(self, key: str, items: "_abc.Iterable[str]", *, hidden: bool = True) -> None:
        """Store a list of strings packed under KEY's upper-case form ("#" first when hidden)."""
        self._h.set_list(key, items, hidden)

    def conf_sync_time(self) -> Optional[int]:
        """The configuration time stamp, or None when none is stored."""
        return self._h.conf_sync_time()  # type: ignore[no-any-return]

    def set_conf_sync_time(self, time: int) -> None:
        self._h.set_conf_sync_time(time)

    def needs_rebuild(self, expected: int) -> bool:
        """True when the stored configuration time stamp is missing or differs from EXPECTED."""
        return self._h.needs_rebuild(expected)  # type: ignore[no-any-return]

    def file_sync_time(self, name: Any) -> Optional[int]:
        """The modification time recorded for file NAME, or None."""
        return self._h.file_sync_time(name)  # type: ignore[no-any-return]

    def set_file_sync_time(self, name: Any) -> None:
        """Record file NAME's modification time."""
        self._h.set_file_sync_time(name)

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<quoncore.Store {self._h.path!r} {state}>"


# ---- information files ----

def info() -> dict[str, str]:
    """The current information file's pairs."""
    return _q.pairs(INFO_PATH)  # type: ignore[no-any-return]


def factory_info() -> dict[str, str]:
    """The factory information file's pairs."""
    return _q.pairs(FACTORY_INFO_PATH)  # type: ignore[no-any-return]


def info_get(key: str, default: Optional[str] = None) -> Optional[str]:
    """KEY's value in the current information file, or DEFAULT."""
    return _q.get(INFO_PATH, key, default)  # type: ignore[no-any-return]


__all__ = sorted(n for n in list(globals()) if not n.startswith("_") and n not in (
    "annotations", "Any", "Iterator", "NamedTuple", "Optional"))
