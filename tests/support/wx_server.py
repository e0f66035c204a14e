#!/usr/bin/env python3
"""A stand-in for the WXWork server API over HTTPS on loopback.

The first path segment picks the behaviour, so one server serves every case:
https://127.0.0.1:PORT/<mode>/cgi-bin/gettoken?... . Every request is
appended to requests.jsonl in the server's directory before it is answered;
a segment <mode>@<tenant> logs to requests-<tenant>.jsonl instead, so that
tests sharing one server each see only their own requests (redirects keep
the tenant).

    wx_server.py DIR [BIND]   makes DIR/ca.pem, DIR/server.pem, DIR/server.key,
                              listens on BIND (default 127.0.0.1) on a free
                              port and writes the port to DIR/port
"""
import base64
import http.server
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

import stand_in_common  # noqa: E402

TOKEN = "TOKEN-f00dfeed"
OK_TOKEN = {"errcode": 0, "errmsg": "ok", "access_token": TOKEN, "expires_in": 7200}
OK_SEND = {"errcode": 0, "errmsg": "ok", "invaliduser": "", "invalidparty": "", "invalidtag": ""}


def make_certs(directory, bind):
    def run(*args):
        stand_in_common.openssl(directory, *args)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=collector test CA",
        "-keyout", "ca.key", "-out", "ca.pem",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(directory, "san.ext"), "w") as f:
        extra = ",IP:%s" % bind if bind not in ("127.0.0.1", "0.0.0.0") else ""
        f.write("subjectAltName=DNS:localhost,DNS:127.0.0.1,IP:127.0.0.1%s\n" % extra)
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-days", "2", "-extfile", "san.ext", "-out", "server.pem")
    # The CA in DER form, for importing into a Windows certificate store.
    run("x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    lock = threading.Lock()
    log_path = None
    plain_port = 0
    seen = {}  # per tenant: the paths a fragment-only redirect has answered
    tokens = {}  # per tenant: how many tokens "expiring" has handed out, and those used

    def log_message(self, *args):
        pass

    def setup(self):
        # Headers and body go out in two writes; without this, Nagle's
        # algorithm and the client's delayed ACK add 40 ms to every reply.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            self.request.do_handshake()
        except (OSError, ssl.SSLError):
            pass  # the request's read then fails, and the connection ends
        super().setup()

    def record(self, body, tenant=""):
        entry = {
            "method": self.command,
            # As the request named it, without the tenant.
            "path": self.path.replace("@" + tenant, "", 1) if tenant else self.path,
            "content_type": self.headers.get("Content-Type", ""),
            "body_b64": base64.b64encode(body).decode(),
            # The client's end of the connection: requests that share one
            # share this.
            "conn": "%s:%d" % self.client_address[:2],
        }
        path = Handler.log_path if not tenant else os.path.join(os.path.dirname(Handler.log_path),
                                                               "requests-%s.jsonl" % tenant)
        with Handler.lock, open(path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def answer(self, status, body, headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass  # a client that stopped reading a reply too large for it

    def stream(self, length):
        """A body of LENGTH bytes, or an endless chunked one."""
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        if length is None:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        block = b"[" * 65536
        try:
            sent = 0
            while length is None or sent < length:
                if length is None:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block))
                else:
                    self.wfile.write(block[:length - sent])
                sent += len(block)
        except OSError:
            pass  # the client gave up, as it should
        self.close_connection = True

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        parts = self.path.split("/", 2)
        mode = parts[1] if len(parts) > 1 else ""
        mode, _, tenant = mode.partition("@")
        at = "@" + tenant if tenant else ""
        self.record(body, tenant)
        rest = "/" + parts[2] if len(parts) > 2 else "/"
        is_token = rest.startswith("/cgi-bin/gettoken")
        if mode == "hang":
            time.sleep(120)
            return
        if mode == "nonjson" or (mode == "sendnonjson" and not is_token):
            return self.answer(200, "<html>not json</html>")
        if mode == "ctrlerr" and not is_token:
            return self.answer(200, {"errcode": 81013, "errmsg": "\x1b]0;owned\x07\x1b[2J\x00\r!"})
        if mode == "gateway":
            return self.answer(504, "<html><body><h1>504 Gateway Time-out</h1></body></html>")
        if mode == "tokenerr" and is_token:
            return self.answer(200, {"errcode": 40013, "errmsg": "invalid corpid"})
        # The service's call limit for the company, on either request.
        if mode == "freq" or (mode == "sendfreq" and not is_token):
            return self.answer(200, {"errcode": 45009, "errmsg": "api freq out of limit"})
        if mode == "senderr" and not is_token:
            return self.answer(200, {"errcode": 81013, "errmsg": "user & party & tag all invalid"})
        if mode == "expiring":
            # Each token is good for one message, then expired (42001).
            issued, used = Handler.tokens.setdefault(tenant, [0, set()])
            if is_token:
                Handler.tokens[tenant][0] = issued + 1
                return self.answer(200, {**OK_TOKEN, "access_token": "TOKEN-%d" % (issued + 1)})
            token = self.path.partition("access_token=")[2]
            if token in used:
                return self.answer(200, {"errcode": 42001, "errmsg": "access_token expired"})
            used.add(token)
            return self.answer(200, OK_SEND)
        if mode == "badtoken" and not is_token:
            return self.answer(200, {"errcode": 40014, "errmsg": "invalid access_token"})
        if mode == "emptytoken" and is_token:
            return self.answer(200, {"errcode": 0, "errmsg": "ok", "access_token": ""})
        if mode == "oddfield":
            # Fields the system does not rely on, of unexpected types.
            return self.answer(200, {"errcode": 0, "access_token": TOKEN, "expires_in": "7200"} if is_token
                               else {"errcode": 0, "errmsg": "ok", "invaliduser": 5})
        if mode == "badcode" and is_token:
            return self.answer(200, {"errcode": "0", "access_token": TOKEN})
        if mode == "status500":
            return self.answer(500, OK_TOKEN if is_token else OK_SEND)
        if mode == "redirect":
            return self.answer(302 if is_token else 307, "", [("Location", "/ok" + at + rest)])
        if mode == "fragredirect":
            # A reference that is only a fragment: the same path and query
            # again, which the second time is answered.
            seen = Handler.seen.setdefault(tenant, set())
            if self.path not in seen:
                seen.add(self.path)
                return self.answer(302 if is_token else 307, "", [("Location", "#frag")])
            return self.answer(200, OK_TOKEN if is_token else OK_SEND)
        if mode == "redirectloop":
            return self.answer(302, "", [("Location", self.path)])
        if mode == "big":
            return self.answer(200, b"x" * (5 * 1024 * 1024))
        if mode == "slowredirect":
            # Each hop answers just inside a 2 s limit, and there are ten.
            time.sleep(1.5)
            return self.answer(302, "", [("Location", self.path)])
        if mode == "tohttp":
            target = "http://127.0.0.1:%d/plain%s" % (Handler.plain_port, rest)
            return self.answer(302 if is_token else 307, "", [("Location", target)])
        if mode == "huge":
            return self.stream(1 << 30)
        if mode == "chunked":
            return self.stream(None)
        return self.answer(200, OK_TOKEN if is_token else OK_SEND)

    do_GET = handle_any
    do_POST = handle_any


class PlainRecorder(http.server.BaseHTTPRequestHandler):
    """Plain HTTP: anything that arrives here went out unencrypted."""
    protocol_version = "HTTP/1.1"
    log_path = None

    def log_message(self, *args):
        pass

    def handle_any(self):
        with Handler.lock, open(PlainRecorder.log_path, "a") as f:
            f.write("%s %s\n" % (self.command, self.path))
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")

    do_GET = handle_any
    do_POST = handle_any


class ProxyRecorder(socketserver.StreamRequestHandler):
    """A proxy that only notes what it was asked for (each request line, and
    "AUTH <credentials>" when a Proxy-Authorization came with it) and never
    forwards: without credentials it asks for them (407), with them it
    refuses (502)."""
    log_path = None

    def handle(self):
        while True:
            line = self.rfile.readline(4096).decode("latin-1").rstrip("\r\n")
            if not line:
                return
            auth = ""
            while True:
                header = self.rfile.readline(4096).decode("latin-1").rstrip("\r\n")
                if not header:
                    break
                name, _, value = header.partition(":")
                if name.strip().lower() == "proxy-authorization":
                    auth = value.strip()
            with Handler.lock, open(ProxyRecorder.log_path, "a") as f:
                f.write(line + "\n" + ("AUTH %s\n" % auth if auth else ""))
            if auth:
                self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: Basic realm=\"collector\"\r\nContent-Length: 0\r\n\r\n")
            self.wfile.flush()


