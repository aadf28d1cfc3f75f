#!/usr/bin/env python3
"""Writes golden_key_ring.txt: fixed key material and the packet bytes of the key
rings built from it (a public-key ring, a secret-key ring protected by a code phrase,
the same in clear, and a signature ring).

Written from the packet layout alone (RFC 4880 old-format framing, the network's key
and signature bodies, IDEA in 64-bit CFB with OpenPGP resynchronisation), so that the
C++ codec is compared with an independent rendering. Run it with python3; it takes no
input and always writes the same file.
"""
import hashlib
import os

# ---------------------------------------------------------------- IDEA (Lai-Massey)


def idea_subkeys(key):
    k = int.from_bytes(key, "big")
    out = []
    while len(out) < 52:
        for i in range(8):
            out.append((k >> (112 - 16 * i)) & 0xFFFF)
        k = ((k << 25) | (k >> 103)) & ((1 << 128) - 1)
    return out[:52]


def mul(a, b):
    a = a or 0x10000
    b = b or 0x10000
    return (a * b % 0x10001) & 0xFFFF


def idea_encrypt(block, z):
    x = [int.from_bytes(block[i:i + 2], "big") for i in range(0, 8, 2)]
    for r in range(8):
        k = z[6 * r:6 * r + 6]
        a = mul(x[0], k[0])
        b = (x[1] + k[1]) & 0xFFFF
        c = (x[2] + k[2]) & 0xFFFF
        d = mul(x[3], k[3])
        e = mul(a ^ c, k[4])
        f = mul((e + (b ^ d)) & 0xFFFF, k[5])
        e = (e + f) & 0xFFFF
        x = [a ^ f, c ^ f, b ^ e, d ^ e]
    k = z[48:52]
    y = [mul(x[0], k[0]), (x[2] + k[1]) & 0xFFFF, (x[1] + k[2]) & 0xFFFF, mul(x[3], k[3])]
    return b"".join(w.to_bytes(2, "big") for w in y)


assert idea_encrypt(bytes.fromhex("0000000100020003"),
                    idea_subkeys(bytes.fromhex("00010002000300040005000600070008"))) \
    == bytes.fromhex("11fbed2b01986de5"), "IDEA does not match the published example"


class Cfb:
    """64-bit CFB from a zero register; resync() starts a fresh block whose register
    holds the last eight ciphertext bytes."""

    def __init__(self, key):
        self.z = idea_subkeys(key)
        self.ciphertext = bytearray(8)  # the last eight ciphertext bytes (zero at start)
        self.keystream = b""

    def encrypt(self, data):
        out = bytearray()
        for byte in data:
            if not self.keystream:
                self.keystream = idea_encrypt(bytes(self.ciphertext[-8:]), self.z)
            c = byte ^ self.keystream[0]
            self.keystream = self.keystream[1:]
            out.append(c)
            self.ciphertext.append(c)
        return bytes(out)

    def resync(self):
        self.keystream = b""


# ---------------------------------------------------------------- material

def is_probable_prime(n):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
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


def prime_from(label, bits):
    seed = b""
    counter = 0
    while len(seed) * 8 < bits:
        seed += hashlib.sha256(f"{label}/{counter}".encode()).digest()
        counter += 1
    n = int.from_bytes(seed, "big") >> (len(seed) * 8 - bits)
    n |= (1 << (bits - 1)) | (1 << (bits - 2)) | 1
    while not is_probable_prime(n):
        n += 2
    return n


