#!/usr/bin/python3
"""The Python module against the standard modules a Python user would take:

    bench/python_bench.py [--build DIR] [--number N]

- store get: quoncore.Store[key] against dbm.dumb's, 1,000 records of 60 bytes;
- key look-up in a 10,000-line file: quoncore.get (and an IniFile section
  look-up) against configparser reading the file and looking the key up;
- call overhead: a call through the module (quoncore.err_text) against the
  bare C call QUONErrText (bench/python_call_bench) and a Python function.

Times are the best of 5 runs of N calls (ns per call); ratio = module /
alternative (below 1: the module is faster). Runs Debian's interpreter on
the build tree's package (DIR/python, default build-release or build).
"""
import argparse
import configparser
import dbm.dumb
import json
import os
import shutil
import subprocess
import sys
import tempfile
import timeit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def best(stmt, number):
    return min(timeit.repeat(stmt, number=number, repeat=5)) / number * 1e9


def bare_c_call(build):
    prog = os.path.join(build, "bench", "python_call_bench")
    if not os.access(prog, os.X_OK):
        return None
    out = subprocess.run([prog, "--benchmark_format=json", "--benchmark_min_time=0.2"],
                         check=True, capture_output=True, text=True).stdout
    (b,) = json.loads(out)["benchmarks"]
    return b["real_time"] * {"ns": 1, "us": 1e3}[b["time_unit"]]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=next((d for d in (os.path.join(ROOT, "build-release"), os.path.join(ROOT, "build"))
                                             if os.path.isdir(os.path.join(d, "python", "quoncore"))), None))
    ap.add_argument("--number", type=int, default=20000)
    args = ap.parse_args()
    if args.build is None:
        sys.exit("no build with the Python module (cmake -DQUON_PYTHON=ON)")
    sys.path.insert(0, os.path.join(args.build, "python"))
    import quoncore

    n = args.number
    rows = []
    tmp = tempfile.mkdtemp(prefix="quon-pybench-")
    try:
        keys = [f"key-{i:05d}".encode() for i in range(1000)]
        value = b"v" * 60
        with quoncore.Store(os.path.join(tmp, "s.db"), "n") as db:
            for k in keys:
                db[k] = value
        ours = quoncore.Store(os.path.join(tmp, "s.db"), "r")
        dumb = dbm.dumb.open(os.path.join(tmp, "dumb"), "n")
        for k in keys:
            dumb[k] = value
        probe = keys[517]
        assert ours[probe] == dumb[probe]
        rows.append(("store get (1,000 records)", "Store[key]", "dbm.dumb[key]",
                     best(lambda: ours[probe], n), best(lambda: dumb[probe], n)))
        ours.close()
        dumb.close()

        flat = os.path.join(tmp, "flat.conf")
        ini = os.path.join(tmp, "sect.conf")
        lines = "".join(f"key{i}=value number {i}\n" for i in range(10000))
        with open(flat, "w") as f:
            f.write(lines)
        with open(ini, "w") as f:
            f.write("[main]\n" + lines)

        def with_configparser():
            cp = configparser.ConfigParser(interpolation=None)
            cp.read(ini)
            return cp["main"]["key9990"]

        assert quoncore.get(flat, "key9990") == with_configparser() == "value number 9990"
        section = quoncore.IniFile(ini)["main"]
        m = max(20, n // 1000)
        rows.append(("look-up in 10,000 lines", "get(path, key)", "configparser read + [key]",
                     best(lambda: quoncore.get(flat, "key9990"), m), best(with_configparser, m)))
        rows.append(("look-up in 10,000 lines", "IniFile[s][key]", "configparser read + [key]",
                     best(lambda: section["key9990"], m), best(with_configparser, m)))

        bare = bare_c_call(args.build)
        call = best(lambda: quoncore.err_text(0x2000), n * 10)

        def py_func(code):
            return "key not found"

        rows.append(("call overhead", "err_text(code)", "Python function", call, best(lambda: py_func(0x2000), n * 10)))
        if bare is not None:
            rows.append(("call overhead", "err_text(code)", "QUONErrText in C", call, bare))
    finally:
        shutil.rmtree(tmp)

    print("| case | module | alternative | module ns | alt ns | ratio |")
    print("|---|---|---|---|---|---|")
    for case, mine, alt, tm, ta in rows:
        print(f"| {case} | {mine} | {alt} | {tm:,.0f} | {ta:,.0f} | {tm / ta:.2f} |")


if __name__ == "__main__":
    sys.exit(main())
