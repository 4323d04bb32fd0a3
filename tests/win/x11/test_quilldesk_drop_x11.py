"""A drop the way a file manager makes one: our own drag source drags file
URLs onto quilldesk through the X drag-and-drop protocol, driven by xdotool
in a real X server under openbox. Run inside xvfb-run (tests/win/CMakeLists.txt);
QUILLDESK, QUILLCMD and DRAG_SOURCE name the programs."""

import os
import queue
import subprocess
import threading

import pytest

from test_quilldesk_x11 import DEADLINE, PROGRAM, desktop, run, wait_for, window_of  # noqa: F401

QUILLCMD = os.environ.get("QUILLCMD", "")
DRAG_SOURCE = os.environ.get("DRAG_SOURCE", "")
PASSWORD = "Drop & Go 42"


def window_named(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                           capture_output=True, text=True, timeout=DEADLINE).stdout.split()
    return found[-1] if found else None


def centre(window):
    geometry = dict(line.split("=", 1) for line in run(
        "xdotool", "getwindowgeometry", "--shell", window).split())
    return (int(geometry["X"]) + int(geometry["WIDTH"]) // 2,
            int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2)


class Lines:
    """The lines a process prints, read as they come."""

    def __init__(self, stream):
        self._lines = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self._lines.put(line.strip())

    def next(self, what):
        try:
            return self._lines.get(timeout=DEADLINE)
        except queue.Empty:
            pytest.fail(f"timed out waiting for {what}")


def drag(source, target, said):
    """Presses on source, moves in steps onto target and lets go there once
    the target has said it takes the drop (the drag and drop protocol's
    answers come and go between the programs while the pointer moves)."""
    (x0, y0), (x1, y1) = centre(source), centre(target)
    run("xdotool", "mousemove", "--sync", str(x0), str(y0), "mousedown", "1")
    for step in range(1, 21):
        x = x0 + (x1 - x0) * step // 20
        y = y0 + (y1 - y0) * step // 20
        run("xdotool", "mousemove", "--sync", str(x), str(y))
    run("xdotool", "mousemove", "--sync", str(x1 + 1), str(y1 + 1))
    assert said.next("the target's answer") == "over"
    run("xdotool", "mousemove", "--sync", str(x1), str(y1))
    run("xdotool", "mouseup", "1")


def test_files_dragged_from_a_file_manager_end_up_encrypted(desktop, tmp_path):
    env, settings = desktop
    assert QUILLCMD and DRAG_SOURCE, "QUILLCMD and DRAG_SOURCE must name the programs"
    # No log viewer may start on a machine without a desktop.
    settings.parent.mkdir(parents=True)
    settings.write_text("[1.3]\ncheckLogOpenOnError=false\n")
    data = tmp_path / "data"
    (data / "folder").mkdir(parents=True)
    contents = {"one.txt": b"first file\n" * 100, "two.bin": os.urandom(70000),
                "folder/three.txt": b"inside a folder\n"}
    for name, content in contents.items():
        (data / name).write_bytes(content)
    dropped = [data / "one.txt", data / "two.bin", data / "folder"]

    app = subprocess.Popen([PROGRAM], env=env)
    source = subprocess.Popen([DRAG_SOURCE, *map(str, dropped)], env=env,
                              stdout=subprocess.PIPE, text=True)
    try:
        window = wait_for("quilldesk", lambda: window_of(app))
        run("xdotool", "windowactivate", "--sync", window)
        run("xdotool", "type", "--delay", "20", PASSWORD)
        run("xdotool", "key", "Tab")
        run("xdotool", "type", "--delay", "20", PASSWORD)
        source_window = wait_for("the drag source", lambda: window_of(source))
        # Side by side, so that the drag crosses from one to the other.
        run("xdotool", "windowmove", "--sync", source_window, "700", "200")
        run("xdotool", "windowmove", "--sync", window, "200", "200")

        said = Lines(source.stdout)
        drag(source_window, window, said)
        assert said.next("the drag's end") == "copy"  # a move was offered, a copy taken

        summary = wait_for("the summary", lambda: window_named("REPORT SUMMARY"))
        run("xdotool", "windowactivate", "--sync", summary, "key", "Return")
        wait_for("the summary's end", lambda: not window_named("REPORT SUMMARY"))
        run("xdotool", "windowactivate", "--sync", window, "key", "Escape")
        assert app.wait(timeout=DEADLINE) == 0
    finally:
        for process in (app, source):
            if process.poll() is None:
                process.kill()
                process.wait()

    # Each file is now name.aes, and decrypts to what it was.
    for name, content in contents.items():
        assert not (data / name).exists()
        encrypted = data / (name + ".aes")
        assert encrypted.read_bytes()[:16] != content[:16]
        subprocess.run([QUILLCMD, "d", "-p", PASSWORD, "-q", "-lx", str(encrypted)], check=True,
                       timeout=DEADLINE)
        assert (data / name).read_bytes() == content
