"""The password stays out of sight: never in the log, the outputs, the file list or any file a run
leaves or works with; not in the process's argument vector or environment once parsed; typed at
a terminal without echo; taken from QUILLCMD_PASSWORD when "-p" is not given."""
import os
import pathlib
import select
import subprocess
import termios
import time

import pytest

from paused_run import kernel_shows_pipe_waits, pipe_content, start_paused

PASSWORD = "Qv7#hidden-Pw!x"
SECRET = PASSWORD.encode()
ENDING = "\n\nUnable to continue. (Type -? or -h to get help)"


def environment(tmp, **extra):
    env = dict(os.environ, TMP=str(tmp))
    env.pop("QUILLCMD_PASSWORD", None)
    env.update(extra)
    return env


def make_tree(root, count=4, size=3000):
    root.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        # Printable text that holds no run of the password's bytes.
        (root / f"doc{i}.txt").write_bytes(bytes((i * 7 + n * 13) % 26 + 97 for n in range(size)))
    return {p.name: p.read_bytes() for p in root.iterdir()}


def every_file(*folders):
    for folder in folders:
        for path in pathlib.Path(folder).rglob("*"):
            if path.is_file() and not path.is_symlink():
                yield path


def assert_not_in_any_file(*folders, secret=SECRET):
    for path in every_file(*folders):
        assert secret not in path.read_bytes(), path


def run_quiet(quillcmd, args, tmp):
    return subprocess.run([quillcmd, *args], env=environment(tmp), capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=120)


# Each pair encrypts and decrypts again under the same mode, wiping, compression and naming.
ROUND_TRIPS = [
    ["-m", "ecb"], ["-m", "ofb", "-w", "-wl", "1"], ["-cf", "gzip", "-n"],
    ["-cf", "bzip2", "-m", "cfb", "-w", "-wl", "1"], ["-k", "128"],
]


@pytest.mark.parametrize("level", "1234")
def test_no_file_or_output_shows_the_password(quillcmd, tmp_path, level):
    data, tmp = tmp_path / "d", tmp_path / "t"
    tmp.mkdir()
    make_tree(data)
    (data / "readonly.txt").write_text("kept")
    (data / "readonly.txt").chmod(0o444)  # deleting the original fails: a rollback
    (data / "damaged.aes").write_bytes(os.urandom(2000))  # decrypting it fails
    originals = {p.name: p.read_bytes() for p in data.iterdir()}
    log = tmp / "log.txt"
    shown = b""
    for options in ROUND_TRIPS:
        for command in ("e", "d") if "-k" not in options else ("a", "a"):
            args = [command, *options, "-p", PASSWORD, "-v", level, "-lv", level, "-lo", str(log),
                    "-r", str(data)]
            result = run_quiet(quillcmd, args, tmp)
            # The read-only and the damaged file fail on purpose.
            assert result.returncode == 1, (args, result.stderr)
            assert SECRET not in result.stdout + result.stderr, args
            assert SECRET not in log.read_bytes(), args
            assert_not_in_any_file(data, tmp)
            shown += result.stdout
    if level >= "2":
        assert b">>> ERROR(" in shown  # the error paths were taken too
    if level == "4":
        assert b"[Rollback]" in shown and b"Wipe (lev=1)" in shown
    data.joinpath("readonly.txt").chmod(0o644)
    assert {p.name: p.read_bytes() for p in data.iterdir()} == originals


def test_fatal_errors_name_no_password(quillcmd, tmp_path):
    for args in (["-p", PASSWORD, "-X"], ["-p", PASSWORD, "-k", "512"], ["-p", PASSWORD * 3],
                 ["e", "-p", PASSWORD, "-cl", "x"], ["-p", PASSWORD, "-wl", "-v"]):
        result = run_quiet(quillcmd, [*args, "-lx", "nothing"], tmp_path)
        assert b">>> " in result.stderr
        assert SECRET not in result.stdout + result.stderr, args





