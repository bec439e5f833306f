"""Independent reader of PAY by square QR texts, used by engine_qr_test as an oracle.

Reads one QR text per line from the file named by the first argument and prints, per text,
one JSON object: the two header bytes, the length field, the decompressed size, whether the
LZMA stream ended with its end marker, whether the CRC-32 matches, and the TAB-separated fields.
Uses only the standard library (lzma with a raw LZMA1 filter, zlib's crc32).
"""

import json
import lzma
import sys
import zlib

ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUV"


def from_base32hex(text):
    bits = "".join(format(ALPHABET.index(c), "05b") for c in text)
    whole = len(bits) // 8 * 8
    return bytes(int(bits[i:i + 8], 2) for i in range(0, whole, 8))


def read(text):
    data = from_base32hex(text)
    length = data[2] | data[3] << 8
    decoder = lzma.LZMADecompressor(
        format=lzma.FORMAT_RAW,
        filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 21, "lc": 3, "lp": 0, "pb": 2}],
    )
    checked = decoder.decompress(data[4:])
    crc = int.from_bytes(checked[:4], "little")
    body = checked[4:]
    return {
        "header": [data[0], data[1]],
        "length": length,
        "size": len(checked),
        "ended": decoder.eof,
        "crc_ok": crc == zlib.crc32(body),
        "fields": body.decode("utf-8").split("\t"),
    }


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        for line in f.read().splitlines():
            print(json.dumps(read(line)))


if __name__ == "__main__":
    main()
