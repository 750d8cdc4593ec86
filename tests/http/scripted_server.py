#!/usr/bin/env python3
"""A scripted HTTP server for tests: it answers each request with the next
answer of its script and records every request's bytes as received.

Run:    scripted_server.py --script CASE.json --record DIR [--port-file F]
        prints "PORT <n>" on its first output line once it listens.
Import: with ScriptedServer(answers, record_dir) as server: ... server.port

A script is a JSON object {"answers": [ANSWER, ...]} (or just the list).
Answers are used in the order the requests arrive, over all connections.
An ANSWER is an object:
  "raw":   text sent as is, each character one byte (latin-1), so "\r\n"
           and any header or framing, broken or not, are spelled out
  "file":  the path of a file whose bytes are appended after "raw"
  "fill":  a number of body bytes appended after those: byte i is i % 256
  "after": what happens to the connection once the answer is sent:
           "keep" (default: read the next request), "close" (orderly
           close), "reset" (abortive close, the peer sees a reset)
  "read":  false to answer without waiting for a request (default true)
  "pause": seconds to wait before sending (default 0); with "read": false
           it parts one answer into pieces that arrive with a pause between

The record directory gets, per request, "<seq>.bin" with its raw bytes and
a line "<seq> <connection>" in "requests.log"; seq and connection count
from 1. A request without a scripted answer gets "599 Unscripted".
"""

import argparse
import json
import os
import socket
import struct
import sys
import threading
import time

UNSCRIPTED = {"raw": "HTTP/1.1 599 Unscripted\r\nContent-Length: 0\r\n\r\n", "after": "close"}
_PATTERN = bytes(range(256))


def answer_bytes(answer):
    data = answer.get("raw", "").encode("latin-1")
    if answer.get("file"):
        with open(answer["file"], "rb") as f:
            data += f.read()
    fill = int(answer.get("fill", 0))
    if fill:
        whole, rest = divmod(fill, len(_PATTERN))
        data += _PATTERN * whole + _PATTERN[:rest]
    return data


class ScriptedServer:
    def __init__(self, answers, record_dir, host="127.0.0.1", port=0):
        self._answers = list(answers)
        self._record_dir = record_dir
        self._lock = threading.Lock()
        self._seq = 0
        self._connections = 0
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((host, port))
        self._listener.listen(16)
        self.port = self._listener.getsockname()[1]
        os.makedirs(record_dir, exist_ok=True)
        self._thread = threading.Thread(target=self._accept_loop, daemon=True)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self._thread.start()

    def stop(self):
        try:
            self._listener.close()
        except OSError:
            pass

    def serve_forever(self):
        self._accept_loop()

    def _accept_loop(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                self._connections += 1
                number = self._connections
            threading.Thread(target=self._serve, args=(conn, number), daemon=True).start()

    def _next_answer(self):
        with self._lock:
            return self._answers.pop(0) if self._answers else UNSCRIPTED

    def _record(self, request, connection):
        with self._lock:
            self._seq += 1
            seq = self._seq
            with open(os.path.join(self._record_dir, "%d.bin" % seq), "wb") as f:
                f.write(request)
            with open(os.path.join(self._record_dir, "requests.log"), "a") as f:
                f.write("%d %d\n" % (seq, connection))

    def _serve(self, conn, number):
        pending = b""
        try:
            while True:
                with self._lock:
                    answer = self._answers[0] if self._answers else UNSCRIPTED
                if answer.get("read", True):
                    while b"\r\n\r\n" not in pending:
                        data = conn.recv(65536)
                        if not data:
                            return
                        pending += data
                    end = pending.index(b"\r\n\r\n") + 4
                    request, pending = pending[:end], pending[end:]
                    self._record(request, number)
                answer = self._next_answer()
                time.sleep(float(answer.get("pause", 0)))
                conn.sendall(answer_bytes(answer))
                after = answer.get("after", "keep")
                if after == "reset":
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    return
                if after == "close":
                    conn.shutdown(socket.SHUT_WR)
                    # Let the peer read everything before the socket goes.
                    while conn.recv(65536):
                        pass
                    return
        except OSError:
            return
        finally:
            conn.close()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--script", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    args = parser.parse_args(argv)
    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    answers = script["answers"] if isinstance(script, dict) else script
    server = ScriptedServer(answers, args.record, port=args.port)
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d\n" % server.port)
        os.replace(args.port_file + ".tmp", args.port_file)
    sys.stdout.write("PORT %d\n" % server.port)
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
