"""The pieces the golden-file writers share: IDEA, 64-bit CFB with OpenPGP
resynchronisation, fixed primes, and the old-format packets of the network's keys.

Written from the packet layout alone, apart from the C++ library, so that what the
writers render is an independent reference.
"""
import hashlib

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


def prime_from(label, bits, exponent=None):
    """The first probable prime from a value drawn from `label`; with `exponent`, also
    past primes p where p - 1 is a multiple of it."""
    seed = b""
    counter = 0
    while len(seed) * 8 < bits:
        seed += hashlib.sha256(f"{label}/{counter}".encode()).digest()
        counter += 1
    n = int.from_bytes(seed, "big") >> (len(seed) * 8 - bits)
    n |= (1 << (bits - 1)) | (1 << (bits - 2)) | 1
    while not is_probable_prime(n) or (exponent is not None and n % exponent == 1):
        n += 2
    return n


def be(n, length=None):
    length = length if length is not None else max(1, (n.bit_length() + 7) // 8)
    return n.to_bytes(length, "big")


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


def key_body(tag, serial, created, marker, key, cipher=None, iv=b""):
    """A key packet's body: tag 6 the public part alone, tag 5 the secret key after it,
    its numbers and the IV each encrypted from a fresh block when `cipher` is given.
    `key` holds n, e, d, p, q and u."""
    n, e, d, p, q, u = key
    body = bytes([3]) + serial.to_bytes(4, "big") + created.to_bytes(4, "big")
    body += marker.to_bytes(2, "big") + bytes([1]) + number(n) + number(e)
    if tag == 6:
        return body
    body += bytes([1 if cipher else 0])
    if cipher:
        cipher.resync()
        body += cipher.encrypt(iv)
    checksum = 0
    for value in (d, p, q, u):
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
