#!/usr/bin/env python3
"""A static HTTPS file server for the download benchmark: serves one directory on a loopback port,
HTTP/1.1 with Content-Length, written in 1 MiB pieces so the server is not what limits a client.
Usage: static_server.py DIR CERT KEY PORT_FILE  (writes the chosen port to PORT_FILE when listening)
"""

import http.server
import os
import ssl
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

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
