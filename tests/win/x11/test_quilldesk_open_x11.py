"""quilldesk opened as a file manager opens it: files on its command line wait
in the window until Enter, a second start hands its files to the running
window, and names of every kind, given or dropped, are processed as their
bytes. The real program in a real X server under openbox (xvfb-run, see
tests/win/CMakeLists.txt); QUILLDESK, QUILLCMD and DRAG_SOURCE name the
programs."""

import os
import subprocess
import tempfile

import pytest

from test_quilldesk_drop_x11 import Lines, drag, window_named
from test_quilldesk_x11 import DEADLINE, PROGRAM, desktop, inside, run, wait_for, window_of  # noqa: F401

QUILLCMD = os.environ.get("QUILLCMD", "")
DRAG_SOURCE = os.environ.get("DRAG_SOURCE", "")
PASSWORD = "Open & Go 42"
# Names a file manager can send: characters that URIs encode, UTF-8 letters,
# and bytes that are no UTF-8 (Latin-1 from an old archive).
AWKWARD = [b"with space.txt", b"100% sure.txt", b"#hash.txt", b"what?.txt",
           "Grüße.txt".encode(), b"caf\xe9 latin1.txt", b"\xff\xfe.txt"]
LINE_FEED = b"line\nfeed.txt"  # refused: it would split the run's file list


@pytest.fixture
def session(desktop):
    """The desktop with settings that keep the log and open no viewer, and a
    short runtime folder (a socket's path has at most 107 bytes)."""
    env, settings = desktop
    settings.parent.mkdir(parents=True)
    settings.write_text("[1.3]\ncheckLogOpenOnError=false\ncheckLogDeleteOnExit=false\n")
    with tempfile.TemporaryDirectory(prefix="qv") as runtime:
        os.chmod(runtime, 0o700)
        yield dict(env, XDG_RUNTIME_DIR=runtime)


def the_window(app):
    """The one window of quilldesk on the display, made active."""
    window = wait_for("quilldesk", lambda: window_of(app))
    run("xdotool", "windowactivate", "--sync", window)
    return window


def type_passwords(window, retyped=True):
    """The password, and again in the second field unless Decryption greys it."""
    run("xdotool", "windowactivate", "--sync", window)
    run("xdotool", "type", "--delay", "20", PASSWORD)
    if retyped:
        run("xdotool", "key", "Tab")
        run("xdotool", "type", "--delay", "20", PASSWORD)


def dismiss_summary():
    """Waits for the run's summary box and closes it."""
    summary = wait_for("the summary", lambda: window_named("REPORT SUMMARY"))
    run("xdotool", "windowactivate", "--sync", summary, "key", "Return")
    wait_for("the summary's end", lambda: not window_named("REPORT SUMMARY"))


def ended(app):
    try:
        return app.wait(timeout=DEADLINE)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()


def encrypted_files(folder, names):
    """name.aes for each name, made by quillcmd; the plain contents by name."""
    contents = {}
    for name in names:
        contents[name] = f"contents of {name}\n".encode() * 50
        (folder / name).write_bytes(contents[name])
        subprocess.run([QUILLCMD, "e", "-p", PASSWORD, "-q", "-lx", str(folder / name)],
                       check=True, timeout=DEADLINE)
        assert (folder / (name + ".aes")).exists()
    return contents