def be(n, length=None):
    length = length if length is not None else max(1, (n.bit_length() + 7) // 8)
    return n.to_bytes(length, "big")


P1 = prime_from("golden p", 512)
Q1 = prime_from("golden q", 512)
P, Q = min(P1, Q1), max(P1, Q1)
N = P * Q
E = 65537
D = pow(E, -1, (P - 1) * (Q - 1))
U = pow(P, -1, Q)

SERIAL = 12345678
CREATED = 0x5F5E1000
MARKER = 0xBEEF
USER_ID = b"golden-user"
PHRASE = b"Kod\xe0Fraza-7"  # windows-1251 bytes, as the library receives them
IV = bytes.fromhex("0102030405060708")

# ---------------------------------------------------------------- packets


def number(n):
    """Bit count (2 bytes) and the bytes without leading zeros; 0 writes no bytes."""
    bits = n.bit_length()
    return bits.to_bytes(2, "big") + (be(n) if bits else b"")


def packet(tag, body):
    if tag in (12, 13) and len(body) <= 0xFF:
        return bytes([0x80 | tag << 2 | 0, len(body)]) + body
    if len(body) <= 0xFFFF:
        return bytes([0x80 | tag << 2 | 1]) + len(body).to_bytes(2, "big") + body
    return bytes([0x80 | tag << 2 | 2]) + len(body).to_bytes(4, "big") + body


def key_body(tag, marker, cipher):
    body = bytes([3]) + SERIAL.to_bytes(4, "big") + CREATED.to_bytes(4, "big")
    body += marker.to_bytes(2, "big") + bytes([1]) + number(N) + number(E)
    if tag == 6:
        return body
    body += bytes([1 if cipher else 0])
    if cipher:
        cipher.resync()
        body += cipher.encrypt(IV)
    checksum = 0
    for value in (D, P, Q, U):
        bits = value.bit_length()
        clear = be(value)
        checksum += (bits >> 8) + (bits & 0xFF) + sum(clear)
        body += bits.to_bytes(2, "big")
        if cipher:
            cipher.resync()
            body += cipher.encrypt(clear)
        else:
            body += clear
    return body + (checksum & 0xFFFF).to_bytes(2, "big")


public_ring = (packet(6, key_body(6, MARKER, None)) + packet(12, b"\x87")
               + packet(13, USER_ID) + packet(12, b"\x03"))
phrase_key = hashlib.md5(PHRASE).digest()
secret_ring = packet(5, key_body(5, 0, Cfb(phrase_key))) + packet(13, USER_ID)
clear_ring = packet(5, key_body(5, 0, None)) + packet(13, USER_ID)

SIG_CLASS = 16
SIG_SIGNER = 0x01020304
SIG_TIME = 0x5F000001
SIG_HASH = 1
SIG_PREFIX = bytes.fromhex("abcd")
# Top byte 0x01: a 2041-bit value, whose bit count is not a whole number of bytes.
SIG_VALUE = int.from_bytes(b"\x01" + (hashlib.sha256(b"value").digest() * 8)[:255], "big")
hashed = bytes([SIG_CLASS]) + SIG_SIGNER.to_bytes(4, "big") + SIG_TIME.to_bytes(4, "big")
signature_body = bytes([3, len(hashed)]) + hashed + bytes([1, SIG_HASH]) + SIG_PREFIX + number(SIG_VALUE)
signature_ring = packet(2, signature_body) + packet(12, b"\xc7")

lines = [
    "# Generated by make_golden_key_ring.py; do not edit.",
    f"serial={SERIAL}",
    f"created={CREATED}",
    f"marker={MARKER}",
    f"user_id={USER_ID.hex()}",
    f"phrase={PHRASE.hex()}",
    f"iv={IV.hex()}",
    f"n={be(N).hex()}",
    f"e={be(E).hex()}",
    f"d={be(D).hex()}",
    f"p={be(P).hex()}",
    f"q={be(Q).hex()}",
    f"u={be(U).hex()}",
    f"public_ring={public_ring.hex()}",
    f"secret_ring={secret_ring.hex()}",
    f"clear_ring={clear_ring.hex()}",
    f"sig_class={SIG_CLASS}",
    f"sig_signer={SIG_SIGNER}",
    f"sig_time={SIG_TIME}",
    f"sig_hash={SIG_HASH}",
    f"sig_prefix={SIG_PREFIX.hex()}",
    f"sig_value={be(SIG_VALUE).hex()}",
    f"signature_ring={signature_ring.hex()}",
]
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden_key_ring.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
