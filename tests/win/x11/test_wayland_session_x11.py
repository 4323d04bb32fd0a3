"""quilldesk in a Wayland session: Debian's weston, headless, with XWayland.
Unless the user chose a platform, the window is an X11 window through
XWayland, where it can stay on top and keep its place. Run with the X11
tests, but on weston's own X server; QUILLDESK names the program."""

import os
import re
import shutil
import subprocess

import pytest

from test_quilldesk_x11 import DEADLINE, PROGRAM, wait_for


@pytest.fixture
def session(tmp_path):
    """weston on its headless backend with XWayland, in a runtime folder of
    its own; the environment a program of that session gets."""
    for tool in ("weston", "Xwayland", "xdotool", "xprop"):
        assert shutil.which(tool), f"{tool} is missing (scripts/install-deps.sh installs it)"
    assert PROGRAM and os.access(PROGRAM, os.X_OK), "QUILLDESK must name the program"
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    log = tmp_path / "weston.log"
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(XDG_RUNTIME_DIR=str(runtime), XDG_CONFIG_HOME=str(tmp_path / "config"),
               TMP=str(tmp_path))
    compositor = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--xwayland", "--socket=wayland-qv",
         "--idle-time=0", f"--log={log}"], env=env, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)

    def display():
        assert compositor.poll() is None, log.read_text(errors="replace")
        found = re.search(r"xserver listening on display (:\d+)",
                          log.read_text(errors="replace")) if log.exists() else None
        return found and found.group(1)

    env.update(WAYLAND_DISPLAY="wayland-qv", DISPLAY=wait_for("XWayland", display),
               XDG_SESSION_TYPE="wayland")
    yield env
    compositor.terminate()
    compositor.wait(timeout=DEADLINE)


def x11_windows(env, app):
    """The program's visible windows on the X server of the session."""
    assert app.poll() is None, f"quilldesk ended with status {app.returncode}"
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)], env=env,
                          capture_output=True, text=True, timeout=DEADLINE).stdout.split()


def test_the_window_goes_through_xwayland(session):
    app = subprocess.Popen([PROGRAM], env=session)
    try:
        window = wait_for("an X11 window", lambda: x11_windows(session, app))[-1]
        name = subprocess.run(["xprop", "-id", window, "WM_NAME"], env=session,
                              capture_output=True, text=True, timeout=DEADLINE).stdout
        assert name.strip() == 'WM_NAME(STRING) = "Quillvane Lite"'
    finally:
        app.kill()
        app.wait()
