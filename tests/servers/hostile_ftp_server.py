#!/usr/bin/python3
"""A hostile FTP server for the tests, on 127.0.0.1: it misbehaves in one way, chosen by --mode.

Usage: hostile_ftp_server.py --mode MODE --port-file FILE --events FILE

Modes:
  endless-greeting   a greeting of "220-" continuation lines that never ends
  endless-120        "120" preliminary replies, one every 20 ms, forever
  silent             accepts the connection and says nothing
  silent-after-auth  greets, then says nothing after the first command (AUTH)
  silent-handshake   greets, answers AUTH TLS with 234, then says nothing (the TLS handshake hangs)
  full-backlog       never accepts: the listen queue is full, so a connect hangs
  escapes            greets and refuses USER with a reply full of terminal escape sequences

The events file gets one line per step reached ("accepted", "command AUTH TLS", ...).
"""
import argparse
import socket
import threading
import time

import serving

parser = argparse.ArgumentParser()
parser.add_argument("--mode", required=True)
parser.add_argument("--port-file", required=True)
parser.add_argument("--events", required=True)
args = parser.parse_args()
lock = threading.Lock()


def event(text):
    with lock, open(args.events, "a", encoding="utf-8") as out:
        out.write(text + "\n")


def read_line(conn):
    data = b""
    while not data.endswith(b"\n"):
        chunk = conn.recv(1)
        if not chunk:
            return None
        data += chunk
    return data.decode("utf-8", "replace").rstrip("\r\n")


def forever(conn, line, pause):
    while True:
        conn.sendall(line)
        if pause:
            time.sleep(pause)


def serve(conn):
    try:
        event("accepted")
        mode = args.mode
        if mode == "endless-greeting":
            forever(conn, b"220-" + b"x" * 1000 + b"\r\n", 0)
        if mode == "endless-line":
            forever(conn, b"220 " + b"x" * 1000, 0)
        if mode == "endless-120":
            forever(conn, b"120 Service ready in a moment.\r\n", 0.02)
        if mode == "silent":
            while conn.recv(4096):
                pass
            return
        conn.sendall(b"220 Hostile server ready.\r\n")
        while True:
            line = read_line(conn)
            if line is None:
                return
            event("command " + line)
            verb = line.split(" ")[0].upper()
            if mode == "silent-after-auth":
                continue
            if mode == "silent-handshake" and verb == "AUTH":
                conn.sendall(b"234 Proceed.\r\n")
                while conn.recv(4096):
                    pass
                return
            if mode == "escapes" and verb == "USER":
                conn.sendall(b"530 Login \x1b[2J\x1b]52;c;aGk=\x07refused\x1b[31m.\r\n")
                continue
            conn.sendall(b"502 Not here.\r\n")
    except OSError:
        pass
    finally:
        conn.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
if args.mode == "full-backlog":
    listener.listen(0)
    port = listener.getsockname()[1]
    # Fill the queue: later connection attempts get no answer to their SYN.
    fillers = []
    for _ in range(4):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        fillers.append(s)
    time.sleep(0.2)
else:
    listener.listen(16)
    port = listener.getsockname()[1]
serving.announce_port(port, args.port_file)
if args.mode == "full-backlog":
    while True:
        time.sleep(3600)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
