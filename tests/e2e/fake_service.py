"""A loopback fake of the cloud service, and a sync account served on it."""
import json, os, subprocess, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from webdriver_client import free_port


class FakeService:
    """A loopback stand-in for the cloud service.  Flows register answers
    per (method, path) and read what was received.  Unregistered paths
    answer 404 with a JSON error, so nothing reaches a real service."""

    def __init__(self):
        self.routes = {}
        self.received = []
        self.lock = threading.Lock()
        outer = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *a):
                pass

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                path = self.path.split("?", 1)[0]
                entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                         "body": body}
                with outer.lock:
                    outer.received.append(entry)
                    handler = outer.routes.get((self.command, path))
                if handler is None:
                    status, ctype, out = 404, "application/json", b'{"error":"not found"}'
                else:
                    status, ctype, out = handler(entry)
                    if isinstance(out, (dict, list)):
                        out = json.dumps(out).encode()
                    elif isinstance(out, str):
                        out = out.encode()
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(out)))
                self.end_headers()
                self.wfile.write(out)

            do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = _serve

        self.port = free_port()
        self.server = ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d" % self.port

    def route(self, method, path, handler):
        """handler(entry) -> (status, content_type, body: bytes|str|dict|list)."""
        with self.lock:
            self.routes[(method, path)] = handler

    def json_route(self, method, path, value, status=200):
        self.route(method, path, lambda e: (status, "application/json", value))

    def requests_to(self, path):
        with self.lock:
            return [r for r in self.received if r["path"].split("?", 1)[0] == path]

    def stop(self):
        self.server.shutdown()


SYNC_ROUTES = ["/api/auth/login", "/api/sync/manifest", "/api/sync/push", "/api/sync/pull"]


def serve_sync_account(svc, pull):
    """A loopback sync account on `svc`: login, the manifest and the push
    accept everything; `pull(entry)` answers the pulls."""
    svc.json_route("POST", "/api/auth/login", {"user_id": "acct-e2e", "access_token": "tok-e2e",
                                               "refresh_token": "tok-r", "device_id": "dev-e2e"})
    svc.json_route("POST", "/api/sync/manifest", {"schema_version": 1, "server_revision": 0})
    svc.json_route("POST", "/api/sync/push", {"accepted": [], "conflicts": [], "server_revision": 0})
    svc.route("POST", "/api/sync/pull", pull)


def drop_sync_account(svc):
    with svc.lock:
        for path in SYNC_ROUTES:
            svc.routes.pop(("POST", path), None)


def sign_in_data_folder(t, home):
    """Signs the data folder `home` in to the loopback account through the
    headless driver (its first pass runs then); the driver's output."""
    line = "cloud_login " + json.dumps({"server_url": t.service.url, "email": "e2e@example.com",
                                        "password": "pw"}) + "\n"
    made = subprocess.run([os.path.join(os.path.dirname(t.binary), "tandrel-invoke")], input=line.encode(),
                          env=dict(os.environ, XDG_DATA_HOME=home), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=60)
    return made.stdout
