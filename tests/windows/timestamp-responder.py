#!/usr/bin/env python3
"""A throw-away RFC 3161 time-stamp server for the signing check, on loopback only.

    timestamp-responder.py CONFIG PORT_FILE SECONDS

Each POSTed request goes through `openssl ts -reply -config CONFIG`; the port it listens on is
written to PORT_FILE once it takes requests, and it ends by itself after SECONDS so that a check
that dies cannot leave it running.
"""
import http.server
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

config, port_file, seconds = sys.argv[1], Path(sys.argv[2]), float(sys.argv[3])


class Responder(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "query").write_bytes(query)
            made = subprocess.run(
                ["openssl", "ts", "-reply", "-config", config, "-queryfile", "query",
                 "-out", "reply"],
                cwd=folder, capture_output=True, timeout=30, check=False)
            reply = Path(folder) / "reply"
            if made.returncode != 0 or not reply.exists():
                sys.stderr.write(made.stderr.decode(errors="replace"))
                self.send_error(500)
                return
            body = reply.read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):  # pylint: disable=redefined-builtin
        pass  # One line per request would drown the check's own lines.


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Responder)
threading.Timer(seconds, server.shutdown).start()
# Written whole, then renamed, so that the check never reads half a port.
Path(f"{port_file}.part").write_text(f"{server.server_address[1]}\n")
Path(f"{port_file}.part").rename(port_file)
server.serve_forever()
