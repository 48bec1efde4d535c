"""The program over D-Bus: a session bus of its own, the application's
actions (show, quit), and the automation hook of its script dialogs."""
import json, os, subprocess


def private_bus():
    """A D-Bus session bus of its own: a program started on it does not
    meet the running one (single instance), so a second program session
    can run beside the shared one.  Returns (address, daemon pid)."""
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=20).stdout.split()
    return out[0], int(out[1])


def _gdbus(args, bus_address=None):
    env = dict(os.environ)
    if bus_address:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
    return subprocess.run(["gdbus", "call", "--session", "--dest", "com.tandrel.desktop", "--object-path",
                           "/com/tandrel/desktop"] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          env=env, text=True, timeout=10)


def script_dialog_state(bus_address=None):
    """The state of the program's "automation-script-dialog" action (only
    present under --automation): the open script dialog box as a dict, or
    None.  gdbus prints it as a GVariant string holding ASCII-only JSON."""
    import ast
    r = _gdbus(["--method", "org.gtk.Actions.Describe", "automation-script-dialog"], bus_address)
    out = r.stdout.strip()
    start, end = out.find("[<"), out.rfind(">]")
    if r.returncode != 0 or start < 0 or end < start:
        return None
    text = ast.literal_eval(out[start + 2:end])
    return json.loads(text) if text else None


def press_script_dialog(what, bus_address=None):
    """Activates the program's "automation-script-dialog" action with what
    to do; True when gdbus delivered it."""
    literal = "'" + what.replace("\\", "\\\\").replace("'", "\\'") + "'"
    r = _gdbus(["--method", "org.gtk.Actions.Activate", "automation-script-dialog", "[<%s>]" % literal, "{}"],
               bus_address)
    return r.returncode == 0


def activate_action(name, bus_address=None):
    """The application's action `name` ("show", "quit") over the given
    session bus (default: this process's), without waiting; returns gdbus's
    exit status."""
    return _gdbus(["--method", "org.freedesktop.Application.ActivateAction", name, "[]", "{}"],
                  bus_address).returncode


def quit_over_bus(bus_address=None):
    """The application's quit action over the given session bus (default:
    this process's), without waiting; returns gdbus's exit status."""
    return activate_action("quit", bus_address)
