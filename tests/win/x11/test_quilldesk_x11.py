"""quilldesk in a real X server under a real window manager (openbox): what
only a window manager shows. Run inside xvfb-run (see tests/win/CMakeLists.txt);
QUILLDESK names the program."""

import contextlib
import os
import re
import shlex
import shutil
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

PROGRAM = os.environ.get("QUILLDESK", "")
DEADLINE = 15.0  # seconds for anything the window manager or the program does


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=DEADLINE).stdout


def wait_for(what, probe):
    """Polls probe() until it returns something true; fails after DEADLINE."""
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    pytest.fail(f"timed out waiting for {what}\n{tree}")


def window_of(process):
    """The process's visible window, None while it has none."""
    assert process.poll() is None, f"{process.args[0]} ended with status {process.returncode}"
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)],
                           capture_output=True, text=True, timeout=DEADLINE).stdout.split()
    return found[-1] if found else None


def inside(window):
    """The window's inside: x, y, width, height in screen pixels."""
    info = run("xwininfo", "-id", window)
    field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
            field("Width"), field("Height"))


def frame_extents(window):
    """left, right, top, bottom of the window manager's frame."""
    text = run("xprop", "-id", window, "_NET_FRAME_EXTENTS")
    numbers = re.findall(r"\d+", text.split("=", 1)[-1]) if "=" in text else []
    return tuple(int(n) for n in numbers) if len(numbers) == 4 else (0, 0, 0, 0)


@contextlib.contextmanager
def x_display():
    """A connection of our own to the X server (python3-xlib)."""
    try:
        from Xlib import display
    except ImportError as missing:
        pytest.fail(f"{missing}: scripts/install-deps.sh installs python3-xlib")
    connection = display.Display()
    try:
        yield connection
    finally:
        connection.close()


def screen_pixels(x, y, width, height):
    """The screen's pixels in that rectangle as (red, green, blue), row by row."""
    from Xlib import X

    with x_display() as connection:
        image = connection.screen().root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
    assert image.depth == 24, image.depth  # 32 bits a pixel, blue first
    data = image.data
    return [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)]


def double_click(window, x, y):
    run("xdotool", "mousemove", "--window", window, str(x), str(y),
        "click", "--repeat", "2", "--delay", "80", "1")


@contextlib.contextmanager
def started(env):
    """quilldesk, killed at the end if the test has not ended it."""
    app = subprocess.Popen([PROGRAM], env=env)
    try:
        yield app
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()


@pytest.fixture
def desktop(tmp_path):
    """openbox on the X server of xvfb-run, and a home of our own for quilldesk."""
    for tool in ("openbox", "xdotool", "xprop", "xwininfo"):
        assert shutil.which(tool), f"{tool} is missing (scripts/install-deps.sh installs it)"
    assert PROGRAM and os.access(PROGRAM, os.X_OK), "QUILLDESK must name the program"
    # openbox runs its startup command once it manages windows (it claims
    # the screen earlier, while it still loads its theme and menus).
    wm_log, ready = tmp_path / "openbox.log", tmp_path / "openbox.ready"
    with open(wm_log, "wb") as log:
        wm = subprocess.Popen(["openbox", "--sm-disable", "--startup",
                               "touch " + shlex.quote(str(ready))], stdout=log, stderr=log)

    def wm_ready():
        assert wm.poll() is None, f"openbox ended: {wm_log.read_text(errors='replace')}"
        return ready.exists()

    wait_for("openbox", wm_ready)
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=str(tmp_path / "config"),
               TMP=str(tmp_path), XDG_RUNTIME_DIR=str(tmp_path))
    yield env, tmp_path / "config" / "Quillvane Solutions" / "Quillvane Lite.ini"
    wm.terminate()
    wm.wait(timeout=DEADLINE)


