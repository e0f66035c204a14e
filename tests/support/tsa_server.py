#!/usr/bin/env python3
"""An RFC 3161 time-stamping authority on loopback, for signing tests: each
POSTed TimeStampReq is answered by `openssl ts -reply` with a throwaway TSA
certificate made at start.

    tsa_server.py DIR   makes DIR/tsa-ca.pem (the TSA's CA), listens on
                        127.0.0.1 on a free port and writes it to DIR/port
"""
import http.server
import os
import subprocess
import sys
import tempfile

import stand_in_common  # noqa: E402

CONFIG = """\
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = {dir}
serial = {dir}/tsa.serial
signer_cert = {dir}/tsa.pem
signer_key = {dir}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
"""


def make_tsa(directory):
    def run(*args):
        stand_in_common.openssl(directory, *args)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=collector test TSA CA",
        "-keyout", "tsa-ca.key", "-out", "tsa-ca.pem",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=collector test TSA", "-keyout", "tsa.key",
        "-out", "tsa.csr")
    with open(os.path.join(directory, "tsa.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=critical,timeStamping\n"
                "keyUsage=critical,digitalSignature\n")
    run("x509", "-req", "-in", "tsa.csr", "-CA", "tsa-ca.pem", "-CAkey", "tsa-ca.key", "-CAcreateserial",
        "-days", "2", "-extfile", "tsa.ext", "-out", "tsa.pem")
    with open(os.path.join(directory, "tsa.serial"), "w") as f:
        f.write("01\n")
    with open(os.path.join(directory, "tsa.cnf"), "w") as f:
        f.write(CONFIG.format(dir=directory))


class Handler(http.server.BaseHTTPRequestHandler):
    directory = None

    def log_message(self, *args):
        pass

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "query.tsq"), "wb") as f:
                f.write(query)
            done = subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(self.directory, "tsa.cnf"),
                                   "-queryfile", os.path.join(work, "query.tsq"),
                                   "-out", os.path.join(work, "reply.tsr")], capture_output=True)
            reply = b""
            if done.returncode == 0:
                with open(os.path.join(work, "reply.tsr"), "rb") as f:
                    reply = f.read()
        self.send_response(200 if reply else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


def main():
    directory = os.path.abspath(sys.argv[1])
    make_tsa(directory)
    Handler.directory = directory
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    stand_in_common.announce(directory, "port", server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