def test_given_files_wait_for_enter_and_later_starts_hand_theirs_over(session, tmp_path):
    assert QUILLCMD, "QUILLCMD must name quillcmd"
    env = session
    data = tmp_path / "data"
    data.mkdir()
    contents = encrypted_files(data, ["a.txt", "b.txt", "c.txt", "d.txt"])
    aes = {name: data / (name + ".aes") for name in contents}

    app = subprocess.Popen([PROGRAM, "--decrypt", aes["a.txt"], aes["b.txt"]], env=env)
    try:
        window = the_window(app)
        # The two wait: the window has made room for the line that says so.
        waiting_height = inside(window)[3]
        # Decryption takes the first field alone: Enter there runs them.
        type_passwords(window, retyped=False)
        run("xdotool", "key", "Return")
        dismiss_summary()
        for name in ("a.txt", "b.txt"):
            assert (data / name).read_bytes() == contents[name]
            assert not aes[name].exists()
        plain_height = wait_for("the line's end", lambda: (h := inside(window)[3]) < waiting_height
                                and h)

        # A second start hands its file over and ends, without a window.
        second = subprocess.run([PROGRAM, aes["c.txt"]], env=env, timeout=DEADLINE,
                                capture_output=True, text=True)
        assert (second.returncode, second.stderr) == (0, "")
        wait_for("the file to wait", lambda: inside(window)[3] == waiting_height)
        assert run("xdotool", "search", "--onlyvisible", "--name",
                   "^Quillvane Lite$").split() == [window]
        run("xdotool", "windowactivate", "--sync", window, "key", "Return")
        dismiss_summary()
        assert (data / "c.txt").read_bytes() == contents["c.txt"]
        assert inside(window)[3] == plain_height

        # Esc with a file waiting ends the program and changes nothing.
        before = aes["d.txt"].read_bytes(), aes["d.txt"].stat().st_mtime_ns
        subprocess.run([PROGRAM, "--decrypt", aes["d.txt"]], env=env, timeout=DEADLINE,
                       check=True)
        wait_for("the file to wait", lambda: inside(window)[3] == waiting_height)
        run("xdotool", "windowactivate", "--sync", window, "key", "Escape")
        assert ended(app) == 0
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
    assert (aes["d.txt"].read_bytes(), aes["d.txt"].stat().st_mtime_ns) == before
    assert not (data / "d.txt").exists()


def awkward_folder(tmp_path):
    """The folder (as bytes) with a file of each awkward name, and their contents."""
    folder = os.fsencode(tmp_path / "names")
    os.mkdir(folder)
    contents = {name: b"contents of " + name for name in AWKWARD}
    contents[LINE_FEED] = b"stays"
    for name, content in contents.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
    return folder, contents


def check_awkward_run(folder, contents, log):
    """Every file encrypted in place and decrypting to its bytes; the line feed
    refused, reported and counted."""
    assert sorted(os.listdir(folder)) == sorted([LINE_FEED] + [n + b".aes" for n in AWKWARD])
    assert b"\n7 file(s) processed (" in log and b"), 1 error(s)\n" in log, log
    refused = (b">>> ERROR(-45): Unable to list file " + folder +
               b"/line\\x0afeed.txt (its path contains a line feed)\n")
    assert refused in log, log
    # The line feed's name is refused again: the batch has that failure.
    decrypted = subprocess.run([QUILLCMD, "d", "-p", PASSWORD, "-q", "-lx", folder],
                               timeout=DEADLINE)
    assert decrypted.returncode == 1
    for name, content in contents.items():
        with open(os.path.join(folder, name), "rb") as f:
            assert f.read() == content, name


@pytest.mark.parametrize("way", ["command line", "drop"])
def test_names_of_every_kind(session, tmp_path, way):
    assert QUILLCMD and DRAG_SOURCE, "QUILLCMD and DRAG_SOURCE must name the programs"
    env = session
    folder, contents = awkward_folder(tmp_path)
    paths = [os.path.join(folder, name) for name in contents]
    given = paths if way == "command line" else []
    app = subprocess.Popen([os.fsencode(PROGRAM), b"--encrypt", *given], env=env)
    source = None
    try:
        window = the_window(app)
        type_passwords(window)
        if way == "command line":
            run("xdotool", "key", "Return")
        else:
            source = subprocess.Popen([os.fsencode(DRAG_SOURCE), *paths], env=env,
                                      stdout=subprocess.PIPE, text=True)
            source_window = wait_for("the drag source", lambda: window_of(source))
            run("xdotool", "windowmove", "--sync", source_window, "700", "200")
            run("xdotool", "windowmove", "--sync", window, "200", "200")
            said = Lines(source.stdout)
            drag(source_window, window, said)
            assert said.next("the drag's end") == "copy"
        dismiss_summary()
        with open(os.path.join(tmp_path, "aeslog.txt"), "rb") as f:
            log = f.read()
        run("xdotool", "windowactivate", "--sync", window, "key", "Escape")
        assert ended(app) == 0
    finally:
        for process in (app, source):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
    check_awkward_run(folder, contents, log)
