#!/usr/bin/python3
"""Reads what the other programs of the display show on the accessibility bus, through pyatspi.

Usage: atspi-page.py [--skip-pid PID] headings
           prints the name of every heading, one per line
       atspi-page.py [--skip-pid PID] dump
           prints "role<TAB>name" of every node (for a failing test's message)
Exit codes: 0 found, 1 nothing found, 2 no accessibility bus or bad usage.

Each run reads afresh: libatspi caches what it has read, and a polling caller starts a new run.
"""

import argparse
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

# A busy application must not hold the caller for the bus's default 25 s.
CALL_TIMEOUT_MS = 1500
MAX_NODES = 4000


def nodes(root):
    """The nodes under root, depth first, at most MAX_NODES of them."""
    stack = [root]
    seen = 0
    while stack and seen < MAX_NODES:
        node = stack.pop()
        seen += 1
        yield node
        try:
            count = node.childCount
        except Exception:  # an application that left, or a node gone meanwhile
            continue
        for index in reversed(range(count)):
            try:
                child = node.getChildAtIndex(index)
            except Exception:
                continue
            if child is not None:
                stack.append(child)


def applications(skip_pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(index)
            if app is None or app.get_process_id() == skip_pid:
                continue
        except Exception:
            continue
        yield app


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--skip-pid", type=int, default=-1)
    parser.add_argument("command", choices=["headings", "dump"])
    args = parser.parse_args()
    Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS * 2)
    found = False
    for app in applications(args.skip_pid):
        for node in nodes(app):
            try:
                role = node.getRoleName()
                name = node.name or ""
            except Exception:
                continue
            if args.command == "dump":
                print("%s\t%s" % (role, name))
                found = True
            elif args.command == "headings" and role == "heading":
                print(name)
                found = True
    return 0 if found else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except gi.repository.GLib.Error as error:
        print("atspi-page.py: %s" % error, file=sys.stderr)
        sys.exit(2)
