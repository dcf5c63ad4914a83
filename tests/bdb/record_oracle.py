#!/usr/bin/env python3
"""Independent model of the store's value transform, used as a test oracle.

usage: record_oracle.py KEY SALT SEED < plain > transformed
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from rotor_setup import setup  # noqa: E402


def main():
    key, salt, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
    _, t1, t2, t3 = setup(key, salt, seed)
    data = sys.stdin.buffer.read()
    out = bytearray(len(data))
    for i, c in enumerate(data):
        p1, p2 = i % 256, (i // 256) % 256
        out[i] = (t2[(t3[(t1[(c + p1) & 255] + p2) & 255] - p2) & 255] - p1) & 255
    sys.stdout.buffer.write(bytes(out))


main()
