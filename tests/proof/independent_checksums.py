#!/usr/bin/env python3
"""The checksums of a track's bytes, worked out here with nothing of the
program's: zlib's CRC-32, hashlib's SHA-1, and AccurateRip v1 and v2 written
straight from the algorithm's description, one sample pair at a time.

    independent_checksums.py FILE [first] [last]

FILE holds the track's bytes as copied (2352-byte sectors for audio); first
and last say that the track is the disc's first or last for AccurateRip.
Prints "crc32 X", "sha1 X", "arv1 X" and "arv2 X", one a line.
"""
import hashlib
import struct
import sys
import zlib


def accuraterip(pcm, first, last):
    whole = len(pcm) // 4 * 4
    pairs = struct.unpack("<%dI" % (whole // 4), pcm[:whole])
    count = len(pairs)
    lowest = 5 * 588 - 1 if first else 1
    highest = count - 5 * 588 if last else count
    v1 = 0
    v2 = 0
    for position in range(1, count + 1):
        if lowest <= position <= highest:
            product = pairs[position - 1] * position
            v1 += product & 0xFFFFFFFF
            v2 += (product & 0xFFFFFFFF) + (product >> 32)
    return v1 & 0xFFFFFFFF, v2 & 0xFFFFFFFF


def main():
    data = open(sys.argv[1], "rb").read()
    flags = sys.argv[2:]
    v1, v2 = accuraterip(data, "first" in flags, "last" in flags)
    print("crc32 %08X" % (zlib.crc32(data) & 0xFFFFFFFF))
    print("sha1 %s" % hashlib.sha1(data).hexdigest())
    print("arv1 %08X" % v1)
    print("arv2 %08X" % v2)


main()
