#!/usr/bin/env python3
"""Reference set-up of the rotor tables, written independently of the C++ in
plain integer arithmetic, for the tests to compare against.

Usage: rotor_reference.py KEY SALT SEED  -> prints buf, then t1, t2, t3 in hex
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from rotor_setup import setup  # noqa: E402

buf, t1, t2, t3 = setup(sys.argv[1], sys.argv[2], int(sys.argv[3]))
print(buf.hex())
for t in (t1, t2, t3):
    print(bytes(t).hex())
