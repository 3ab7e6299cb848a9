#!/usr/bin/env python3
"""Converts a picture written by tessilon (24-bit BMP or 32-bit TGA, both
stored bottom-up) into an 8-bit RGB PNG. Standard library only.

Usage: python3 scripts/bmp_to_png.py <input.bmp|input.tga> <output.png>
"""
import struct
import sys
import zlib


def read_rows(data):
    """The picture's rows, top row first, each as bytes of R, G, B."""
    if data[:2] == b"BM":
        offset = struct.unpack_from("<I", data, 10)[0]
        width, height = struct.unpack_from("<ii", data, 18)
        bits = struct.unpack_from("<H", data, 28)[0]
        if bits != 24 or height <= 0:
            raise ValueError("only bottom-up 24-bit BMP is supported")
        row_size = (3 * width + 3) // 4 * 4
        stride, channels = row_size, 3
    elif len(data) >= 18 and data[2] == 2:
        offset = 18 + data[0]
        width, height = struct.unpack_from("<HH", data, 12)
        bits = data[16]
        if bits not in (24, 32):
            raise ValueError("only 24- or 32-bit TGA is supported")
        channels = bits // 8
        stride = channels * width
    else:
        raise ValueError("not a BMP or uncompressed TGA picture")
    rows = []
    for y in range(height):  # stored bottom-up
        start = offset + y * stride
        row = bytearray()
        for x in range(width):
            b, g, r = data[start + channels * x : start + channels * x + 3]
            row += bytes((r, g, b))
        rows.append(bytes(row))
    rows.reverse()
    return width, height, rows


def png_chunk(kind, body):
    crc = zlib.crc32(kind + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(png_chunk(b"IHDR", header))
        f.write(png_chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(png_chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    with open(argv[1], "rb") as f:
        data = f.read()
    width, height, rows = read_rows(data)
    write_png(argv[2], width, height, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
