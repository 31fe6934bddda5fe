#!/usr/bin/python3
"""Prints the label texts of a dialog that another program shows, read through AT-SPI.

Usage: read-dialog.py [--timeout-ms N] [--skip-pid PID] TITLE

Finds a top-level dialog or alert named TITLE in any application on the accessibility bus and
prints the text of each of its labels (the message, then any informative text), one per line.
Exit codes: 0 found, 1 not found before the timeout, 2 no accessibility bus or bad usage.

It talks plain D-Bus instead of going through libatspi: libatspi caches the tree and only
refreshes it from events dispatched by a main loop, which a polling reader does not run.
"""

import argparse
import sys
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ROLE_ALERT = 2
ROLE_DIALOG = 16
ROLE_LABEL = 29
ROLE_STATIC = 116
DIALOG_ROLES = (ROLE_ALERT, ROLE_DIALOG)
TEXT_ROLES = (ROLE_LABEL, ROLE_STATIC)

ACCESSIBLE = "org.a11y.atspi.Accessible"
REGISTRY = "org.a11y.atspi.Registry"
ROOT_PATH = "/org/a11y/atspi/accessible/root"
NULL_PATH = "/org/a11y/atspi/null"

# One busy or dying application must not eat the whole deadline.
CALL_TIMEOUT_MS = 1500
POLL_INTERVAL_S = 0.1
# A dialog found without any text yet gets this long to fill in before it counts as empty.
EMPTY_GRACE_S = 1.0
MAX_NODES = 400


class Reader:
    def __init__(self, connection):
        self.connection = connection
        self.pids = {}

    def call(self, bus_name, path, interface, method, args, reply):
        # Only the registry may be started on demand; an application that left stays gone.
        flags = Gio.DBusCallFlags.NONE if bus_name == REGISTRY else Gio.DBusCallFlags.NO_AUTO_START
        result = self.connection.call_sync(bus_name, path, interface, method, args,
                                           GLib.VariantType.new(reply), flags, CALL_TIMEOUT_MS, None)
        return result.unpack()

    def children(self, ref):
        (items,) = self.call(ref[0], ref[1], ACCESSIBLE, "GetChildren", None, "(a(so))")
        return [tuple(item) for item in items if item[1] != NULL_PATH]

    def role(self, ref):
        (value,) = self.call(ref[0], ref[1], ACCESSIBLE, "GetRole", None, "(u)")
        return value

    def name(self, ref):
        (value,) = self.call(ref[0], ref[1], "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", (ACCESSIBLE, "Name")), "(v)")
        return value

    def pid(self, bus_name):
        if bus_name not in self.pids:
            (value,) = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                 GLib.Variant("(s)", (bus_name,)), "(u)")
            self.pids[bus_name] = value
        return self.pids[bus_name]

    def applications(self):
        return self.children((REGISTRY, ROOT_PATH))

    def find_dialog(self, title, skip_pid):
        for app in self.applications():
            try:
                if skip_pid and self.pid(app[0]) == skip_pid:
                    continue
                for window in self.children(app):
                    if self.role(window) in DIALOG_ROLES and self.name(window) == title:
                        return window
            except GLib.Error:
                # The application went away or does not answer: look at the others.
                continue
        return None

    def texts(self, dialog):
        found = []
        pending = [dialog]
        visited = 0
        while pending and visited < MAX_NODES:
            ref = pending.pop(0)
            visited += 1
            try:
                kids = self.children(ref)
            except GLib.Error:
                continue
            for kid in kids:
                try:
                    if self.role(kid) in TEXT_ROLES:
                        text = self.name(kid)
                        if text:
                            found.append(text)
                        continue
                except GLib.Error:
                    continue
                pending.append(kid)
        return found


def accessibility_address():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    result = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                               GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
    return result.unpack()[0]


def connect(program):
    """The connection to the accessibility bus, or None (said on stderr under `program`'s name)."""
    try:
        address = accessibility_address()
        return Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
    except GLib.Error as error:
        print("%s: no accessibility bus: %s" % (program, error.message), file=sys.stderr)
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("title")
    parser.add_argument("--timeout-ms", type=int, default=20000)
    parser.add_argument("--skip-pid", type=int, default=0,
                        help="an application not to look into (the caller, which may be blocked)")
    options = parser.parse_args()

    connection = connect("read-dialog")
    if connection is None:
        return 2

    reader = Reader(connection)
    deadline = time.monotonic() + options.timeout_ms / 1000.0
    empty_since = None
    registry_error = None
    while True:
        try:
            dialog = reader.find_dialog(options.title, options.skip_pid)
            registry_error = None
        except GLib.Error as error:
            # The registry itself may still be starting; say so once, and only if it stays so.
            registry_error = error.message
            dialog = None
        if dialog is not None:
            texts = reader.texts(dialog)
            now = time.monotonic()
            if empty_since is None:
                empty_since = now
            if texts or now - empty_since >= EMPTY_GRACE_S:
                for text in texts:
                    print(text)
                return 0
        if time.monotonic() >= deadline:
            if registry_error:
                print("read-dialog: registry: %s" % registry_error, file=sys.stderr)
            print("read-dialog: no dialog named %r" % options.title, file=sys.stderr)
            return 1
        time.sleep(POLL_INTERVAL_S)


if __name__ == "__main__":
    sys.exit(main())
