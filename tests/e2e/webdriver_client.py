"""The WebDriver client of the end-to-end test: one WebKitWebDriver process
and its HTTP protocol, and the waiting helpers every other piece uses."""
import json, os, socket, subprocess, time, urllib.error, urllib.request


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def wait_for(fn, seconds=10.0, step=0.1):
    end = time.time() + seconds
    while time.time() < end:
        v = fn()
        if v:
            return v
        time.sleep(step)
    return fn()


class WebDriver:
    def __init__(self, work):
        self.port = free_port()
        self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port],
                                     stdout=open(os.path.join(work, "webdriver.log"), "a"),
                                     stderr=subprocess.STDOUT)
        self.base = "http://127.0.0.1:%d" % self.port
        for _ in range(50):
            try:
                urllib.request.urlopen(self.base + "/status", timeout=1)
                break
            except Exception:
                time.sleep(0.1)

    def req(self, method, path, body=None, timeout=40):
        data = json.dumps(body).encode() if body is not None else None
        r = urllib.request.Request(self.base + path, data=data, method=method,
                                   headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(r, timeout=timeout) as resp:
                return json.loads(resp.read())["value"]
        except urllib.error.HTTPError as e:
            try:
                return {"webdriver_error": json.loads(e.read()).get("value")}
            except Exception:
                return {"webdriver_error": str(e)}

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
