"""The rotor tables, set up independently of the C++ in plain integer
arithmetic: the one model the rotor and store-encoding oracles share."""
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import crypt


def wrap(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def sbyte(b):
    return b - 256 if b > 127 else b


def trunc_mod(a, m):
    # remainder with the sign of the dividend
    r = abs(a) % m
    return -r if a < 0 else r


def setup(key, salt, seed):
    """The key block (13 bytes) and the tables t1, t2 (t1's inverse), t3."""
    buf = crypt.crypt(key, salt).encode()[:12] + b"\0"
    buf = buf + b"\0" * (13 - len(buf))
    for i in range(13):
        seed = wrap(seed * sbyte(buf[i]) + i, 64)
    t1 = list(range(256))
    t3 = [0] * 256
    for i in range(256):
        k = 255 - i
        seed = wrap(5 * seed + sbyte(buf[i % 13]), 64)
        seed = wrap(seed, 32)
        r = wrap(trunc_mod(seed, 65521), 32) & 0xFFFFFFFF
        ic = (r & 0xFF) % (k + 1)
        t1[k], t1[ic] = t1[ic], t1[k]
        if t3[k] == 0:
            ic = ((r >> 8) & 0xFF) % k
            while t3[ic] != 0:
                ic = (ic + 1) % k
            t3[k] = ic
            t3[ic] = k
    t2 = [0] * 256
    for i in range(256):
        t2[t1[i]] = i
    return buf, t1, t2, t3
