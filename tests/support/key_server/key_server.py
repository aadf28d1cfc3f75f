#!/usr/bin/env python3
"""A key server on the loopback address for the tests: HTTPS with a certificate of a
test CA made at start, requests recorded, replies and behaviours scripted by the test.

Everything lives in the folder given with --dir:
  ca.pem            the test CA that signed the server's certificates
  other-ca.pem      a CA that signed nothing here (a bundle that trusts no server)
  deployment.strings  deployment data pointing the key servers at this server: countries
                    0 and 2 at 127.0.0.1, country 1 at localhost
  port              written last, when the server is ready: its port and the port of
                    the digest proxy, one a line
  script.json       written by the test: {"generation": n, "handshake": "trusted",
                    "wrong-name" (a certificate for another host) or "stall" (no
                    handshake at all), "replies": [{"action": "reply", "status": 200,
                    "body": hex}, {"action": "stall"}, {"action": "endless"},
                    {"action": "close"}]}; the replies are served in order, the last one
                    again and again; a new generation starts from the first
  requests/N.req    one recorded request each: "METHOD PATH\\n", "Name: value\\n" per
                    header, "\\n", the body
  proxy/N.req       the requests the digest proxy got, recorded the same way

The digest proxy is a plain HTTP proxy that asks for Digest credentials and never
opens a tunnel: it shows what a client sends as its proxy credentials.
The server ends when the process that started it ends.

From a shell: start it in the background, wait for "port", then run the program with
TROVAX_DEPLOYMENT=<dir>/deployment.strings and CURL_CA_BUNDLE=<dir>/ca.pem.
"""

import argparse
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

DEFAULT_SCRIPT = {"generation": 0, "handshake": "trusted", "replies": []}


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_ca(folder, name, subject):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-days", "3",
            "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)


def make_server_cert(folder, name, names):
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=Test key server", cwd=folder)
    with open(os.path.join(folder, name + ".ext"), "w") as f:
        f.write("subjectAltName=" + names + "\n")
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "3", "-extfile", name + ".ext", "-out", name + ".pem",
            cwd=folder)


def write_atomically(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.count = 0
        os.makedirs(folder, exist_ok=True)

    def record(self, method, path, headers, body):
        with self.lock:
            self.count += 1
            name = os.path.join(self.folder, "%06d.req" % self.count)
        head = "%s %s\n" % (method, path)
        for key, value in headers.items():
            head += "%s: %s\n" % (key, value)
        write_atomically(name, head.encode("latin-1", "replace") + b"\n" + body)


class Script:
    """The test's script, read again for every connection and request."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.generation = None
        self.served = 0

    def load(self):
        try:
            with open(self.path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return DEFAULT_SCRIPT

    def handshake(self):
        return self.load().get("handshake", "trusted")

    def next_reply(self):
        script = self.load()
        with self.lock:
            if script.get("generation") != self.generation:
                self.generation = script.get("generation")
                self.served = 0
            replies = script.get("replies") or [{"action": "reply", "status": 200, "body": ""}]
            reply = replies[min(self.served, len(replies) - 1)]
            self.served += 1
        return reply


class KeyServerHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        if self.server.script.handshake() == "stall":
            time.sleep(30)
            raise ConnectionAbortedError("handshake stalled on purpose")
        self.request.settimeout(60)
        self.request.do_handshake()
        super().setup()

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.server.recorder.record(self.command, self.path, self.headers, body)
        reply = self.server.script.next_reply()
        action = reply.get("action", "reply")
        self.close_connection = True
        if action == "stall":
            time.sleep(float(reply.get("seconds", 30)))
        elif action == "close":
            self.request.shutdown(socket.SHUT_RDWR)
        elif action == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"KeyCard=" + b"A" * 65528
            try:
                for _ in range(4096):  # 256 MiB at most
                    self.wfile.write(chunk)
            except (OSError, ssl.SSLError):
                pass
        else:
            data = bytes.fromhex(reply.get("body", ""))
            self.send_response(int(reply.get("status", 200)))
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)


class KeyServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        sock, address = self.socket.accept()
        context = self.contexts.get(self.script.handshake(), self.contexts["trusted"])
        return context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # refused handshakes and clients that went away are part of the tests


class DigestProxyHandler(socketserver.StreamRequestHandler):
    def handle(self):
        self.connection.settimeout(30)
        while True:
            line = self.rfile.readline(65536)
            if not line:
                return
            request = line.decode("latin-1").strip()
            headers = {}
            while True:
                header = self.rfile.readline(65536).decode("latin-1")
                if header in ("\r\n", "\n", ""):
                    break
                key, _, value = header.partition(":")
                headers[key.strip()] = value.strip()
            method, _, rest = request.partition(" ")
            self.server.recorder.record(method, rest.rsplit(" ", 1)[0], headers, b"")
            self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: Digest realm=\"trovax-test\", "
                             b"nonce=\"6a1f0c2d3e4b5a69\", qop=\"auth\", algorithm=MD5\r\n"
                             b"Content-Length: 0\r\n\r\n")
            self.wfile.flush()


class DigestProxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    folder = parser.parse_args().dir

    make_ca(folder, "ca", "/CN=Trovax test CA")
    make_ca(folder, "other-ca", "/CN=Trovax untrusted test CA")
    make_server_cert(folder, "server", "IP:127.0.0.1,DNS:localhost")
    make_server_cert(folder, "wrong-name", "DNS:wrong-name.invalid")

    contexts = {}
    for name in ("trusted", "wrong-name"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        cert = "server" if name == "trusted" else "wrong-name"
        context.load_cert_chain(os.path.join(folder, cert + ".pem"),
                                os.path.join(folder, cert + ".key"))
        contexts[name] = context

    server = KeyServer(("127.0.0.1", 0), KeyServerHandler)
    server.contexts = contexts
    server.script = Script(os.path.join(folder, "script.json"))
    server.recorder = Recorder(os.path.join(folder, "requests"))
    proxy = DigestProxy(("127.0.0.1", 0), DigestProxyHandler)
    proxy.recorder = Recorder(os.path.join(folder, "proxy"))

    for s in (server, proxy):
        threading.Thread(target=s.serve_forever, daemon=True).start()
    port = server.server_address[1]
    path = "/cgi-bin/java_keys.cgi"
    write_atomically(os.path.join(folder, "deployment.strings"),
                     ('109 "127.0.0.1:%d%s"\n12 "localhost:%d%s"\n111 "127.0.0.1:%d%s"\n'
                      % (port, path, port, path, port, path)).encode())
    write_atomically(os.path.join(folder, "port"),
                     ("%d\n%d\n" % (server.server_address[1], proxy.server_address[1])).encode())

    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as e:
        sys.stderr.write("openssl failed: %s\n" % e.stderr.decode(errors="replace"))
        sys.exit(1)