def main():
    directory = sys.argv[1]
    bind = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
    make_certs(directory, bind)
    Handler.log_path = os.path.join(directory, "requests.jsonl")
    open(Handler.log_path, "w").close()
    # A fleet's runs connect all at once: a long queue of connections, and
    # each handshake in its connection's thread rather than in accept's.
    http.server.ThreadingHTTPServer.request_queue_size = 1024
    server = http.server.ThreadingHTTPServer((bind, 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, "server.pem"), os.path.join(directory, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    ProxyRecorder.log_path = os.path.join(directory, "proxy.log")
    open(ProxyRecorder.log_path, "w").close()
    proxy = socketserver.ThreadingTCPServer(("127.0.0.1", 0), ProxyRecorder)
    proxy.daemon_threads = True
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    with open(os.path.join(directory, "proxy_port"), "w") as f:
        f.write(str(proxy.server_address[1]))
    PlainRecorder.log_path = os.path.join(directory, "plain.log")
    open(PlainRecorder.log_path, "w").close()
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PlainRecorder)
    plain.daemon_threads = True
    Handler.plain_port = plain.server_address[1]
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    with open(os.path.join(directory, "plain_port"), "w") as f:
        f.write(str(plain.server_address[1]))
    stand_in_common.announce(directory, "port", server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
