#!/usr/bin/env python3
"""Sets IMAGE_FILE_NET_RUN_FROM_SWAP in a PE file's COFF header, in place.

With the flag, Windows copies a program started from a network share into the swap file before it runs it,
so a share that goes away for a moment, or a colleague who replaces the file on the share, can't pull pages
out from under a running copy. GNU ld has no option for it.
"""
import struct
import sys

NET_RUN_FROM_SWAP = 0x0800


def main(path):
    with open(path, "r+b") as f:
        dos = f.read(64)
        if len(dos) < 64 or dos[:2] != b"MZ":
            sys.exit(f"{path}: not a PE file (no MZ header)")
        (pe_offset,) = struct.unpack_from("<I", dos, 0x3C)
        f.seek(pe_offset)
        header = f.read(24)
        if len(header) < 24 or header[:4] != b"PE\0\0":
            sys.exit(f"{path}: not a PE file (no PE signature at {pe_offset:#x})")
        # The COFF header follows the signature; Characteristics is its last field, 18 bytes in.
        characteristics_at = pe_offset + 4 + 18
        (characteristics,) = struct.unpack_from("<H", header, 4 + 18)
        if characteristics & NET_RUN_FROM_SWAP:
            return
        f.seek(characteristics_at)
        f.write(struct.pack("<H", characteristics | NET_RUN_FROM_SWAP))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: pe-set-net-run-from-swap.py FILE.exe")
    main(sys.argv[1])
