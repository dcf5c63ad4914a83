#!/usr/bin/env python3
"""Independent model of the store's value transform, used as a test oracle.

usage: record_oracle.py KEY SALT SEED < plain > transformed
"""
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def tables(key, salt, seed):
    block = list(crypt.crypt(key, salt)[:12].encode()) + [0]
    for i in range(13):
        seed = s32(seed * block[i] + i)
    t1 = list(range(256))
    t3 = [0] * 256
    for i in range(256):
        k = 255 - i
        seed = s32(5 * seed + block[i % 13])
        r = abs(seed) % 65521
        if seed < 0:
            r = -r
        r &= 0xFFFFFFFF
        ic = (r & 255) % (k + 1)
        t1[k], t1[ic] = t1[ic], t1[k]
        if t3[k] == 0:
            ic = ((r >> 8) & 255) % k
            while t3[ic] != 0:
                ic = (ic + 1) % k
            t3[k] = ic
            t3[ic] = k
    t2 = [0] * 256
    for i in range(256):
        t2[t1[i]] = i
    return t1, t2, t3


def main():
    key, salt, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
    t1, t2, t3 = tables(key, salt, seed)
    data = sys.stdin.buffer.read()
    out = bytearray(len(data))
    for i, c in enumerate(data):
        p1, p2 = i % 256, (i // 256) % 256
        out[i] = (t2[(t3[(t1[(c + p1) & 255] + p2) & 255] - p2) & 255] - p1) & 255
    sys.stdout.buffer.write(bytes(out))


main()
