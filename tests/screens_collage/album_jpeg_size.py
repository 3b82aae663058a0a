#!/usr/bin/python3
"""Checks that an album folder left by a flow holds exactly one JPEG of the given size.

usage: album_jpeg_size.py ALBUM_DIR WIDTH HEIGHT
"""
import pathlib
import struct
import sys


def jpeg_size(data):
    """(width, height) from the first start-of-frame segment, or None."""
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2) and i + 9 <= len(data):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    return None


def main():
    album, width, height = pathlib.Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    files = sorted(album.glob("*.jpg"))
    if len(files) != 1:
        print(f"{album}: {len(files)} JPEG files, wanted 1")
        return 1
    size = jpeg_size(files[0].read_bytes())
    if size != (width, height):
        print(f"{files[0]}: size {size}, wanted {(width, height)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
