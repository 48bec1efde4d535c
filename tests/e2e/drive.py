"""End-to-end driver: one program session under WebKitWebDriver shared by
the base checks and every flow in flows/ (run in file-name order), then the
close and quit checks.

    python3 drive.py WORK BINARY [FLOW_NAME_PART ...]

With names given, only the flows whose file name contains one of them run
(the base checks always do).  Each flow module has `run(t)`, where t holds:
t.s (the shared Session), t.check, t.info, t.service (the loopback fake of
the cloud service, whose address the program was given), t.harness (to
start another program session), t.work and t.binary.  A flow that raises
counts as a failure; the others still run.
"""
import importlib.util, os, sys, time, traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import Checks, FakeService, Harness, alive, wait_for  # noqa: E402


class Context:
    pass


def main():
    work, binary = sys.argv[1], sys.argv[2]
    only = sys.argv[3:]
    checks = Checks()
    service = FakeService()
    os.environ["TANDREL_SERVER_URL"] = service.url
    harness = Harness(work, binary, checks, service)
    t = Context()
    t.check, t.info, t.service, t.harness, t.work, t.binary = checks.check, checks.info, service, harness, work, binary
    s = None
    try:
        started = time.time()
        s = harness.start(home=os.path.join(work, "home"))
        checks.check(s is not None, "the program starts under WebDriver")
        if s is None:
            return 1
        t.s = s
        checks.info("launch to loaded page: %.2f s" % (time.time() - started))
        flows = sorted(f for f in os.listdir(os.path.join(HERE, "flows")) if f.endswith(".py"))
        for name in flows:
            if only and not name.startswith("00_") and not any(o in name for o in only):
                continue
            spec = importlib.util.spec_from_file_location("flow_" + name[:-3], os.path.join(HERE, "flows", name))
            mod = importlib.util.module_from_spec(spec)
            checks.area = name[:-3]
            t0 = time.time()
            try:
                spec.loader.exec_module(mod)
                mod.run(t)
            except Exception:
                checks.check(False, "the flow ran to its end", traceback.format_exc())
            checks.info("took %.1f s" % (time.time() - t0))
            checks.area = ""
            if not alive(s.pid):
                checks.check(False, "the program is still running after " + name)
                return 1

        s.req("DELETE", "/window")
        time.sleep(1.0)
        checks.check(alive(s.pid), "closing the window leaves the program running")
        checks.check(s.action("quit"), "the quit action is accepted")
        # A page left holding unsaved input is asked about (flows should not
        # leave any): say which, and answer 不保存.
        box = wait_for(lambda: s.script_dialog(), 2)
        if box and box.get("kind") == "quit":
            checks.info("the final quit asked about unsaved input on %s" % s.js("return location.pathname"))
            s.press_script_dialog("click:不保存")
        status_file = os.path.join(s.work, "status")
        wait_for(lambda: os.path.exists(status_file) and os.path.getsize(status_file) > 0, 10)
        status = open(status_file).read().strip() if os.path.exists(status_file) else None
        checks.check(status == "0", "the program quits with status 0", status)

        logs = ""
        for name in [os.path.join(s.work, "stderr.log"), os.path.join(s.data_dir, "boot.log")]:
            if os.path.exists(name):
                logs += open(name, errors="replace").read()
        checks.check("E2E-SECRET-ARG-7f3a" not in logs, "no argument value reaches the logs")
    finally:
        if s:
            s.end()
        harness.stop()
        service.stop()

    if checks.failures:
        print("e2e: %d check(s) failed" % len(checks.failures))
        return 1
    print("e2e: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
