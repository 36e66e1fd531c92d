#!/usr/bin/python3
"""A hostile gateway for tests and benchmarks: a TCP proxy in front of a real
one (the simulator's Modbus TCP or RTU-over-TCP side) that sends a flood of
junk ahead of each answer.

Prints "listening PORT" once it listens on 127.0.0.1, then "connection N" for
each connection it takes. For each request it sends --junk bytes of seeded
random noise (behind an MBAP header whose protocol field is wrong with
--bad-header) and then passes the request on, so that the real answer, if the
client is still there, comes after the junk. With --first N only the first N
requests of the whole run get junk; later ones are passed on untouched.
It ends when its standard input closes, as it does when the test that runs it
is gone, however it ended.
"""

import argparse
import os
import random
import socket
import sys
import threading


def relay(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Gateway:
    def __init__(self, args):
        self.args = args
        self.junk = random.Random(28).randbytes(args.junk)
        if args.bad_header:
            # Transaction 1, protocol 0x1234 (not 0), length 6.
            self.junk = bytes.fromhex("0001 1234 0006") + self.junk
        self.lock = threading.Lock()
        self.requests = 0
        self.connections = 0

    def junk_due(self):
        with self.lock:
            self.requests += 1
            return self.args.first == 0 or self.requests <= self.args.first

    def serve(self, client):
        host, port = self.args.upstream.rsplit(":", 1)
        try:
            upstream = socket.create_connection((host, int(port)))
        except OSError:
            client.close()
            return
        for s in (client, upstream):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=relay, args=(upstream, client), daemon=True).start()
        try:
            while True:
                request = client.recv(65536)
                if not request:
                    break
                if self.junk and self.junk_due():
                    client.sendall(self.junk)
                upstream.sendall(request)
        except OSError:
            pass
        finally:
            for s in (client, upstream):
                try:
                    s.close()
                except OSError:
                    pass

    def run(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", self.args.port))
        listener.listen(16)
        print("listening", listener.getsockname()[1], flush=True)
        while True:
            client, _ = listener.accept()
            self.connections += 1
            print("connection", self.connections, flush=True)
            threading.Thread(target=self.serve, args=(client,), daemon=True).start()


def exit_with_parent():
    sys.stdin.buffer.read()
    os._exit(0)


def main():
    threading.Thread(target=exit_with_parent, daemon=True).start()
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--upstream", required=True, help="HOST:PORT of the real gateway")
    parser.add_argument("--junk", type=int, required=True, help="bytes of junk per answer")
    parser.add_argument("--bad-header", action="store_true", help="junk behind a bad MBAP header")
    parser.add_argument("--first", type=int, default=0, help="junk for the first N requests only")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any)")
    Gateway(parser.parse_args()).run()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