@pytest.mark.parametrize("source", ["argument", "environment"])
def test_paused_run_shows_the_password_nowhere(quillcmd, tmp_path, source):
    """quillcmd writes its messages into a one-page pipe that nobody reads: with many files at
    verbose level 4 it blocks on standard output in the middle of the processing pass, before
    its file list is removed. The list, the temporary files, the log, the argument vector and
    the environment are then inspected as they are."""
    if not kernel_shows_pipe_waits():
        pytest.skip("the kernel does not show where a process waits (/proc/<pid>/wchan)")
    data, tmp = tmp_path / "d", tmp_path / "t"
    tmp.mkdir()
    originals = make_tree(data, count=40, size=20000)
    log = tmp / "log.txt"
    args = [quillcmd, "e", "-cf", "gzip", "-v", "4", "-lv", "4", "-lo", str(log), str(data)]
    # One file at a time: files in flight would finish the batch while their
    # messages wait in memory, and the pause would fall after the last file.
    extra = {"QV_FILES_IN_FLIGHT": "1"}
    if source == "argument":
        args[2:2] = ["-p", PASSWORD]
    else:
        extra["QUILLCMD_PASSWORD"] = PASSWORD
    process, read_end = start_paused(args, stderr=subprocess.PIPE, env=environment(tmp, **extra))
    try:
        assert pipe_content(read_end) > 2048  # blocked on a full pipe, not on its first line
        lists = list(tmp.glob("~files.tmp*"))
        assert len(lists) == 1
        listed = lists[0].read_bytes().split(b"\n")
        assert len(listed) == 41 and listed[-1] == b""  # complete: processing has begun
        assert process.poll() is None
        proc = pathlib.Path(f"/proc/{process.pid}")
        cmdline = (proc / "cmdline").read_bytes()
        assert b"-lv\x004\x00" in cmdline  # the rest of the arguments is still there
        assert SECRET not in cmdline
        assert SECRET not in (proc / "environ").read_bytes()
        if source == "environment":
            assert b"QUILLCMD_PASSWORD=" in (proc / "environ").read_bytes()
        assert_not_in_any_file(data, tmp)
        # Some files are done, the rest still waits: the inspection fell mid-run.
        names = {p.name for p in data.iterdir()}
        assert any(n.endswith(".gz.aes") for n in names)
        assert names & set(originals)
    finally:
        # Drain standard output so the run can finish.
        output = b""
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            output += chunk
        os.close(read_end)
        stderr = process.communicate(timeout=120)[1]
    assert process.returncode == 0, stderr
    assert SECRET not in output + stderr + log.read_bytes()
    assert sorted(p.name for p in data.iterdir()) == sorted(n + ".gz.aes" for n in originals)
    assert list(tmp.glob("~files.tmp*")) == []


# --- QUILLCMD_PASSWORD -------------------------------------------------------------------------

def test_environment_variable_replaces_the_switch(quillcmd, tmp_path):
    data, tmp = tmp_path / "d", tmp_path / "t"
    tmp.mkdir()
    originals = make_tree(data, count=2)
    env = environment(tmp, QUILLCMD_PASSWORD=PASSWORD)
    encrypted = subprocess.run([quillcmd, "e", "-lx", str(data)], env=env, capture_output=True,
                               stdin=subprocess.DEVNULL, timeout=60)
    assert encrypted.returncode == 0 and encrypted.stderr == b""
    assert sorted(p.name for p in data.iterdir()) == sorted(n + ".aes" for n in originals)
    # The same password given with -p opens the files.
    decrypted = subprocess.run([quillcmd, "d", "-p", PASSWORD, "-lx", str(data)],
                               env=environment(tmp), capture_output=True,
                               stdin=subprocess.DEVNULL, timeout=60)
    assert decrypted.returncode == 0
    assert {p.name: p.read_bytes() for p in data.iterdir()} == originals


@pytest.mark.parametrize("value,code,message", [
    ("", -26, "Missing valid password parameter (-p)."),
    ("x" * 33, -22, "Password exceeds 32 bytes (-p)."),
])
def test_environment_variable_follows_the_rules_of_the_switch(quillcmd, tmp_path, value, code,
                                                             message):
    result = subprocess.run([quillcmd, "e", "-lx", "nothing"], cwd=tmp_path,
                            env=environment(tmp_path, QUILLCMD_PASSWORD=value),
                            capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)
    assert result.stderr == f"\n>>> ERROR({code}): {message}{ENDING}\n"
    assert result.returncode == code & 0xFF


# --- the terminal -------------------------------------------------------------------------------

class Terminal:
    """quillcmd with a pseudo-terminal as standard input; standard error is a pipe."""

    def __init__(self, quillcmd, args, tmp):
        self.master, self.slave = os.openpty()
        self.process = subprocess.Popen([quillcmd, *args], stdin=self.slave,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=environment(tmp))
        self.stderr = b""

    def wait_for(self, text):
        deadline = time.monotonic() + 30
        while not self.stderr.endswith(text):
            assert time.monotonic() < deadline, self.stderr
            ready, _, _ = select.select([self.process.stderr], [], [], 1)
            if ready:
                chunk = os.read(self.process.stderr.fileno(), 4096)
                assert chunk, f"standard error ended before {text!r}: {self.stderr!r}"
                self.stderr += chunk

    def echo_is_on(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)

    def type(self, line):
        os.write(self.master, line + b"\n")

    def finish(self):
        stdout, rest = self.process.communicate(timeout=60)
        self.stderr += rest
        # What the terminal showed back while the lines were typed.
        shown = b""
        while select.select([self.master], [], [], 0)[0]:
            chunk = os.read(self.master, 4096)
            if not chunk:
                break
            shown += chunk
        echo_after = self.echo_is_on()
        os.close(self.master)
        os.close(self.slave)
        return stdout, shown, echo_after


