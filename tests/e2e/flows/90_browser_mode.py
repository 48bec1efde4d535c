"""Browser mode: the built page (apps/web-spa/dist) served on loopback with
a fake of the cloud service's REST interface, opened in WebKit's MiniBrowser
(no desktop bridge).  Signed out, "/contacts" leads to the sign-in page and
back after signing in; no refresh token is kept; a token the service stops
accepting ends the sign-in; "登出" ends it too; "/" starts at "/today"; the
key page asks before a typed key name is left."""
import json, mimetypes, os, secrets, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from harness import BrowserSession, free_port, minibrowser_binary, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
DIST = os.path.normpath(os.path.join(HERE, "..", "..", "..", "apps", "web-spa", "dist"))
PASSWORD = "password1"
CONTACT = {"id": "c-web-1", "user_id": "u-web", "nickname": "老王", "name": None, "company": "蓝鲸科技", "title": None,
           "address": None, "email": None, "phone": None, "wechat": None, "importance": "medium",
           "last_interaction_at": "2026-12-01T08:00:00.000Z", "keep_in_touch_cadence_days": None,
           "created_at": "2026-11-01T08:00:00.000Z", "updated_at": "2026-12-01T08:00:00.000Z", "deleted_at": None,
           "tags": [], "avatar_storage_key": None, "avatar_mime": None, "avatar_width": None, "avatar_height": None,
           "avatar_alt_text": None}


class WebService:
    """The page's files (any other path gets index.html, as a single-page
    host does) and the REST calls the flow needs."""

    def __init__(self):
        self.tokens = set()
        self.requests = []
        self.lock = threading.Lock()
        outer = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *a):
                pass

            def reply(self, status, ctype, body):
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def json(self, status, value):
                self.reply(status, "application/json", json.dumps(value).encode())

            def serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                path = self.path.split("?", 1)[0]
                auth = self.headers.get("Authorization") or ""
                with outer.lock:
                    outer.requests.append({"method": self.command, "path": self.path, "auth": auth})
                    signed_in = auth.startswith("Bearer ") and auth[7:] in outer.tokens
                if path == "/api/auth/login" and self.command == "POST":
                    data = json.loads(body or b"{}")
                    if data.get("password") != PASSWORD:
                        return self.json(401, {"error": "bad credentials"})
                    token = secrets.token_hex(16)
                    with outer.lock:
                        outer.tokens.add(token)
                    return self.json(200, {"user_id": "u-web", "access_token": token,
                                           "refresh_token": "refresh-" + token, "email": data.get("email")})
                if path.startswith("/api/"):
                    if not signed_in:
                        return self.reply(401, "text/plain", b"token expired")
                    if path == "/api/auth/me":
                        return self.json(200, {"user_id": "u-web", "email": "web@example.com"})
                    if path == "/api/contacts":
                        return self.json(200, {"items": [CONTACT], "cursor": None, "has_more": False})
                    return self.json(200, [])
                file = os.path.normpath(os.path.join(DIST, path.lstrip("/")))
                if not file.startswith(DIST + os.sep) or not os.path.isfile(file):
                    file = os.path.join(DIST, "index.html")
                data = open(file, "rb").read()
                if file.endswith("index.html"):
                    data = data.replace(b"%TANDREL_STYLE_NONCE%", secrets.token_hex(12).encode())
                ctype = mimetypes.guess_type(file)[0] or "application/octet-stream"
                if file.endswith(".js"):
                    ctype = "text/javascript"
                return self.reply(200, ctype, data)

            do_GET = do_POST = do_PUT = do_DELETE = serve

        self.port = free_port()
        self.server = ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d" % self.port

    def revoke_all(self):
        with self.lock:
            self.tokens.clear()

    def stop(self):
        self.server.shutdown()


