#!/usr/bin/python3
"""An HTTPS update server for the tests, on 127.0.0.1.

  GET /index.php/...        answers the bytes of DIR/answer.txt (the test writes it before each check)
  GET /files/NAME?mode=M    answers DIR/files/NAME; the mode chooses how:
      (none)    with its Content-Length
      nolength  without a Content-Length, the end of the body marked by closing the connection
      short     declares more bytes than it sends, then closes the connection
      drop      declares the whole size, sends half of it and cuts the connection
      stall     declares the whole size, sends half of it and then holds the connection open
      http      redirects to the same file over plain http://
  anything else             404

Each request is written to the log file, values percent-encoded, fields separated by tabs:
  request  path=...              (path and query as received)
  event    what=stalled|dropped  (a download reached that point)
"""

import argparse
import http.server
import os
import socket
import sys
import threading
import time
import urllib.parse

import serving

HOLD_SECONDS = 60


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def log(self, kind, **fields):
        line = kind + "".join("\t%s=%s" % (k, urllib.parse.quote(str(v), safe="")) for k, v in fields.items()) + "\n"
        with self.server.lock, open(self.server.log_path, "a", encoding="utf-8") as out:
            out.write(line)

    def send_body(self, body, content_type="text/plain", length=None):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        if length is not None:
            self.send_header("Content-Length", str(length))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        self.log("request", path=self.path)
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/index.php/"):
            with open(os.path.join(self.server.directory, "answer.txt"), "rb") as f:
                body = f.read()
            self.send_body(body, length=len(body))
            return
        if url.path.startswith("/files/"):
            name = urllib.parse.unquote(url.path[len("/files/"):])
            path = os.path.join(self.server.directory, "files", os.path.basename(name))
            if not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body = f.read()
            mode = urllib.parse.parse_qs(url.query).get("mode", [""])[0]
            if mode == "":
                self.send_body(body, "application/octet-stream", len(body))
            elif mode == "nolength":
                self.close_connection = True
                self.send_body(body, "application/octet-stream")
            elif mode == "short":
                self.close_connection = True
                self.send_body(body, "application/octet-stream", len(body) + 1000)
            elif mode in ("drop", "stall"):
                self.close_connection = True
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                if mode == "drop":
                    self.log("event", what="dropped")
                    self.connection.shutdown(socket.SHUT_RDWR)
                else:
                    self.log("event", what="stalled")
                    time.sleep(HOLD_SECONDS)
            elif mode == "http":
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d%s" % (self.server.server_address[1], url.path))
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.send_error(400)
            return
        self.send_error(404)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="holds answer.txt and files/")
    parser.add_argument("--log", required=True, help="the log of requests")
    parser.add_argument("--port-file", required=True, help="receives the port once the server listens")
    parser.add_argument("--cert", required=True, help="the certificate chain (PEM)")
    parser.add_argument("--key", required=True, help="the certificate's private key (PEM)")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.directory = args.dir
    server.log_path = args.log
    server.lock = threading.Lock()
    serving.use_tls(server, args.cert, args.key)
    serving.announce_port(server.server_address[1], args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
