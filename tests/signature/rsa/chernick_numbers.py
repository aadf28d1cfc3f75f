#!/usr/bin/env python3
"""Prints Chernick's Carmichael numbers (6k+1)(12k+1)(18k+1), three prime factors,
of roughly the asked sizes, for the prime-test table of prime_test_test.cpp.

Every Carmichael number passes Fermat's test to base 2 (and to every base prime to
it), so these are composites that only the Miller-Rabin rounds can refuse. The search
is deterministic: k runs up from 2^(bits/3 - 3) over numbers whose three factors have
no small prime factor, so the output is the same on every run.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "golden"))
from pgp_model import is_probable_prime  # noqa: E402


def chernick(bits):
    k = 1 << (bits // 3 - 3)
    while True:
        f = (6 * k + 1, 12 * k + 1, 18 * k + 1)
        if all(is_probable_prime(x) for x in f):
            return k, f[0] * f[1] * f[2]
        k += 1


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [200, 256, 320, 400, 512]
    for bits in sizes:
        k, n = chernick(bits)
        assert pow(2, n - 1, n) == 1
        print(f'    // k = {k:#x}, {n.bit_length()} bits')
        print(f'    "{n:x}",')


if __name__ == '__main__':
    main()
