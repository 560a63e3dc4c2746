#!/usr/bin/python3
"""An upload-form server for the tests, on 127.0.0.1.

It takes multipart/form-data posts to /upload, stores every file part on disk (read from the
socket in pieces, never the whole body at once) and answers a page that carries the stored
file's address. What it checks and how it answers is chosen per post by the query:

  expect=a,b,c    the part names must come in this order, else the answer is 400
  answer=MODE     where the page puts the address: ownline (default), attribute, several,
                  relative, none, escape (on its own line, followed by a terminal's clipboard-write
                  sequence)
  scheme=TEXT     the scheme written in front of the addresses (default http)
  crlf=1          the page's lines end in CR LF
  charset=NAME    the page is written in this character set (default utf-8)
  declare=NAME    the Content-Type names this character set, whatever the page is written in
  status=NNN      answer with this status once the body is read
  reason=TEXT     the status line's reason phrase (escapes \\e and \\a stand for ESC and BEL)
  redirect=1      answer 303 to a result page that carries the address
  close=1         read a part of the body, then close the connection without an answer
  stall=1         read a part of the body, then stop reading (the client's send blocks)
  slow=1          read the whole body, then hold the answer back
  pad=N           N KiB of filler lines before the page's address
  bomb=N          the page gzip-compressed, behind N MiB of compressed blanks (a small answer that
                  expands without end)

Each post is written to the log file, values percent-encoded, fields separated by tabs:
  event   seq=N  what=stalled|waiting       (the post reached that point)
  request seq=N  path=...  outcome=STATUS|closed|stalled|waiting
  part    seq=N  name=...  [filename=...]  type=...  size=N  stored=PATH | value=...
"""

import argparse
import html
import http.server
import os
import socket
import sys
import threading
import time
import urllib.parse
import zlib

import serving

CHUNK = 64 * 1024
HOLD_SECONDS = 60


def quote(text):
    return urllib.parse.quote(text, safe="")


class State:
    def __init__(self, directory, log_path):
        self.directory = directory
        self.log_path = log_path
        self.lock = threading.Lock()
        self.seq = 0
        self.pages = {}

    def next_seq(self):
        with self.lock:
            self.seq += 1
            return self.seq

    def log(self, kind, **fields):
        line = kind + "".join("\t%s=%s" % (k, quote(str(v))) for k, v in fields.items()) + "\n"
        with self.lock, open(self.log_path, "a", encoding="utf-8") as out:
            out.write(line)


def parse_params(header):
    """'form-data; name="a"; filename="b"' -> ('form-data', {'name': 'a', 'filename': 'b'})"""
    params = {}
    i = header.find(";")
    value = (header if i < 0 else header[:i]).strip().lower()
    rest = "" if i < 0 else header[i + 1:]
    while rest:
        rest = rest.lstrip(" ;")
        eq = rest.find("=")
        if eq < 0:
            break
        key = rest[:eq].strip().lower()
        rest = rest[eq + 1:]
        if rest.startswith('"'):
            j, text = 1, []
            while j < len(rest) and rest[j] != '"':
                if rest[j] == "\\" and j + 1 < len(rest):
                    j += 1
                text.append(rest[j])
                j += 1
            params[key] = "".join(text)
            rest = rest[j + 1:]
        else:
            end = rest.find(";")
            params[key] = (rest if end < 0 else rest[:end]).strip()
            rest = "" if end < 0 else rest[end:]
    return value, params


