#!/usr/bin/env python3
"""Writes golden_key_documents.txt: one fixed 1024-bit RSA key and the key documents
built from it, rendered from the document layout alone so that the C++ library is
compared with an independent writer:

  ns_plain       public-key document ("NS") without certification
  ns_certified   the same key certified by itself (class 16, MD5), as the program
                 stores a user's new key in "Public.iks" and "pubkeys.key"
  nm_protected   secret-key document ("NM") protected by the code phrase with a fixed IV
  nm_clear       the same without a code phrase
  data_signature armoured SHA-256 signature (class 1) over the bytes of `data`

The marker of the public key is CRC-16/ARC of the 20-byte identifier field with the
seed of the software engine (0xF7D6). Times are fixed: `created` for the public key,
`now` for signatures and for the secret key's packet. Run with python3; no input.
"""
import base64
import hashlib
import os

# ------------------------------------------------------------------ IDEA, CFB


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
    == bytes.fromhex("11fbed2b01986de5")


class Cfb:
    """64-bit CFB from a zero register; resync() starts a fresh keystream block from the
    last eight ciphertext bytes."""

    def __init__(self, key):
        self.z = idea_subkeys(key)
        self.ciphertext = bytearray(8)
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

# ------------------------------------------------------------------ checksums, armour


def crc24(data):
    crc = 0xB704CE
    for byte in data:
        crc ^= byte << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    return crc & 0xFFFFFF


def crc16_arc(data, seed):
    crc = seed
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


assert crc16_arc(b"123456789", 0) == 0xBB3D


def armour(data):
    text = base64.b64encode(data).decode()
    lines = "".join(text[i:i + 64] + "\r\n" for i in range(0, len(text), 64))
    return lines + "=" + base64.b64encode(crc24(data).to_bytes(3, "big")).decode()


def envelope(doc_type, owner_id, owner_serial, body, binary_length, signer_id=b"",
             signer_serial=0, signature=""):
    rest = ("01" + doc_type + "%08d%08d%08d\r\n" % (len(body), binary_length, len(signature)))
    rest += owner_id.decode("latin-1").ljust(20)[:20] + "%08d\r\n" % owner_serial
    rest += signer_id.decode("latin-1").ljust(20)[:20] + "%08d\r\n" % signer_serial
    rest += "BEGIN\r\n" + body + "\r\nEND\r\nBEGIN SIGNATURE\r\n" + signature + "\r\nEND SIGNATURE"
    # The first field counts the characters that follow it.
    return "%08d" % len(rest) + rest

# ------------------------------------------------------------------ the key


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
    while not is_probable_prime(n) or n % 65537 == 1:
        n += 2
    return n


def be(n, length=None):
    length = length if length is not None else max(1, (n.bit_length() + 7) // 8)
    return n.to_bytes(length, "big")


P1 = prime_from("document p", 512)
Q1 = prime_from("document q", 512)
P, Q = min(P1, Q1), max(P1, Q1)
N = P * Q
E = 65537
D = pow(E, -1, (P - 1) * (Q - 1))
U = pow(P, -1, Q)
K = (N.bit_length() + 7) // 8

SERIAL = 12345678
USER_ID = b"golden-owner"
CREATED = 0x5F5E1000
NOW = 0x60000000
PHRASE = b"Kod\xe0Fraza-7"  # windows-1251 bytes, as the library receives them
IV = bytes.fromhex("a1b2c3d4e5f60718")
DATA = b"Payment order 42\r\n"
MARKER = crc16_arc(USER_ID.ljust(20, b"\0"), 0xF7D6)

# ------------------------------------------------------------------ packets


def number(n):
    bits = n.bit_length()
    return bits.to_bytes(2, "big") + (be(n) if bits else b"")


def packet(tag, body):
    if tag in (12, 13) and len(body) <= 0xFF:
        return bytes([0x80 | tag << 2, len(body)]) + body
    return bytes([0x80 | tag << 2 | 1]) + len(body).to_bytes(2, "big") + body


def key_body(tag, created, marker, cipher):
    body = bytes([3]) + SERIAL.to_bytes(4, "big") + created.to_bytes(4, "big")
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


MD5_PREFIX = bytes.fromhex("3020300c06082a864886f70d020505000410")
SHA256_PREFIX = bytes.fromhex("3031300d060960864801650304020105000420")


def sign(signed, sig_class, hash_name):
    hashed = bytes([sig_class]) + SERIAL.to_bytes(4, "big") + NOW.to_bytes(4, "big")
    if hash_name == "md5":
        digest, prefix, hash_id = hashlib.md5(signed + hashed).digest(), MD5_PREFIX, 1
    else:
        digest, prefix, hash_id = hashlib.sha256(signed + hashed).digest(), SHA256_PREFIX, 8
    info = prefix + digest
    block = b"\x00\x01" + b"\xff" * (K - 3 - len(info)) + b"\x00" + info
    value = pow(int.from_bytes(block, "big"), D, N)
    body = bytes([3, len(hashed)]) + hashed + bytes([1, hash_id]) + digest[:2] + number(value)
    return packet(2, body) + packet(12, b"\xc7")


public_key_packet = packet(6, key_body(6, CREATED, MARKER, None))
public_ring = public_key_packet + packet(12, b"\x87") + packet(13, USER_ID) + packet(12, b"\x03")
public_body = armour(public_ring)
ns_plain = envelope("NS", USER_ID, SERIAL, public_body, len(public_ring))
certification = armour(sign(public_key_packet + USER_ID, 16, "md5"))
ns_certified = envelope("NS", USER_ID, SERIAL, public_body, len(public_ring), USER_ID, SERIAL,
                        certification)

secret_ring = packet(5, key_body(5, NOW, 0, Cfb(hashlib.md5(PHRASE).digest()))) + packet(13, USER_ID)
nm_protected = envelope("NM", USER_ID, SERIAL, armour(secret_ring), len(secret_ring))
clear_ring = packet(5, key_body(5, NOW, 0, None)) + packet(13, USER_ID)
nm_clear = envelope("NM", USER_ID, SERIAL, armour(clear_ring), len(clear_ring))
data_signature = armour(sign(DATA, 1, "sha256"))

lines = [
    "# Generated by make_golden_key_documents.py; do not edit.",
    f"serial={SERIAL}",
    f"user_id={USER_ID.hex()}",
    f"created={CREATED}",
    f"now={NOW}",
    f"marker={MARKER}",
    f"phrase={PHRASE.hex()}",
    f"iv={IV.hex()}",
    f"data={DATA.hex()}",
    f"n={be(N).hex()}",
    f"e={be(E).hex()}",
    f"d={be(D).hex()}",
    f"p={be(P).hex()}",
    f"q={be(Q).hex()}",
    f"u={be(U).hex()}",
    f"ns_plain={ns_plain.encode().hex()}",
    f"ns_certified={ns_certified.encode().hex()}",
    f"nm_protected={nm_protected.encode().hex()}",
    f"nm_clear={nm_clear.encode().hex()}",
    f"data_signature={data_signature.encode().hex()}",
]
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden_key_documents.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
