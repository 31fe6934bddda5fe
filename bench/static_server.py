#!/usr/bin/env python3
"""A static HTTPS file server for the benchmarks: serves one directory on a loopback port, HTTP/1.1
with Content-Length, written in 1 MiB pieces so the server is not what limits a client.
Usage: static_server.py DIR CERT KEY PORT_FILE [REPORT_FILE]  (writes the chosen port to PORT_FILE
when listening; with REPORT_FILE, a GET of /report?QUERY appends "<CLOCK_MONOTONIC ns> QUERY" to it)
"""

import http.server
import os
import socket
import ssl
import sys
import threading
import time

report_lock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    report_file = None

    def setup(self):
        super().setup()
        # Headers and body go out as separate writes: without this each response waits for the
        # client's delayed acknowledgement.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_GET(self):
        if self.report_file and self.path.startswith("/report?"):
            with report_lock, open(self.report_file, "a") as f:
                f.write(f"{time.monotonic_ns()} {self.path.split('?', 1)[1]}\n")
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            return
        super().do_GET()

    def copyfile(self, source, outputfile):
        while True:
            piece = source.read(1024 * 1024)
            if not piece:
                break
            outputfile.write(piece)

    def log_message(self, *args):
        pass


def main():
    directory, cert, key, port_file = sys.argv[1:5]
    Handler.report_file = sys.argv[5] if len(sys.argv) > 5 else None
    handler = lambda *args, **kwargs: Handler(*args, directory=directory, **kwargs)  # noqa: E731
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