class MultipartReader:
    """Splits a multipart body fed in pieces; file parts go to disk as they arrive."""

    def __init__(self, boundary, store_path):
        self.delimiter = b"\r\n--" + boundary
        self.buffer = bytearray(b"\r\n")  # the first delimiter has no line break before it
        self.store_path = store_path
        self.state = "preamble"
        self.parts = []
        self.sink = None

    def feed(self, data):
        self.buffer += data
        while self.step():
            pass

    def step(self):
        buf = self.buffer
        if self.state == "preamble":
            i = buf.find(self.delimiter)
            if i < 0 or len(buf) < i + len(self.delimiter) + 2:
                return False
            del buf[: i + len(self.delimiter)]
            return self.after_delimiter()
        if self.state == "headers":
            i = buf.find(b"\r\n\r\n")
            if i < 0:
                return False
            headers = {}
            for line in bytes(buf[:i]).decode("utf-8", "surrogateescape").split("\r\n"):
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            del buf[: i + 4]
            _, params = parse_params(headers.get("content-disposition", ""))
            part = {"name": params.get("name", ""), "type": headers.get("content-type", ""), "size": 0}
            if "filename" in params:
                part["filename"] = params["filename"]
                part["stored"] = "%s-%d" % (self.store_path, len(self.parts) + 1)
                self.sink = open(part["stored"], "wb")
            else:
                part["value"] = bytearray()
                self.sink = None
            self.parts.append(part)
            self.state = "data"
            return True
        if self.state == "data":
            i = buf.find(self.delimiter)
            if i < 0:
                keep = len(self.delimiter) - 1
                if len(buf) > keep:
                    self.write(buf[: len(buf) - keep])
                    del buf[: len(buf) - keep]
                return False
            if len(buf) < i + len(self.delimiter) + 2:
                return False
            self.write(buf[:i])
            if self.sink:
                self.sink.close()
                self.sink = None
            del buf[: i + len(self.delimiter)]
            return self.after_delimiter()
        return False

    def after_delimiter(self):
        tail = bytes(self.buffer[:2])
        del self.buffer[:2]
        self.state = "end" if tail == b"--" else "headers"
        return self.state != "end"

    def write(self, data):
        part = self.parts[-1]
        part["size"] += len(data)
        if self.sink:
            self.sink.write(data)
        else:
            part["value"] += data


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FormServer/1"

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        page = self.server.state.pages.get(path)
        if page is None:
            self.answer(404, "<html><body>not found</body></html>\n")
        else:
            self.answer(200, page)

    def do_POST(self):
        state = self.server.state
        seq = state.next_seq()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        length = int(self.headers.get("Content-Length", "-1"))
        ctype, params = parse_params(self.headers.get("Content-Type", ""))
        if length < 0 or ctype != "multipart/form-data" or "boundary" not in params:
            state.log("request", seq=seq, path=self.path, outcome=400)
            self.answer(400, "<html><body>not a multipart post with a length</body></html>\n", close=True)
            return

        reader = MultipartReader(params["boundary"].encode("utf-8"), os.path.join(state.directory, str(seq)))
        stop_after = CHUNK * 2 if ("close" in query or "stall" in query) else None
        received = 0
        while received < length:
            if stop_after is not None and received >= stop_after:
                break
            data = self.rfile.read1(min(CHUNK, length - received))
            if not data:
                break
            received += len(data)
            reader.feed(data)

        if "close" in query:
            state.log("request", seq=seq, path=self.path, outcome="closed")
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "stall" in query:
            state.log("event", seq=seq, what="stalled")
            state.log("request", seq=seq, path=self.path, outcome="stalled")
            self.hold(drain=False)
            return
        if received < length:
            state.log("request", seq=seq, path=self.path, outcome="short")
            return

        names = [p["name"] for p in reader.parts]
        status = int(query.get("status", "200"))
        if "expect" in query and names != query["expect"].split(","):
            status = 400
        if "slow" in query:
            state.log("event", seq=seq, what="waiting")
            state.log("request", seq=seq, path=self.path, outcome="waiting")
            self.log_parts(seq, reader.parts)
            self.hold(drain=True)
            return
        state.log("request", seq=seq, path=self.path, outcome=status)
        self.log_parts(seq, reader.parts)

        if status != 200:
            reason = query.get("reason")
            if reason is not None:
                reason = reason.replace("\\e", "\x1b").replace("\\a", "\x07")
            self.answer(status, "<html><body>error %d; parts %s</body></html>\n" % (status, html.escape(",".join(names))),
                        reason=reason)
            return
        files = [p for p in reader.parts if "filename" in p]
        page = self.page(query, files[0]["filename"] if files else "")
        if "redirect" in query:
            where = "/result/%d" % seq
            state.pages[where] = page
            self.send_response(303)
            self.send_header("Location", where)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "bomb" in query:
            self.answer_bomb(int(query["bomb"]), page)
            return
        self.answer(200, page, charset=query.get("charset", "utf-8"), declare=query.get("declare"))

    def answer_bomb(self, mebibytes, page):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        gzip = zlib.compressobj(9, zlib.DEFLATED, 31)
        blanks = b" " * (1024 * 1024)
        try:
            for _ in range(mebibytes):
                self.wfile.write(gzip.compress(blanks))
            self.wfile.write(gzip.compress(page.encode("utf-8")) + gzip.flush())
        except OSError:
            pass  # the client gave up

    def page(self, query, filename):
        scheme = query.get("scheme", "http")
        base = "%s://127.0.0.1:%d" % (scheme, self.server.server_address[1])
        name = quote(filename)
        url = base + "/files/" + name
        mode = query.get("answer", "ownline")
        if mode == "ownline":
            text = "<html>\n<body>\n<p>Your file has been stored:</p>\n%s\n</body>\n</html>\n" % url
        elif mode == "attribute":
            text = '<html><body>\n<p>Stored: <a href="%s">%s</a></p>\n</body></html>\n' % (url, html.escape(filename))
        elif mode == "several":
            text = ('<html><body>\n<a href="%s/view/%s">view</a>\n<a href="%s">direct</a>\n'
                    '<img src="%s/thumb/%s">\n</body></html>\n') % (base, name, url, base, name)
        elif mode == "escape":
            text = "<html>\n<body>\n%s\x1b]52;c;aGk=\x07\n</body>\n</html>\n" % url
        elif mode == "relative":
            text = '<html><body><a href="/files/%s">%s</a></body></html>\n' % (name, html.escape(filename))
        else:
            text = "<html><body><p>Upload failed: quota exceeded</p></body></html>\n"
        if "pad" in query:
            text = ("x" * 1023 + "\n") * int(query["pad"]) + text
        if "crlf" in query:
            text = text.replace("\n", "\r\n")
        return text

    def log_parts(self, seq, parts):
        for p in parts:
            fields = {"seq": seq, "name": p["name"]}
            if "filename" in p:
                fields.update(filename=p["filename"], type=p["type"], size=p["size"], stored=p["stored"])
            else:
                fields.update(type=p["type"], size=p["size"],
                              value=bytes(p["value"]).decode("utf-8", "surrogateescape"))
            self.server.state.log("part", **fields)

    def hold(self, drain):
        # Until the client goes away (noticed only once the body has been read: drain) or the
        # test stops the server.
        self.close_connection = True
        if not drain:
            threading.Event().wait(HOLD_SECONDS)
            return
        deadline = time.monotonic() + HOLD_SECONDS
        self.connection.settimeout(0.2)
        while time.monotonic() < deadline:
            try:
                if self.connection.recv(CHUNK) == b"":
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def answer(self, status, page, close=False, charset="utf-8", reason=None, declare=None):
        body = page.encode(charset, "xmlcharrefreplace")
        self.send_response(status, reason)
        self.send_header("Content-Type", "text/html; charset=" + (declare or charset))
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="where posted files are stored")
    parser.add_argument("--log", required=True, help="the log of posts")
    parser.add_argument("--port-file", required=True, help="receives the port once the server listens")
    parser.add_argument("--cert", help="serve HTTPS with this certificate chain (PEM)")
    parser.add_argument("--key", help="the certificate's private key (PEM)")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.state = State(args.dir, args.log)
    if args.cert:
        serving.use_tls(server, args.cert, args.key)
    serving.announce_port(server.server_address[1], args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
