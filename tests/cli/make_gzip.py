#!/usr/bin/env python3
"""Writes gzip forms of one structure file for the end-to-end tests.

    make_gzip.py INPUT OUTPUT_DIR

From INPUT (NAME.pdb) it writes, with the standard library's gzip module:
  NAME.pdb.gz                 one member
  NAME_two_members.pdb.gz     two members, split in the middle of a line
  NAME_zero_padded.pdb.gz     one member and 512 zero bytes, as tar pads
  NAME_trailing_garbage.pdb.gz one member and a line of text after it
  NAME_many_members.pdb.gz    a member for every 1000 bytes, with empty
                              members between some of them
  NAME_bad_crc.pdb.gz         one member whose CRC-32 has one bit flipped
  NAME_bad_length.pdb.gz      one member whose length (ISIZE) is one more
Every file decompresses to exactly the bytes of INPUT.
"""
import gzip
import os
import sys


def member(data):
    # mtime 0: the same input gives the same file on every build.
    return gzip.compress(data, compresslevel=9, mtime=0)


def main():
    source, out_dir = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        data = f.read()
    name = os.path.splitext(os.path.basename(source))[0]
    middle = len(data) // 2
    if data[middle - 1:middle] == b"\n":
        middle += 1  # a cut inside a line, not at its end
    many = b"".join(member(data[k:k + 1000]) + (member(b"") if k % 3000 == 0 else b"")
                    for k in range(0, len(data), 1000))
    one = bytearray(member(data))
    bad_crc = bytes(one[:-8]) + bytes([one[-8] ^ 1]) + bytes(one[-7:])
    size = (len(data) + 1) & 0xffffffff
    bad_length = bytes(one[:-4]) + size.to_bytes(4, "little")
    forms = {
        name + ".pdb.gz": member(data),
        name + "_two_members.pdb.gz": member(data[:middle]) + member(data[middle:]),
        name + "_zero_padded.pdb.gz": member(data) + bytes(512),
        name + "_trailing_garbage.pdb.gz": member(data) + b"not a gzip member\n",
        name + "_many_members.pdb.gz": many,
        name + "_bad_crc.pdb.gz": bad_crc,
        name + "_bad_length.pdb.gz": bad_length,
    }
    os.makedirs(out_dir, exist_ok=True)
    for file_name, content in forms.items():
        with open(os.path.join(out_dir, file_name), "wb") as f:
            f.write(content)
    return 0


if __name__ == "__main__":
    sys.exit(main())
