#!/usr/bin/python3
"""A minimal FTP server (or FTP proxy) that accepts any login and records each command line.

Usage: ftp_recorder.py PORT FILE. Each connection that sends a command writes "CONNECT" and then every line it receives.
The user "refused" is refused; for a user whose name begins with "login-first", FEAT is refused until the login.
"""
import socketserver
import sys

port, path = int(sys.argv[1]), sys.argv[2]


def record(line):
    with open(path, "a", encoding="utf-8", errors="surrogateescape") as f:
        f.write(line + "\n")


class Handler(socketserver.StreamRequestHandler):
    def send(self, text):
        self.wfile.write((text + "\r\n").encode())
        self.wfile.flush()

    def handle(self):
        self.send("220 Recorder ready")
        first = True
        user = ""
        logged_in = False
        for raw in self.rfile:
            line = raw.decode("utf-8", "surrogateescape").rstrip("\r\n")
            if first:
                # Written with the first command, so that a bare port probe leaves no trace.
                record("CONNECT")
                first = False
            record(line)
            verb = line.split(" ", 1)[0].upper()
            if verb == "USER":
                user = line[5:]
                self.send("530 Not allowed" if user == "refused" else "331 Password required")
            elif verb == "PASS":
                logged_in = True
                self.send("230 Logged in")
            elif verb == "FEAT" and user.startswith("login-first") and not logged_in:
                self.send("530 Please login with USER and PASS")
            elif verb in ("SITE", "OPEN"):
                self.send("220 Connected")
            elif verb == "FEAT":
                self.send("211-Features:")
                self.send(" SIZE")
                self.send("211 End")
            elif verb == "QUIT":
                self.send("221 Bye")
                return
            else:
                self.send("200 OK")


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


Server(("127.0.0.1", port), Handler).serve_forever()