def run(t):
    check, info = t.check, t.info
    binary = minibrowser_binary()
    if not check(binary is not None, "WebKit's MiniBrowser is installed (package webkit2gtk-driver)"):
        return
    if not check(os.path.isfile(os.path.join(DIST, "index.html")), "the page is built (apps/web-spa/dist)", DIST):
        return
    web = WebService()
    b = None
    try:
        folder = os.path.join(t.work, "browser")
        os.makedirs(folder, exist_ok=True)
        b = BrowserSession(folder, binary)
        stored = lambda key: b.js("return localStorage.getItem(arguments[0])", key)

        def sign_in(password=PASSWORD):
            email = b.find_role("textbox", "邮箱", seconds=20)
            b.clear(email)
            b.type(email, "web@example.com")
            pw = b.find_role("textbox", "密码")
            b.clear(pw)
            b.type(pw, password)
            b.click(b.find_role("button", "登录"))

        # Signed out, a framed page leads to the sign-in page with the way back.
        b.open(web.url + "/contacts")
        check(wait_for(lambda: b.path() == "/login?next=%2Fcontacts", 20), "signed out, /contacts → /login?next=%2Fcontacts", b.path())
        check(b.find_role("heading", "登录到您的账户", seconds=20) is not None, "the sign-in card shows")
        check(b.js("return typeof window.__TANDREL_IPC__") == "undefined", "a plain browser has no desktop bridge")
        b.screenshot("browser-login.png")

        sign_in("wrong-password")
        check(b.wait_text("邮箱或密码不正确"), "a refused sign-in shows 邮箱或密码不正确")

        sign_in()
        check(wait_for(lambda: b.path() == "/contacts", 20), "signing in returns to /contacts", b.path())
        check(b.wait_text("老王", 20), "the contacts list shows the service's contact")
        check(stored("tandrel.access_token") not in (None, ""), "the access token is kept")
        check(stored("tandrel.user_id") == "u-web", "the user id is kept", stored("tandrel.user_id"))
        check(stored("tandrel.refresh_token") is None, "no refresh token is kept", stored("tandrel.refresh_token"))
        stamped = [r for r in web.requests if r["path"].startswith("/api/contacts?")]
        check(bool(stamped) and all("_t=" in r["path"] and r["auth"].startswith("Bearer ") for r in stamped),
              "list requests carry the bearer token and a cache stamp", stamped[-1:] if stamped else None)
        b.screenshot("browser-contacts.png")

        # "/" starts at the today page in a browser too.
        b.open(web.url + "/")
        check(wait_for(lambda: b.path() == "/today", 20), "/ becomes /today", b.path())

        # The service stops accepting the token: the next check ends the sign-in.
        web.revoke_all()
        b.go("/contacts?tag=t1")
        check(wait_for(lambda: b.path() == "/login?next=%2Fcontacts%3Ftag%3Dt1", 20),
              "a 401 moves to /login?next=… with the page's address", b.path())
        check(stored("tandrel.access_token") is None and stored("tandrel.user_id") is None,
              "a 401 removes the sign-in", [stored("tandrel.access_token"), stored("tandrel.user_id")])

        sign_in()
        check(wait_for(lambda: b.path() == "/contacts?tag=t1", 20), "signing in again returns to /contacts?tag=t1", b.path())

        # The key page, reached from 设置: leaving with a typed key name asks
        # (the browser's own box); declined, the page stays with the name.
        b.req("POST", "/window/rect", {"width": 1280, "height": 820})
        b.nav("设置")
        b.click_link("/settings/api-keys", "API 密钥")
        name = b.find_role("textbox", "名称", seconds=20)
        if check(name is not None, "设置's API 密钥 opens the key form in a browser", b.path()):
            b.type(name, "笔记本上的客户端")
            b.click_link("/today")
            asked = wait_for(lambda: (lambda r: r if isinstance(r, str) else None)(b.req("GET", "/alert/text")), 10)
            check(asked == "有未保存的修改，确定离开吗？", "leaving the key page with a typed name asks", asked)
            if asked:
                b.req("POST", "/alert/dismiss", {})
            check(b.path() == "/settings/api-keys" and b.js("return arguments[0].value", name) == "笔记本上的客户端",
                  "declined, the key page stays with the name", b.path())
            b.click_link("/today")
            if wait_for(lambda: isinstance(b.req("GET", "/alert/text"), str), 10):
                b.req("POST", "/alert/accept", {})
            check(wait_for(lambda: b.path() == "/today", 10), "confirmed, the key page is left", b.path())

        # 登出 ends the sign-in and shows the sign-in page.
        logout = b.find_role("button", "退出登录", seconds=20)
        if check(logout is not None, "the frame offers 登出 in a browser"):
            b.click(logout)
            check(wait_for(lambda: b.path() == "/login", 20), "登出 goes to /login", b.path())
            check(stored("tandrel.access_token") is None, "登出 removes the access token")
            check(stored("tandrel.email") == "web@example.com", "登出 keeps the e-mail", stored("tandrel.email"))
            b.go("/contacts")
            check(wait_for(lambda: b.path() == "/login?next=%2Fcontacts", 20), "after 登出 a framed page asks to sign in", b.path())

        sw = b.js_async("const done = arguments[arguments.length - 1];"
                        "if (!navigator.serviceWorker) return done('unsupported');"
                        "navigator.serviceWorker.getRegistration('/').then(r => done(r ? 'registered' : 'none'), e => done(String(e)));")
        info("service worker in MiniBrowser: %s" % sw)
    finally:
        if b is not None:
            b.end()
        web.stop()