def test_compact_toggle_snapping_moving_and_esc(desktop):
    env, settings = desktop
    with started(env) as app:
        window = wait_for("the window", lambda: window_of(app))
        assert run("xdotool", "getwindowname", window).strip() == "Quillvane Lite"
        x, y, width, height = wait_for("the frame", lambda: frame_extents(window)[2] and inside(window))
        assert (width, height) != (46, 42)

        # A real double click on the picture: compact, without a frame, at the
        # frame's former corner; a second one brings the whole window back.
        left, _, top, _ = frame_extents(window)
        double_click(window, 30, 20)
        window = wait_for("the compact window",
                          lambda: (w := window_of(app)) and inside(w)[2:] == (46, 42) and w)
        assert wait_for("no frame", lambda: frame_extents(window) == (0, 0, 0, 0))
        assert inside(window)[:2] == (x - left, y - top)
        double_click(window, 20, 20)
        window = wait_for("the full window",
                          lambda: (w := window_of(app)) and inside(w)[2:] == (width, height) and w)
        assert wait_for("its place", lambda: inside(window)[:2] == (x, y))

        # Put 10 pixels from the left edge by the window manager, it snaps
        # onto the edge at the next mouse move over it.
        left, _, top, _ = frame_extents(window)
        run("xdotool", "windowmove", window, "10", "300")
        wait_for("the move", lambda: inside(window)[0] != x)
        run("xdotool", "mousemove", "--window", window, "40", "40")
        run("xdotool", "mousemove", "--window", window, "42", "41")
        wait_for("the snap", lambda: inside(window)[0] == left)

        # Pressing on the picture and dragging moves the window. The window
        # manager takes over once the mouse has moved a little (so that a
        # double click stays one): the first steps may be left behind, more of
        # them on a busy machine, but the window follows the rest in the
        # pointer's direction and never goes further than the pointer.
        start = inside(window)[:2]
        run("xdotool", "mousemove", "--window", window, "30", "20", "mousedown", "1")
        for _ in range(10):
            run("xdotool", "mousemove_relative", "--sync", "--", "15", "8")
        run("xdotool", "mouseup", "1")

        def dragged():
            dx, dy = (now - then for now, then in zip(inside(window)[:2], start))
            return 75 <= dx <= 150 and abs(dy - dx * 8 / 15) <= 9

        wait_for("the drag", dragged)

        run("xdotool", "windowactivate", "--sync", window, "key", "Escape")
        assert app.wait(timeout=DEADLINE) == 0
    text = settings.read_text()
    assert text.startswith("[1.3]\n")
    assert re.search(r"\nwinRect=-?\d+, -?\d+, -?\d+, -?\d+\n", text)
    assert "\nzoomedIn=0\n" in text


@contextlib.contextmanager
def top_panel(height):
    """A panel along the top of the screen, as a desktop's bar: a dock window
    that keeps its strip out of the work area while it lives."""
    from Xlib import X, Xatom

    with x_display() as connection:
        root = connection.screen().root
        atom = connection.intern_atom
        panel = root.create_window(0, 0, connection.screen().width_in_pixels, height, 0,
                                   X.CopyFromParent, X.InputOutput, X.CopyFromParent)
        panel.change_property(atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                              [atom("_NET_WM_WINDOW_TYPE_DOCK")])
        panel.change_property(atom("_NET_WM_STRUT"), Xatom.CARDINAL, 32, [0, 0, height, 0])
        panel.map()
        connection.flush()
        try:
            yield
        finally:
            panel.destroy()
            connection.flush()


def work_area_top():
    text = run("xprop", "-root", "_NET_WORKAREA")
    return int(re.findall(r"\d+", text.split("=", 1)[-1])[1]) if "=" in text else None


def test_snapping_to_the_top_keeps_the_title_bar_below_a_panel(desktop):
    env, _ = desktop
    with top_panel(40), started(env) as app:
        wait_for("the work area below the panel", lambda: work_area_top() == 40)
        window = wait_for("the frame", lambda: (w := window_of(app)) and frame_extents(w)[2] and w)
        top = frame_extents(window)[2]
        # The frame's top a little under the panel, near the work area's edge.
        run("xdotool", "windowmove", "--sync", window, "300", str(35 + top))
        frame_top = lambda: inside(window)[1] - top
        wait_for("the move", lambda: 24 < frame_top() < 56 and frame_top() != 40)
        run("xdotool", "mousemove", "--window", window, "40", "40")
        run("xdotool", "mousemove", "--window", window, "42", "41")
        wait_for("the snap under the panel", lambda: frame_top() == 40)


class SilentUpdateServer:
    """An update server on 127.0.0.1 that takes one request and never answers;
    it lets go when the client does, or after DEADLINE."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(DEADLINE)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._serve)
        self.thread.start()

    def _serve(self):
        try:
            client, _ = self.listener.accept()
        except socket.timeout:
            return
        with client:
            client.settimeout(DEADLINE)
            try:
                while client.recv(512):
                    pass
            except (socket.timeout, ConnectionError):
                pass

    def close(self):
        self.thread.join(timeout=2 * DEADLINE)
        self.listener.close()


def test_about_shows_and_the_program_ends_while_its_check_waits(desktop):
    env, settings = desktop
    visible = lambda *search: subprocess.run(["xdotool", "search", "--onlyvisible", *search],
                                             capture_output=True, text=True).stdout.split()
    with contextlib.closing(SilentUpdateServer()) as server:
        settings.parent.mkdir(parents=True, exist_ok=True)
        settings.write_text(f"[1.3]\nupdateHost=127.0.0.1\nupdatePort={server.port}\n")
        with started(env) as app:
            window = wait_for("the window", lambda: window_of(app))
            run("xdotool", "mousemove", "--window", window, "40", "20", "click", "3")
            wait_for("the menu", lambda: len(visible("--pid", str(app.pid))) > 1)
            run("xdotool", "key", "a")
            wait_for("the About dialog", lambda: visible("--name", "^About Quillvane Lite$"))
            # The check waits for an answer that never comes: Esc closes the
            # dialog at once, and the program ends cleanly with the check pending.
            run("xdotool", "key", "Escape")
            wait_for("the dialog's end", lambda: not visible("--name", "^About Quillvane Lite$"))
            run("xdotool", "windowactivate", "--sync", window, "key", "Escape")
            assert app.wait(timeout=DEADLINE) == 0
