#!/usr/bin/env python3
"""Peers of the WiC64 tests, inside a private network namespace.

Brings the loopback interface up, starts an HTTP server on 127.0.0.1:8064
(with --tls an HTTPS one on 8443) and a TCP echo server on 6400 (in a
namespace of its own every port is free), then runs the command after "--".
"--bind SRC DST" bind-mounts SRC onto DST first (in a mount namespace).
Every request the web servers see is printed as "SERVER <method> <path>".
The exit status is the command's.

  /t.prg      200, 1000 bytes (byte i is i * 7 mod 256)
  /hello      200, "hello"
  /missing    404
  /p201?m=X&want=Y
              201, preference body whose return text is "yes" when X is Y
              followed by the token given with --token, else "no"
  /post       POST: 200, "data=" and the multipart field "data"
  /slow       200 after 20 seconds
"""
import email.parser
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

TOKEN = ""


def body_1000():
    return bytes((i * 7) & 0xFF for i in range(1000))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def answer(self, code, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        print("SERVER GET " + self.path, flush=True)
        url = urllib.parse.urlparse(self.path)
        if url.path == "/t.prg":
            self.answer(200, body_1000())
        elif url.path == "/hello":
            self.answer(200, b"hello")
        elif url.path == "/p201":
            q = urllib.parse.parse_qs(url.query)
            good = q.get("m", [""])[0] == q.get("want", [""])[0] + TOKEN
            ret = b"yes" if good else b"no"
            self.answer(201, b"\x00sectokenname\x01okra_session\x01" + ret)
        elif url.path == "/slow":
            time.sleep(20)
            self.answer(200, b"late")
        else:
            self.answer(404, b"")

    def do_POST(self):
        print("SERVER POST " + self.path, flush=True)
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        head = ("Content-Type: " + self.headers.get("Content-Type", "") + "\r\n\r\n").encode()
        msg = email.parser.BytesParser().parsebytes(head + raw)
        data = b""
        if msg.is_multipart():
            for part in msg.get_payload():
                if part.get_param("name", header="content-disposition") == "data":
                    data = part.get_payload(decode=True)
        self.answer(200, b"data=" + data)


def echo_server(sock):
    def serve(conn):
        with conn:
            while True:
                data = conn.recv(4096)
                if not data:
                    return
                conn.sendall(data)

    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def start_http(port, tls_files):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    if tls_files:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(*tls_files)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    global TOKEN
    args = sys.argv[1:]
    tls = None
    while args and args[0] != "--":
        if args[0] == "--token":
            TOKEN = args[1]
            args = args[2:]
        elif args[0] == "--tls":
            tls = (args[1], args[2])
            args = args[3:]
        elif args[0] == "--bind":
            # Inside a mount namespace of its own (unshare -m).
            subprocess.run(["mount", "--bind", args[1], args[2]], check=True)
            args = args[3:]
        else:
            sys.exit("unknown argument " + args[0])
    command = args[1:]
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    start_http(8064, None)
    if tls:
        start_http(8443, tls)
    tcp = socket.socket()
    tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tcp.bind(("127.0.0.1", 6400))
    tcp.listen(4)
    threading.Thread(target=echo_server, args=(tcp,), daemon=True).start()
    sys.stdout.flush()
    result = subprocess.run(command)
    sys.stdout.flush()
    os._exit(result.returncode)


if __name__ == "__main__":
    main()
