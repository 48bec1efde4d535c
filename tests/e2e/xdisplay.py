"""What a user's desktop does to the program's window, on the test's own X
display ($DISPLAY), through Xlib and its XTest extension by ctypes (no
other package): key presses that reach system-wide grabs, the close
request a window manager's close button sends, and the minimise request
of a task bar."""
import ctypes
import ctypes.util

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                    ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XIconifyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
_x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]

XK = {"Control_L": 0xffe3, "Alt_L": 0xffe9, "backslash": 0x5c, "q": 0x71, "space": 0x20}


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _open():
    d = _x11.XOpenDisplay(None)
    if not d:
        raise RuntimeError("no X display")
    return d


def press_chord(*names):
    """Presses the keys (keysym names) together and releases them in reverse,
    as the X server's own input: system-wide grabs see them."""
    d = _open()
    try:
        codes = [_x11.XKeysymToKeycode(d, XK[n]) for n in names]
        for c in codes:
            _xtst.XTestFakeKeyEvent(d, c, 1, 0)
        for c in reversed(codes):
            _xtst.XTestFakeKeyEvent(d, c, 0, 0)
        _x11.XSync(d, 0)
    finally:
        _x11.XCloseDisplay(d)


def focus_follows_pointer(x, y):
    """Moves the pointer to (x, y) and gives the keyboard focus back to the
    pointer (PointerRoot), as the X server starts and as a desktop without a
    window manager keeps it until some program asks for the focus: keys go
    to the window under the pointer."""
    d = _open()
    try:
        _xtst.XTestFakeMotionEvent(d, -1, x, y, 0)
        _x11.XSetInputFocus(d, 1, 1, 0)  # PointerRoot, revert to PointerRoot, now
        _x11.XSync(d, 0)
    finally:
        _x11.XCloseDisplay(d)


def _cardinal(d, w, prop):
    atom = _x11.XInternAtom(d, prop.encode(), 0)
    kind, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if _x11.XGetWindowProperty(d, w, atom, 0, 1, 0, 0, ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n),
                               ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return None
    value = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if n.value else None
    _x11.XFree(data)
    return value


def _windows_of(d, pid):
    """The process's windows anywhere in the tree: under a window manager a
    top-level window sits inside the manager's frame, not on the root."""
    out, todo = [], [_x11.XDefaultRootWindow(d)]
    while todo:
        w = todo.pop()
        r, p, children, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not _x11.XQueryTree(d, w, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(n)):
            continue
        for i in range(n.value):
            if _cardinal(d, children[i], "_NET_WM_PID") == pid:
                out.append(children[i])
            else:
                todo.append(children[i])
        if children:
            _x11.XFree(children)
    return out


def request_close(pid):
    """Sends the close request (WM_DELETE_WINDOW) to every top-level window of
    the process, as a window manager's close button does.  Returns how many
    windows got it."""
    d = _open()
    try:
        protocols = _x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
        delete = _x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        wins = _windows_of(d, pid)
        for w in wins:
            e = _Event()
            e.xclient.type = 33  # ClientMessage
            e.xclient.window = w
            e.xclient.message_type = protocols
            e.xclient.format = 32
            e.xclient.l[0] = delete
            _x11.XSendEvent(d, w, 0, 0, ctypes.byref(e))
        _x11.XSync(d, 0)
        return len(wins)
    finally:
        _x11.XCloseDisplay(d)


def minimise(pid):
    """Asks the window manager to minimise every top-level window of the
    process (the WM_CHANGE_STATE request a task bar sends).  Returns how
    many windows were asked; a window the manager does not manage stays."""
    d = _open()
    try:
        wins = _windows_of(d, pid)
        for w in wins:
            _x11.XIconifyWindow(d, w, _x11.XDefaultScreen(d))
        _x11.XSync(d, 0)
        return len(wins)
    finally:
        _x11.XCloseDisplay(d)


def window_manager_running():
    """True once a window manager that follows the desktop's window rules
    (EWMH) runs on the display."""
    d = _open()
    try:
        return _cardinal(d, _x11.XDefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK") is not None
    finally:
        _x11.XCloseDisplay(d)
