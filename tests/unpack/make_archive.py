#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes an archive with exactly the entries asked for, hostile ones included.

make_archive.py FORMAT OUTPUT ENTRY...
FORMAT: zip, tar, tar.xz
ENTRY:  file:NAME=SOURCE     content of the local file SOURCE
        text:NAME=CONTENT
        symlink:NAME=TARGET
        hardlink:NAME=TARGET (tar only)
        fifo:NAME            (tar only)
        chardev:NAME=MAJOR,MINOR (tar only)
"""
import io
import stat
import sys
import tarfile
import zipfile


def parse(text):
    kind, _, rest = text.partition(":")
    name, _, value = rest.partition("=")
    return kind, name, value


def content(kind, value):
    if kind == "file":
        with open(value, "rb") as f:
            return f.read()
    return value.encode()


def write_zip(output, entries):
    with zipfile.ZipFile(output, "w") as archive:
        for kind, name, value in entries:
            if kind == "symlink":
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                archive.writestr(info, value)
            else:
                archive.writestr(zipfile.ZipInfo(name), content(kind, value))


def write_tar(output, mode, entries):
    with tarfile.open(output, mode) as archive:
        for kind, name, value in entries:
            info = tarfile.TarInfo(name)
            if kind in ("file", "text"):
                data = content(kind, value)
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
                continue
            if kind == "symlink":
                info.type, info.linkname = tarfile.SYMTYPE, value
            elif kind == "hardlink":
                info.type, info.linkname = tarfile.LNKTYPE, value
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
            elif kind == "chardev":
                major, minor = value.split(",")
                info.type, info.devmajor, info.devminor = tarfile.CHRTYPE, int(major), int(minor)
            archive.addfile(info)


def main():
    fmt, output = sys.argv[1], sys.argv[2]
    entries = [parse(text) for text in sys.argv[3:]]
    if fmt == "zip":
        write_zip(output, entries)
    elif fmt == "tar":
        write_tar(output, "w", entries)
    elif fmt == "tar.xz":
        write_tar(output, "w:xz", entries)
    else:
        sys.exit("unknown format " + fmt)


if __name__ == "__main__":
    main()
