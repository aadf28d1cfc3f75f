#!/usr/bin/env python3
"""Prints Chernick's Carmichael numbers (6k+1)(12k+1)(18k+1), three prime factors,
of roughly the asked sizes, for the prime-test table of prime_test_test.cpp.

Every Carmichael number passes Fermat's test to base 2 (and to every base prime to
it), so these are composites that only the Miller-Rabin rounds can refuse. The search
is deterministic: k runs up from 2^(bits/3 - 3) over numbers whose three factors have
no small prime factor, so the output is the same on every run.
"""
import sys

SMALL = [p for p in range(3, 2000) if all(p % q for q in range(2, int(p ** 0.5) + 1))]
BASES = [2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71]


def is_prime(n):
    for p in SMALL:
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for a in BASES:
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def chernick(bits):
    k = 1 << (bits // 3 - 3)
    while True:
        f = (6 * k + 1, 12 * k + 1, 18 * k + 1)
        if all(is_prime(x) for x in f):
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
