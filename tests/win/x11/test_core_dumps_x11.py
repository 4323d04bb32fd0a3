"""quilldesk killed with SIGABRT while it holds a typed password leaves no core file with the
password in it, although core files are asked for (ulimit -c unlimited). With the shim of the
core dump tests ($DUMP_SHIM, loaded with LD_PRELOAD) letting both of the program's protections do
nothing, the core appears and holds the password: the test can tell."""
import os
import pathlib
import resource
import signal
import subprocess

import pytest

from test_quilldesk_x11 import DEADLINE, PROGRAM, desktop, run, wait_for, window_of  # noqa: F401

PASSWORD = "Qv7#desk-Pw!x"


def unlimited_cores():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


@pytest.mark.parametrize("ignored,dumped", [("", False), ("dumpable,core-limit", True)])
def test_a_crash_leaves_no_core_with_the_typed_password(desktop, tmp_path, ignored, dumped):
    pattern = pathlib.Path("/proc/sys/kernel/core_pattern").read_text().strip()
    if pattern.startswith("|") or "/" in pattern:
        pytest.skip(f"core files do not go to the working folder here (core_pattern {pattern!r})")
    shim = os.environ.get("DUMP_SHIM", "")
    assert os.access(shim, os.R_OK), "DUMP_SHIM must name the shim library"
    env, _ = desktop
    env = dict(env, LD_PRELOAD=shim, QV_DUMP_SHIM_IGNORES=ignored)
    folder = tmp_path / "cwd"
    folder.mkdir()
    app = subprocess.Popen([PROGRAM], env=env, cwd=folder, preexec_fn=unlimited_cores)
    try:
        window = wait_for("quilldesk", lambda: window_of(app))
        run("xdotool", "windowactivate", "--sync", window)
        run("xdotool", "type", "--delay", "20", PASSWORD)
        # The menu opens once every key typed before the click has been taken.
        menus = lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)],
            capture_output=True, text=True, timeout=DEADLINE).stdout.split()
        run("xdotool", "mousemove", "--window", window, "40", "20", "click", "3")
        wait_for("the menu", lambda: len(menus()) > 1)
        app.send_signal(signal.SIGABRT)
        assert app.wait(timeout=DEADLINE) == -signal.SIGABRT
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
    cores = [p for p in folder.iterdir() if p.name.startswith("core")]
    if dumped:
        assert len(cores) == 1
        data = cores[0].read_bytes()
        assert PASSWORD.encode() in data or PASSWORD.encode("utf-16-le") in data
    else:
        assert cores == []
