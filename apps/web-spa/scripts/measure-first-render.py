#!/usr/bin/env python3
"""Measures the web interface's first render in WebKitGTK.

Serves the built dist/ with `vite preview`, drives WebKitGTK's MiniBrowser
through WebKitWebDriver (under Xvfb when there is no display), loads the page
several times and prints the time from navigation start to the app's first
painted frame (window.__TANDREL_FIRST_RENDER_MS__), plus the gzip size of the
built script and stylesheet.  Run `npm run build` first.  SCREENSHOT=file.png
also saves what the window shows.  BINARY=build/tandrel measures the desktop
program itself instead: each run launches it on a fresh data folder and reads
the first render of the embedded page at tandrel://localhost/.
"""
import glob, gzip, json, os, shutil, socket, statistics, subprocess, sys, time, urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
APP = os.path.dirname(HERE)
RUNS = int(os.environ.get("RUNS", "5"))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return
        except OSError:
            time.sleep(0.1)
    raise SystemExit(f"port {port} never opened")


def wd(port, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.loads(r.read() or b"{}")


def main():
    for pattern in ("dist/spa/index-*.js", "dist/spa/index-*.css"):
        for f in glob.glob(os.path.join(APP, pattern)):
            raw = open(f, "rb").read()
            print(f"{os.path.relpath(f, APP)}: {len(raw)} bytes, gzip {len(gzip.compress(raw, 9))} bytes")

    program = os.environ.get("BINARY")
    minibrowser = next(iter(glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser")), None)
    driver = shutil.which("WebKitWebDriver")
    if not (program or minibrowser) or not driver:
        raise SystemExit("needs WebKitWebDriver and MiniBrowser (package webkit2gtk-driver)")

    procs = []
    env = dict(os.environ)
    try:
        if not env.get("DISPLAY"):
            env["DISPLAY"] = ":%d" % (90 + os.getpid() % 50)
            procs.append(subprocess.Popen(["Xvfb", env["DISPLAY"], "-screen", "0", "1280x820x24"],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(1)
        web_port, wd_port = free_port(), free_port()
        if program:
            # A fresh data folder, the cloud service on a closed loopback port,
            # and a wrapper that keeps the program's process id: closing its
            # window only hides it, so each run ends it explicitly.
            import tempfile
            work = tempfile.mkdtemp(prefix="tandrel-render-")
            env["XDG_DATA_HOME"] = os.path.join(work, "home")
            env["TANDREL_SERVER_URL"] = "http://127.0.0.1:9"
            env["NO_AT_BRIDGE"] = "1"
            wrapper = os.path.join(work, "tandrel-wrapper")
            with open(wrapper, "w") as f:
                f.write(f"#!/bin/sh\necho $$ > {work}/pid\nexec {os.path.abspath(program)} \"$@\" 2>>{work}/stderr.log\n")
            os.chmod(wrapper, 0o755)
        else:
            procs.append(subprocess.Popen([os.path.join(APP, "node_modules", ".bin", "vite"), "preview", "--port", str(web_port), "--strictPort"], cwd=APP,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env))
            wait_port(web_port)
        procs.append(subprocess.Popen([driver, f"--port={wd_port}"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, env=env))
        wait_port(wd_port)
        times = []
        for run in range(RUNS):
            if program:
                caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
                    "binary": wrapper, "args": []}}}}
            else:
                caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
                    "binary": minibrowser, "args": ["--automation"]}}}}
            if run == 0 or program:
                sid = wd(wd_port, "POST", "/session", caps)["value"]["sessionId"]
            try:
                if not program:
                    wd(wd_port, "POST", f"/session/{sid}/url", {"url": f"http://localhost:{web_port}/"})
                value = None
                for _ in range(200):
                    value = wd(wd_port, "POST", f"/session/{sid}/execute/sync",
                               {"script": "return window.__TANDREL_FIRST_RENDER_MS__ ?? null", "args": []})["value"]
                    if value is not None:
                        break
                    time.sleep(0.05)
                if value is None:
                    raise SystemExit("the page never rendered")
                times.append(value)
                shot = os.environ.get("SCREENSHOT")
                if shot:
                    import base64
                    time.sleep(1.0)
                    png = wd(wd_port, "GET", f"/session/{sid}/screenshot")["value"]
                    open(shot, "wb").write(base64.b64decode(png))
                if not program:
                    wd(wd_port, "POST", f"/session/{sid}/url", {"url": "about:blank"})
            finally:
                if program or run == RUNS - 1:
                    try:
                        wd(wd_port, "DELETE", f"/session/{sid}")
                    except OSError:
                        pass
                if program:
                    try:
                        pid = int(open(os.path.join(work, "pid")).read())
                        os.kill(pid, 15)
                        time.sleep(1)
                    except (OSError, ValueError):
                        pass
        print(f"first render (navigation start to first frame), {RUNS} loads: "
              f"median {statistics.median(times):.0f} ms, min {min(times)} ms, max {max(times)} ms")
    finally:
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


if __name__ == "__main__":
    sys.exit(main())
