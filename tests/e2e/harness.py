"""Shared pieces of the end-to-end test, one module per concern, all named
here as well so that flows import them from one place:

    webdriver_client  the WebKitWebDriver process and protocol; wait_for
    session           one program under WebDriver and its verbs (nav, press,
                      find_role, type, empty, fill, choose, invoke, invoke_many,
                      action, picture, the script and file dialogs); BrowserSession
    program           Harness (program sessions), OwnProgram, quitting
    bus               the program over D-Bus: its actions, its script dialogs
    fake_service      the loopback fake of the cloud service, a sync account
    checks            what a run found
    pictures          PNG files made and read without an image library

The driver (drive.py) starts WebKitWebDriver and the program once; the base
checks and every flow in flows/ share that session through a `Session`
object.  A flow that needs a program started differently (another
environment, a second data folder) opens its own with `Harness.start`.

File dialogs: every program started here runs with "--automation" and
$TANDREL_AUTOMATION_DIALOG_FILE naming "dialog-answer" in its session
folder.  While that file exists, the shell's open and save dialogs answer
its content instead of showing (empty = cancelled), re-read on every
dialog: `Session.set_dialog_answer(path | "" | None)`.  A fixed answer can
also be given as $TANDREL_AUTOMATION_DIALOG_PATH through `extra_env`.
Neither variable has any effect without "--automation".

Script dialogs: the page's alert, confirm and prompt show the program's own
boxes.  Under "--automation" the shell exposes the open box as the state of
its D-Bus action "automation-script-dialog" and presses it when the action
is activated: `Session.script_dialog()` / `press_script_dialog(what)`, and
`alert_text` / `accept_alert` / `dismiss_alert` on top of them.
"""
from bus import activate_action, press_script_dialog, private_bus, quit_over_bus, script_dialog_state  # noqa: F401
from checks import Checks  # noqa: F401
from fake_service import (SYNC_ROUTES, FakeService, drop_sync_account, serve_sync_account,  # noqa: F401
                          sign_in_data_folder)
from pictures import png_bytes, png_pixels, png_rows  # noqa: F401
from program import Harness, OwnProgram, alive, linked_program, process_cpu_ms, quit_program  # noqa: F401
from session import BrowserSession, Session, minibrowser_binary  # noqa: F401
from webdriver_client import WebDriver, free_port, wait_for  # noqa: F401
