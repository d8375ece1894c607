#!/usr/bin/env python3
"""A handler's side of the station's remote control (docs/remote.md).

Loads a project, runs 自动 on every programmer, asks for the status, and
runs 自动 again; prints each slot's outcome. Exit status 0 when every run
ended with #OK.

    python3 docs/remote-handler.py 127.0.0.1:5025 job.pmw [TOKEN]
"""
import json
import socket
import sys


class Station:
    def __init__(self, address, token=None):
        if address.startswith("unix:"):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.connect(address[5:])
        else:
            host, _, port = address.rpartition(":")
            self.sock = socket.create_connection((host or "127.0.0.1", int(port)))
        self.lines = self.sock.makefile("r", encoding="utf-8", newline="\n")
        if token:
            self.command("#AUTH " + token)

    def command(self, line):
        """Sends one command; returns (accepted, slot records, status, end line)."""
        self.sock.sendall((line + "\n").encode("utf-8"))
        first = self.lines.readline().rstrip("\r\n")
        if not first:
            raise ConnectionError("the station closed the connection")
        if first.startswith("#NACK"):
            return False, [], None, first
        records, status = [], None
        while True:
            reply = self.lines.readline().rstrip("\r\n")
            if reply.startswith("#SLOT "):
                records.append(json.loads(reply[6:]))
            elif reply.startswith("#STATUS "):
                status = json.loads(reply[8:])
            elif reply == "#OK" or reply.startswith("#FAIL"):
                return True, records, status, reply
            elif not reply:
                raise ConnectionError("the station closed the connection")


def report(name, result):
    accepted, records, _, end = result
    print(f"{name}: {end}")
    for r in sorted(records, key=lambda r: r["slot"]):
        outcome = "ok" if r["ok"] else f"FAILED ({r['end']}, code {r['code']})"
        print(f"  C{r['slot']} {r['operation']}: {outcome}: {r['result']}")
    return accepted and end == "#OK"


def main():
    address, project = sys.argv[1], sys.argv[2]
    station = Station(address, sys.argv[3] if len(sys.argv) > 3 else None)
    ok = report("#LOAD", station.command("#LOAD " + project))
    ok = report("#AUTO", station.command("#AUTO")) and ok
    _, _, status, _ = station.command("#STATUS")
    print("#STATUS: linked", [s["slot"] for s in status["linked"]], "busy", status["busy"],
          "project", status["project"], "chip", status["chip"])
    ok = report("#AUTO", station.command("#AUTO")) and ok
    station.command("#QUIT")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
