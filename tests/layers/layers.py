#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a source file includes a header of a layer above its own.

Usage: layers.py SOURCE_DIR

Each folder of LAYERS is one layer (and one CMake target). Every `#include "folder/File.h"` line
of its files must name a file of its own folder or of a layer below it that it uses, directly or
through another layer. An include is looked up as the compiler does: below core/ first (the core's
include root: "pipeline/Job.h"), then from the top ("gui/FormMain.h"). The core includes no Qt
header. A C++ file outside these folders (tests/ and bench/ aside; a new folder of core/ or apps/
too) and a layer folder with more than one target fail too: a new folder is given its row here,
on purpose.
"""
import os
import re
import subprocess
import sys

# The layers from the bottom up, each with the layers it uses: it may include those and all
# that they use in turn.
LAYERS = [
    ("core/log", []),
    ("core/support", ["core/log"]),
    ("core/settings", ["core/support"]),
    ("core/model", ["core/settings"]),
    ("core/pipeline", ["core/model"]),
    ("core/worker", ["core/pipeline"]),
    ("core/list", ["core/worker"]),
    # The two front ends: each may use the whole core, neither the other.
    ("gui", ["core/list"]),
    ("apps/inkfold", ["gui"]),
    ("apps/inkfold-batch", ["core/list"]),
    # The page encoder helper: the picture header and the message framing of the core alone.
    ("apps/inkfold-encode", ["core/pipeline"]),
]
# Folders of the tree whose C++ files are in no layer: they may include every layer.
OUTSIDE = {"tests", "bench"}
INCLUDE_ROOTS = ["core", ""]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
QT_INCLUDE = re.compile(r"^\s*#\s*include\s+<Q")
TARGET = re.compile(r"^\s*add_(library|executable)\(", re.M)


def allowed_layers():
    uses = dict(LAYERS)
    allowed = {}
    for folder, _ in LAYERS:
        seen, todo = set(), list(uses[folder])
        while todo:
            layer = todo.pop()
            if layer not in seen:
                seen.add(layer)
                todo.extend(uses[layer])
        allowed[folder] = seen
    return allowed


def layer_of(path):
    for folder, _ in LAYERS:
        if path.startswith(folder + "/"):
            return folder
    return None


def is_cpp(name):
    return name.endswith((".h", ".cpp"))


def tree_files(source_dir):
    """The C++ files of the checkout: those git holds or would add, or else those found on disk
    outside build trees."""
    try:
        listed = subprocess.run(["git", "-C", source_dir, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], check=True, capture_output=True).stdout
        return sorted({path for path in listed.decode("utf-8", "surrogateescape").split("\0")
                       if is_cpp(path) and os.path.isfile(os.path.join(source_dir, path))})
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for top, dirs, names in os.walk(source_dir):
        # A build tree inside the checkout holds generated C++ files (moc, uic, rcc) and copies.
        dirs[:] = [d for d in dirs if not d.startswith((".", "build", "obj-"))
                   and not os.path.exists(os.path.join(top, d, "CMakeCache.txt"))]
        files += [os.path.relpath(os.path.join(top, name), source_dir).replace(os.sep, "/")
                  for name in names if is_cpp(name)]
    return sorted(files)


def resolve(source_dir, included):
    for root in INCLUDE_ROOTS:
        path = os.path.join(root, included) if root else included
        if os.path.isfile(os.path.join(source_dir, path)):
            return path
    return None


def main(source_dir):
    faults = []
    allowed = allowed_layers()

    files = tree_files(source_dir)
    # Every C++ file of the tree is in a layer, or in a folder outside them.
    for path in files:
        if layer_of(path) is None and path.split("/")[0] not in OUTSIDE:
            faults.append(f"{path}: in no layer")

    for folder, _ in LAYERS:
        lists = os.path.join(source_dir, folder, "CMakeLists.txt")
        if not os.path.isfile(lists):
            faults.append(f"{folder}: no CMakeLists.txt")
        else:
            with open(lists, encoding="utf-8") as text:
                targets = len(TARGET.findall(text.read()))
            if targets != 1:
                faults.append(f"{folder}/CMakeLists.txt: {targets} targets, not one")
        own = [path for path in files if layer_of(path) == folder]
        if not own:
            faults.append(f"{folder}: a layer without a file")
        for path in own:
            with open(os.path.join(source_dir, path), encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    if folder.startswith("core/") and QT_INCLUDE.match(line):
                        faults.append(f"{path}:{number}: the core includes Qt: {line.strip()}")
                    match = INCLUDE.match(line)
                    if not match or "/" not in match.group(1):
                        continue
                    included = match.group(1)
                    target = resolve(source_dir, included)
                    if target is None:
                        faults.append(f"{path}:{number}: includes {included}, no file of the tree")
                        continue
                    layer = layer_of(target)
                    if layer != folder and layer not in allowed[folder]:
                        faults.append(f"{path}:{number}: {folder} includes {included}, of {layer or 'no layer'}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
