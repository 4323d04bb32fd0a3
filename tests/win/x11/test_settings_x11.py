"""The settings dialog of quilldesk under a real window manager: "on top"
changes at once, where the window manager shows it, and the window stays where
it is. Run inside xvfb-run like test_quilldesk_x11.py, whose helpers it uses."""

import subprocess

from test_quilldesk_x11 import DEADLINE, PROGRAM, desktop, inside, run, wait_for, window_of  # noqa: F401


def on_top(window):
    return "_NET_WM_STATE_ABOVE" in run("xprop", "-id", window, "_NET_WM_STATE")


def dialog_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                            "^Quillvane Lite Configuration$"],
                           capture_output=True, text=True, timeout=DEADLINE).stdout.split()
    return found[-1] if found else None


def test_on_top_off_and_on_again_in_place(desktop):
    env, settings = desktop
    app = subprocess.Popen([PROGRAM], env=env)
    try:
        window = wait_for("the window", lambda: window_of(app))
        assert wait_for("on top", lambda: on_top(window))
        # Away from the screen's edges, where the window would snap to one
        # when the mouse moves over it (the window manager may place it
        # near one, depending on where the pointer was left).
        run("xdotool", "windowmove", "--sync", window, "300", "200")
        placed = wait_for("its place", lambda: (place := inside(window))[0] > 250 and place)
        for expected in (False, True):
            # "&Settings..." from the menu, the last page, "&Always stay on top", OK.
            run("xdotool", "mousemove", "--window", window, "30", "20", "click", "3")
            run("xdotool", "sleep", "0.3", "key", "s")
            dialog = wait_for("the settings", dialog_window)
            # Keys one by one, as a hand gives them: a mnemonic straight after
            # ctrl+shift+Tab can still meet the shift of the key before.
            run("xdotool", "windowactivate", "--sync", dialog)
            run("xdotool", "key", "--delay", "200", "ctrl+shift+Tab", "alt+a", "Return")
            wait_for("the settings to close", lambda: dialog_window() is None)
            assert wait_for(f"on top {expected}", lambda: on_top(window) == expected or None)
            assert inside(window) == placed
        run("xdotool", "windowactivate", "--sync", window, "key", "Escape")
        assert app.wait(timeout=DEADLINE) == 0
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
    assert "\ncheckWinOnTop=true\n" in settings.read_text()
