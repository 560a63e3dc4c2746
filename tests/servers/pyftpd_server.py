#!/usr/bin/python3
"""pyftpdlib server for the FTP tests, with scripted faults.

Usage: pyftpd_server.py --port N --root DIR --commands FILE [--fault NAME]... [--drop-after BYTES]
                        [--slow-command CMD --slow-seconds S] [--masquerade ADDRESS]
The login comes from COBALTERN_FTP_USER / COBALTERN_FTP_PASSWORD (kept off the command line).
Every command received is appended to the commands file, one per line (PASS as sent).
Faults: no-size, no-rest, no-epsv, no-eprt, refuse-mkd, refuse-rename, drop-stor (cut the control and data
connections after --drop-after bytes of the first STOR/APPE), drop-stor-always, drop-list (cut the control
connection when the second directory listing is asked for), connections-per-ip-N (refuse more than N
connections of one address), drop-later-cwd (cut every login but the first at its first CWD), hang-third-cwd
(never answer the CWD of the third login), refuse-type-a (refuse TYPE A).
"""
import argparse
import os
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--root", required=True)
parser.add_argument("--commands", required=True)
parser.add_argument("--fault", action="append", default=[])
parser.add_argument("--drop-after", type=int, default=65536)
parser.add_argument("--slow-command", default="")
parser.add_argument("--slow-seconds", type=float, default=0.0)
parser.add_argument("--masquerade", default="")
args = parser.parse_args()
faults = set(args.fault)
state = {"dropped": False, "lists": 0, "logins": 0}


def record(line):
    with open(args.commands, "a", encoding="utf-8", errors="surrogateescape") as f:
        f.write(line + "\n")


class FaultyDTP(DTPHandler):
    def handle_read(self):
        super().handle_read()
        drop = "drop-stor-always" in faults or ("drop-stor" in faults and not state["dropped"])
        if drop and self.tot_bytes_received >= args.drop_after:
            state["dropped"] = True
            record("*DROPPED")
            self.cmd_channel.close()
            self.close()

    handle_read_event = handle_read  # the base class binds its own handle_read here


class Handler(FTPHandler):
    dtp_handler = FaultyDTP

    login_number = 0

    def on_login(self, username):
        state["logins"] += 1
        self.login_number = state["logins"]

    def pre_process_command(self, line, cmd, arg):
        record(line)
        if cmd == "CWD" and "drop-later-cwd" in faults and self.login_number > 1:
            record("*DROPPED")
            self.close()
            return
        if cmd == "CWD" and "hang-third-cwd" in faults and self.login_number == 3:
            return
        if "drop-list" in faults and cmd in ("LIST", "MLSD", "NLST"):
            state["lists"] += 1
            if state["lists"] == 2:
                record("*DROPPED")
                self.close()
                return
        if args.slow_command and cmd == args.slow_command:
            time.sleep(args.slow_seconds)
        return super().pre_process_command(line, cmd, arg)

    def _refuse(self, *_):
        self.respond("502 Command not implemented.")

    def _deny(self, *_):
        self.respond("550 Permission denied.")


if "no-size" in faults:
    Handler.ftp_SIZE = Handler._refuse
if "no-rest" in faults:
    Handler.ftp_REST = Handler._refuse
if "no-epsv" in faults:
    Handler.ftp_EPSV = Handler._refuse
if "no-eprt" in faults:
    Handler.ftp_EPRT = Handler._refuse
if "refuse-mkd" in faults:
    Handler.ftp_MKD = Handler._deny
if "refuse-rename" in faults:
    Handler.ftp_RNTO = Handler._deny
if "refuse-type-a" in faults:
    _type = Handler.ftp_TYPE

    def _type_binary_only(self, line):
        if line.strip().upper().startswith("A"):
            self.respond("504 Only binary here.")
        else:
            _type(self, line)

    Handler.ftp_TYPE = _type_binary_only

authorizer = DummyAuthorizer()
authorizer.add_user(os.environ["COBALTERN_FTP_USER"], os.environ["COBALTERN_FTP_PASSWORD"], args.root, perm="elradfmwMT")
Handler.authorizer = authorizer
Handler.permit_foreign_addresses = False
Handler.auth_failed_timeout = 0.1  # answer a wrong password at once
if args.masquerade:
    Handler.masquerade_address = args.masquerade
server = FTPServer(("127.0.0.1", args.port), Handler)
for fault in faults:
    if fault.startswith("connections-per-ip-"):
        server.max_cons_per_ip = int(fault[len("connections-per-ip-"):])
server.serve_forever()
