"""Program sessions: starting the program under WebDriver (the shared one
and programs of their own beside it), its process, and quitting it."""
import contextlib, os, signal

from bus import activate_action, private_bus, quit_over_bus
from fake_service import drop_sync_account, serve_sync_account, sign_in_data_folder
from session import Session
from webdriver_client import WebDriver, wait_for


def alive(pid):
    try:
        os.kill(pid, 0)
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except (OSError, IOError):
        return False


def quit_program(pid, seconds=30.0):
    """Quits the running program through its D-Bus "quit" action (closing
    its window only hides it, and a later start would be handed to it) and
    waits until the process has gone.  True when it has."""
    activate_action("quit")
    return bool(wait_for(lambda: not alive(pid), seconds))


def process_cpu_ms(pid):
    """CPU time (user + system, ms) used so far by the program's process and
    by each of its child processes (the web view's web and network
    processes), as {"program": ms, "WebKitWebProces": ms, ...}; children of
    the same name add up.  For benchmarks: take it before and after a step."""
    tick = os.sysconf("SC_CLK_TCK")

    def stat(p):
        with open("/proc/%s/stat" % p) as f:
            text = f.read()
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        return name, int(fields[1]), (int(fields[11]) + int(fields[12])) * 1000.0 / tick

    out = {}
    try:
        out["program"] = stat(pid)[2]
    except (OSError, IOError, ValueError):
        return out
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            name, ppid, ms = stat(entry)
        except (OSError, IOError, ValueError):
            continue
        if ppid == pid:
            out[name] = out.get(name, 0.0) + ms
    return out


class Harness:
    """Starts program sessions under one WebKitWebDriver."""

    def __init__(self, work, binary, checks, service):
        self.work, self.binary, self.checks, self.service = work, binary, checks, service
        self.driver = WebDriver(work)
        self.count = 0

    def start(self, home=None, extra_env=None, args=None):
        """Launches the program (a wrapper keeps its pid, status and
        standard error in a folder of its own) and opens a session on it."""
        self.count += 1
        folder = os.path.join(self.work, "s%d" % self.count)
        os.makedirs(folder, exist_ok=True)
        home = home or os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        # The dialogs answer from this file while it exists (Session.set_dialog_answer).
        env = {"TANDREL_AUTOMATION_DIALOG_FILE": os.path.join(folder, "dialog-answer")}
        env.update(extra_env or {})
        env_lines = "".join('export %s=%s\n' % (k, _sh_quote(v)) for k, v in env.items())
        wrapper = os.path.join(folder, "tandrel-wrapper")
        with open(wrapper, "w") as f:
            f.write("#!/usr/bin/env bash\nexport XDG_DATA_HOME=%s\n%s\"%s\" \"$@\" 2>>\"%s/stderr.log\" &\n"
                    "echo $! >\"%s/pid\"\nwait $!\necho $? >\"%s/status\"\n"
                    % (_sh_quote(home), env_lines, self.binary, folder, folder, folder))
        os.chmod(wrapper, 0o755)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": wrapper, "args": ["--automation"] + list(args or [])}}}}
        session = self.driver.req("POST", "/session", caps, timeout=60)
        sid = session.get("sessionId") if isinstance(session, dict) else None
        if sid is None:
            self.checks.check(False, "the program starts under WebDriver", session)
            return None
        s = Session(self.driver, sid, folder, home, (extra_env or {}).get("DBUS_SESSION_BUS_ADDRESS"))
        url = wait_for(lambda: (lambda u: u if isinstance(u, str) and u.startswith("tandrel://localhost/") else None)(
            s.url()), 20)
        wait_for(lambda: s.js("return document.readyState") == "complete", 20)
        return s

    def stop(self):
        self.driver.stop()


class OwnProgram:
    """A program of its own beside the shared one: its own WebKitWebDriver
    (a driver drives one program at a time), its own session bus (so the
    single-instance rule does not hand it to the running program) and its
    own data folder.  Used as a context manager; `start` launches it (ending
    the one before), `quit` asks it to quit over its bus, and leaving the
    block ends whatever still runs."""

    def __init__(self, t, work, extra_env=None):
        os.makedirs(work, exist_ok=True)
        self.harness = Harness(work, t.binary, t.harness.checks, t.service)
        self.home = os.path.join(work, "home")
        self.address, self.daemon = private_bus()
        self.env = dict(extra_env or {}, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.s = None

    def start(self, args=None):
        self.end()
        self.s = self.harness.start(home=self.home, extra_env=self.env, args=args)
        return self.s

    def quit(self, seconds=15.0):
        """The quit action over the program's bus; True once it accepted and
        the program has ended with its status written."""
        if quit_over_bus(self.address) != 0 or self.s is None:
            return False
        status = os.path.join(self.s.work, "status")
        return bool(wait_for(lambda: os.path.exists(status) and os.path.getsize(status) > 0, seconds))

    def end(self):
        """Ends the session and, if it still runs, the program."""
        if self.s:
            self.s.end()
            if alive(self.s.pid):
                os.kill(self.s.pid, signal.SIGKILL)
            self.s = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.end()
        self.harness.stop()
        try:
            os.kill(self.daemon, signal.SIGTERM)
        except OSError:
            pass
        return False


def _sh_quote(v):
    return "'" + str(v).replace("'", "'\\''") + "'"


@contextlib.contextmanager
def linked_program(t, name, pull, signed_in=None):
    """A program of its own on a data folder signed in to the loopback
    account whose pulls `pull` answers: the account served, the folder
    (t.work/NAME/home) signed in through the headless driver (its first pass
    runs then), `signed_in(home)` called, and the program started on it.
    Yields (own, session); the session is None when the program did not
    start, the check having failed.  The account is dropped at the end."""
    svc = t.service
    work = os.path.join(t.work, name)
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    serve_sync_account(svc, pull)
    try:
        made = sign_in_data_folder(t, home)
        t.check(b'"linked":true' in made, "a data folder signs in to the loopback service", made[-300:])
        if signed_in:
            signed_in(home)
        with OwnProgram(t, work, {"TANDREL_SERVER_URL": svc.url}) as own:
            s = own.start()
            t.check(s is not None, "a program starts on the linked data folder")
            yield own, s
    finally:
        drop_sync_account(svc)
