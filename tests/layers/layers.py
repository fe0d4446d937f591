#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a source file includes a header of a layer above its own.

Usage: layers.py SOURCE_DIR

Every file of the folders below belongs to one layer (the first rule of RULES that matches its
path); every `#include "folder/File.h"` line it has must name a file of its own layer or of a
layer it may use (USES). A file of these folders that no rule places, and a rule that places no
file, fail too: a new folder or file is given its layer here, on purpose.
"""
import fnmatch
import os
import re
import sys

# The layers from the bottom up, and what each may include besides itself.
USES = {
    "log": set(),
    "support": {"log"},
    "settings": {"support", "log"},
    # The records of a book and its resize rule live in app/ beside the list, but they are the
    # lowest model layer: the jobs (pipeline/Job.h) and the worker carry them.
    "records": {"settings", "support", "log"},
    "pipeline": {"records", "settings", "support", "log"},
    "worker": {"pipeline", "records", "settings", "support", "log"},
    "list": {"worker", "pipeline", "records", "settings", "support", "log"},
    # The two front ends: each may use the whole core, neither the other.
    "window": {"list", "worker", "pipeline", "records", "settings", "support", "log"},
    "batch": {"list", "worker", "pipeline", "records", "settings", "support", "log"},
}

# (path pattern, layer), the first match wins. The Qt files of the core folders are the window's.
RULES = [
    ("log/LogUnit.*", "window"),
    ("log/*", "log"),
    ("support/FormAbout.*", "window"),
    ("support/*", "support"),
    ("settings/Settings.*", "settings"),
    ("settings/SettingsKeys.*", "settings"),
    ("settings/*", "window"),
    ("app/SourceFile.*", "records"),
    ("app/Resizecfg.h", "records"),
    ("app/SourceList.*", "list"),
    ("app/BookNames.*", "list"),
    ("app/ApplySettings.*", "list"),
    ("app/CommandLine.*", "list"),
    ("app/ListProgress.*", "list"),
    ("app/RunPace.*", "list"),
    ("app/*", "window"),
    ("pipeline/*", "pipeline"),
    ("worker/*", "worker"),
    ("batch/*", "batch"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    for pattern, layer in RULES:
        if fnmatch.fnmatchcase(path, pattern):
            return layer, pattern
    return None, None


def main(source_dir):
    folders = sorted({pattern.split("/")[0] for pattern, _ in RULES})
    faults = []
    used_rules = set()
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(source_dir, folder))):
            if not name.endswith((".h", ".cpp")):
                continue
            path = folder + "/" + name
            layer, pattern = layer_of(path)
            used_rules.add(pattern)
            with open(os.path.join(source_dir, path), encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match or "/" not in match.group(1):
                        continue
                    included = match.group(1)
                    if included.split("/")[0] not in folders:
                        faults.append(f"{path}:{number}: includes {included}, of no known folder")
                        continue
                    target, _ = layer_of(included)
                    if target != layer and target not in USES[layer]:
                        faults.append(f"{path}:{number}: {layer} includes {included}, of the layer {target}")
    for pattern, _ in RULES:
        if pattern not in used_rules:
            faults.append(f"the rule {pattern} places no file")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