def test_terminal_prompt_twice_without_echo_to_encrypt(quillcmd, tmp_path):
    data = tmp_path / "d"
    originals = make_tree(data, count=1)
    terminal = Terminal(quillcmd, ["e", "-lx", str(data)], tmp_path)
    assert terminal.echo_is_on()
    terminal.wait_for(b"Password: ")
    assert not terminal.echo_is_on()
    terminal.type(SECRET)
    terminal.wait_for(b"Repeat password: ")
    assert not terminal.echo_is_on()
    terminal.type(SECRET)
    stdout, shown, echo_after = terminal.finish()
    assert terminal.process.returncode == 0, terminal.stderr
    assert terminal.stderr == b"Password: Repeat password: "
    assert shown == b"\r\n\r\n"  # only the line feeds are echoed
    assert echo_after
    assert SECRET not in stdout
    [(name, _)] = originals.items()
    assert [p.name for p in data.iterdir()] == [name + ".aes"]
    decrypted = subprocess.run([quillcmd, "d", "-p", PASSWORD, "-lx", str(data)],
                               env=environment(tmp_path), capture_output=True,
                               stdin=subprocess.DEVNULL, timeout=60)
    assert decrypted.returncode == 0
    assert {p.name: p.read_bytes() for p in data.iterdir()} == originals


def test_terminal_prompt_once_to_decrypt(quillcmd, tmp_path):
    data = tmp_path / "d"
    originals = make_tree(data, count=1)
    subprocess.run([quillcmd, "e", "-p", PASSWORD, "-lx", str(data)], env=environment(tmp_path),
                   capture_output=True, stdin=subprocess.DEVNULL, timeout=60, check=True)
    terminal = Terminal(quillcmd, ["d", "-lx", str(data)], tmp_path)
    terminal.wait_for(b"Password: ")
    terminal.type(SECRET)
    _, shown, echo_after = terminal.finish()
    assert terminal.process.returncode == 0
    assert terminal.stderr == b"Password: "
    assert shown == b"\r\n" and echo_after
    assert {p.name: p.read_bytes() for p in data.iterdir()} == originals


def test_terminal_passwords_that_differ_stop_the_run(quillcmd, tmp_path):
    data = tmp_path / "d"
    originals = make_tree(data, count=1)
    terminal = Terminal(quillcmd, ["a", "-lx", str(data)], tmp_path)
    terminal.wait_for(b"Password: ")
    terminal.type(SECRET)
    terminal.wait_for(b"Repeat password: ")
    terminal.type(SECRET + b"2")
    stdout, shown, echo_after = terminal.finish()
    assert terminal.stderr == (b"Password: Repeat password: \n>>> ERROR(-27): "
                               b"The two passwords typed differ." + ENDING.encode() + b"\n")
    assert terminal.process.returncode == -27 & 0xFF
    assert stdout == b"" and echo_after and SECRET not in shown
    assert {p.name: p.read_bytes() for p in data.iterdir()} == originals


def test_terminal_end_of_input_is_a_missing_password(quillcmd, tmp_path):
    terminal = Terminal(quillcmd, ["d", "-lx", "nothing"], tmp_path)
    terminal.wait_for(b"Password: ")
    os.write(terminal.master, termios.tcgetattr(terminal.slave)[6][termios.VEOF])
    terminal.finish()
    assert terminal.stderr.endswith(b"ERROR(-26): Missing valid password parameter (-p)." +
                                    ENDING.encode() + b"\n")
    assert terminal.process.returncode == -26 & 0xFF


@pytest.mark.parametrize("word,shown", [("-i", b"\n[Settings]\n"), ("-h", b"\nUsage: ")])
def test_terminal_information_pages_ask_for_nothing(quillcmd, tmp_path, word, shown):
    terminal = Terminal(quillcmd, ["e", word], tmp_path)
    stdout, echoed, echo_after = terminal.finish()
    assert terminal.process.returncode == 0
    assert terminal.stderr == b"" and echoed == b"" and echo_after
    assert shown in stdout
