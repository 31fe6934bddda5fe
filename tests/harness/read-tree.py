#!/usr/bin/python3
"""Prints the accessibility tree of the other programs on the accessibility bus, one JSON object
per node: {"pid", "depth", "role", "name", "description", "states", "extents"}, depth first;
"extents" is [x, y, width, height] on the screen, or null where the node has no place.

Usage: read-tree.py [--skip-pid PID] [--max-nodes N]

Reads through plain D-Bus, as read-dialog.py does (whose reader it shares); role and state names
are AT-SPI's own ("push button", "focused"). Exit codes: 0 printed, 2 no accessibility bus.
"""

import argparse
import importlib.util
import json
import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("read_dialog", os.path.join(HERE, "read-dialog.py"))
read_dialog = importlib.util.module_from_spec(spec)
spec.loader.exec_module(read_dialog)

ACCESSIBLE = read_dialog.ACCESSIBLE
SCREEN_COORDINATES = 0


def state_names(words):
    names = []
    for index, word in enumerate(words):
        for bit in range(32):
            if word & (1 << bit):
                try:
                    names.append(Atspi.StateType(index * 32 + bit).value_nick)
                except ValueError:
                    names.append(str(index * 32 + bit))
    return names


def node(reader, ref):
    (role,) = reader.call(ref[0], ref[1], ACCESSIBLE, "GetRoleName", None, "(s)")
    (states,) = reader.call(ref[0], ref[1], ACCESSIBLE, "GetState", None, "(au)")
    (description,) = reader.call(ref[0], ref[1], "org.freedesktop.DBus.Properties", "Get",
                                 GLib.Variant("(ss)", (ACCESSIBLE, "Description")), "(v)")
    try:
        (x, y, width, height) = reader.call(ref[0], ref[1], "org.a11y.atspi.Component", "GetExtents",
                                            GLib.Variant("(u)", (SCREEN_COORDINATES,)), "((iiii))")[0]
        extents = [x, y, width, height]
    except GLib.Error:
        extents = None
    return {"role": role, "name": reader.name(ref), "description": description,
            "states": state_names(states), "extents": extents}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--skip-pid", type=int, default=0)
    parser.add_argument("--max-nodes", type=int, default=3000)
    options = parser.parse_args()
    connection = read_dialog.connect("read-tree")
    if connection is None:
        return 2
    reader = read_dialog.Reader(connection)
    printed = 0
    for app in reader.applications():
        try:
            pid = reader.pid(app[0])
        except GLib.Error:
            continue
        if options.skip_pid and pid == options.skip_pid:
            continue
        pending = [(ref, 0) for ref in reversed(reader.children(app))]
        while pending and printed < options.max_nodes:
            ref, depth = pending.pop()
            try:
                entry = node(reader, ref)
                kids = reader.children(ref)
            except GLib.Error:
                continue
            entry.update({"pid": pid, "depth": depth})
            print(json.dumps(entry), flush=True)
            printed += 1
            pending.extend((kid, depth + 1) for kid in reversed(kids))
    return 0


if __name__ == "__main__":
    sys.exit(main())
