"""Odd file systems and inputs: each gives a clear error or is processed correctly, and nothing is
lost. Every case checks what the run reported, its summary, and that each file's data is still
there afterwards (as the file itself or as an encrypted file that decrypts to it)."""
import os
import pathlib
import re
import signal
import stat
import subprocess

import pytest

from paused_run import kernel_shows_pipe_waits, start_paused

PASSWORD = "hostile-pw"


def environment(tmp):
    env = dict(os.environ, TMP=str(tmp))
    env.pop("QUILLCMD_PASSWORD", None)
    return env


def run(quillcmd, args, tmp, prefix=()):
    return subprocess.run([*prefix, quillcmd, *args, "-p", PASSWORD, "-lx"], env=environment(tmp),
                          capture_output=True, stdin=subprocess.DEVNULL, timeout=120)


def summary(stdout):
    match = re.search(rb"(\d+) file\(s\) processed \([\d']+ bytes\), (\d+) error\(s\)", stdout)
    assert match, stdout
    return int(match.group(1)), int(match.group(2))


def contents(folder):
    """Every regular file below folder by its path relative to it (bytes), with its content."""
    found = {}
    for directory, _, files in os.walk(os.fsencode(folder)):
        for name in files:
            path = os.path.join(directory, name)
            if stat.S_ISREG(os.lstat(path).st_mode):
                with open(path, "rb") as f:
                    found[os.path.relpath(path, os.fsencode(folder))] = f.read()
    return found


# --- names --------------------------------------------------------------------------------------

NAMES = [
    b"with blanks  inside .txt", b" leading blank", b"trailing blank ", b"'single' quotes",
    b'"double" quotes', b"-leading-dash", b"--help", b"-p", b"back\\slash", b"star*and?mark",
    b"\xff\xfe not UTF-8 \xc3(", b"caf\xc3\xa9 UTF-8", b"\x01control\x7f", b".hidden",
    b"no-extension", b"dots...", b"x" * 240 + b".ext", b"~aes.tmp", b"~unpack.tmp",
    b"name.gz", b"name.bz",
]


def test_odd_names_make_the_round_trip(quillcmd, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    for i, name in enumerate(NAMES):
        with open(os.path.join(os.fsencode(data), name), "wb") as f:
            f.write(name * (i + 1))
    # A line feed would split the file list's line: such a name is refused, and kept.
    (data / "line\nfeed").write_bytes(b"refused")
    refused = f">>> ERROR(-45): Unable to list file {data}/line\\x0afeed (its path contains a line feed)"
    expected = contents(data)
    for options in ([], ["-cf", "gzip"], ["-cf", "bzip2", "-n"]):
        encrypted = run(quillcmd, ["e", *options, str(data)], tmp_path)
        assert summary(encrypted.stdout) == (len(NAMES), 1), encrypted.stdout
        assert refused.encode() in encrypted.stdout
        assert set(contents(data)) & set(expected) == {b"line\nfeed"}
        decrypted = run(quillcmd, ["d", str(data)], tmp_path)
        assert summary(decrypted.stdout) == (len(NAMES), 1), decrypted.stdout
        assert contents(data) == expected


NAME_LIMIT_CASES = [
    # The ".aes" result name is longer than a folder entry may be: the rename fails.
    (["e"], -12, rb"Unable to move '.*/~aes\.tmp' to '.*\.aes'"),
    # The compressed intermediate's name is too long already.
    (["e", "-cf", "gzip"], -5, rb"Unable to open file .*\.gz \(write mode\)"),
]


@pytest.mark.parametrize("args,code,message", NAME_LIMIT_CASES, ids=["aes", "gz"])
def test_a_name_at_the_length_limit_fails_cleanly(quillcmd, tmp_path, args, code, message):
    data = tmp_path / "data"
    data.mkdir()
    name = "n" * 253
    (data / name).write_bytes(b"long name")
    result = run(quillcmd, [*args, str(data)], tmp_path)
    assert summary(result.stdout) == (0, 1)
    [line] = re.findall(rb"^>>> ERROR\((-?\d+)\): (.*)$", result.stdout, re.MULTILINE)
    assert int(line[0]) == code and re.fullmatch(message, line[1]), line
    assert contents(data) == {name.encode(): b"long name"}


@pytest.mark.parametrize("pattern,found,reported", [
    ("-leading", None, b">>> ERROR(-60): Switch -leading doesn't match any available one."),
    ("./-leading", 1, None),
    ("nothing-here*", 0, None),
    ("no/such/folder/", 0, None),
    ("no/such/folder/*.txt", 0, None),
    ("[a-z]*", 0, None),  # no character classes: the name "[a-z]*" does not exist
], ids=["dash", "dot-slash dash", "no match", "no folder", "mask in no folder", "brackets"])
def test_patterns(quillcmd, tmp_path, pattern, found, reported):
    (tmp_path / "-leading").write_bytes(b"dash")
    (tmp_path / "plain.txt").write_bytes(b"plain")
    result = subprocess.run([quillcmd, "e", "-p", PASSWORD, "-lx", pattern], cwd=tmp_path,
                            env=environment(tmp_path), capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=60)
    if reported is not None:
        assert reported in result.stderr
        assert result.returncode == -60 & 0xFF
        assert contents(tmp_path) == {b"-leading": b"dash", b"plain.txt": b"plain"}
        return
    assert result.returncode == 0 and result.stderr == b""
    assert f"Found {found} file(s)".encode() in result.stdout
    assert summary(result.stdout) == (found, 0)
    if found == 0:
        assert contents(tmp_path) == {b"-leading": b"dash", b"plain.txt": b"plain"}
    else:
        assert sorted(contents(tmp_path)) == [b"-leading.aes", b"plain.txt"]


# --- deep trees ---------------------------------------------------------------------------------

def make_deep(root, levels, component, content):
    """A chain of folders built through descriptors: it may grow past what one path can name."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for _ in range(levels):
            os.mkdir(component, dir_fd=fd)
            inner = os.open(component, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        with open(os.open("deep.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as f:
            f.write(content)
    finally:
        os.close(fd)


def deep_contents(root, levels, component):
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for _ in range(levels):
            inner = os.open(component, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        names = sorted(os.listdir(fd))
        found = {}
        for name in names:
            with open(os.open(name, os.O_RDONLY, dir_fd=fd), "rb") as f:
                found[name] = f.read()
        return found
    finally:
        os.close(fd)


def test_very_deep_trees(quillcmd, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    (data / "short").mkdir()
    make_deep(data / "short", 500, "d", b"five hundred folders down")
    (data / "long").mkdir()
    make_deep(data / "long", 30, "L" * 200, b"beyond what one path can name")
    encrypted = run(quillcmd, ["e", "-r", str(data)], tmp_path)
    assert summary(encrypted.stdout) == (1, 1)
    [line] = re.findall(rb"^>>> ERROR\(-45\): Unable to search folder .*$", encrypted.stdout,
                        re.MULTILINE)
    assert b"(the paths of its files would be longer than 4095 bytes)" in line
    assert list(deep_contents(data / "short", 500, "d")) == ["deep.txt.aes"]
    assert deep_contents(data / "long", 30, "L" * 200) == {"deep.txt": b"beyond what one path "
                                                                       b"can name"}
    decrypted = run(quillcmd, ["d", "-r", str(data)], tmp_path)
    assert summary(decrypted.stdout) == (1, 1)  # the too deep folder is reported again
    assert deep_contents(data / "short", 500, "d") == {"deep.txt": b"five hundred folders down"}


# --- permissions --------------------------------------------------------------------------------

def test_unreadable_files_and_folders_as_an_ordinary_user(quillcmd, public_folder, as_nobody):
    prefix, binary = as_nobody
    tmp, data = public_folder / "tmp", public_folder / "data"
    tmp.mkdir()
    for name, body in [("readable.txt", b"r"), ("unreadable.txt", b"u"),
                       ("locked/inner.txt", b"l"), ("unsearchable/inner.txt", b"s")]:
        (data / name).parent.mkdir(parents=True, exist_ok=True)
        (data / name).write_bytes(body)
    expected = contents(data)
    subprocess.run(["chown", "-R", "nobody:nogroup", str(tmp), str(data)], check=True)
    (data / "unreadable.txt").chmod(0o200)
    (data / "locked").chmod(0)
    (data / "unsearchable").chmod(0o444)

    result = run(str(binary), ["e", "-r", str(data)], tmp, prefix=prefix)
    assert result.returncode == 0, result.stderr
    assert summary(result.stdout) == (1, 3)
    errors = sorted(re.findall(rb"^>>> ERROR\((-?\d+)\): (.*)$", result.stdout, re.MULTILINE))
    assert errors == sorted([
        (b"-45", f"Unable to search folder {data}/locked/ (Permission denied)".encode()),
        (b"-45", f"Unable to search folder {data}/unsearchable/ (Permission denied)".encode()),
        (b"-5", f"Unable to open file {data}/unreadable.txt (read mode)".encode()),
    ])
    for name in ("unreadable.txt", "locked", "unsearchable"):
        (data / name).chmod(0o755)
    # Only the readable file was encrypted; it decrypts again.
    decrypted = run(quillcmd, ["d", str(data / "readable.txt.aes")], tmp)
    assert summary(decrypted.stdout) == (1, 0)
    assert contents(data) == expected


def test_read_only_original_is_kept_by_the_owner_write_rule(quillcmd, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    (data / "readonly.txt").write_bytes(b"read-only data")
    (data / "readonly.txt").chmod(0o444)
    result = run(quillcmd, ["e", "-cf", "gzip", str(data)], tmp_path)
    assert summary(result.stdout) == (0, 1)
    assert (b">>> ERROR(-4): Unable to delete " + str(data / "readonly.txt").encode() +
            b" (Read only file?)") in result.stdout
    assert contents(data) == {b"readonly.txt": b"read-only data"}
    forced = run(quillcmd, ["e", "-a", str(data)], tmp_path)
    assert summary(forced.stdout) == (1, 0)
    assert sorted(contents(data)) == [b"readonly.txt.aes"]


# --- files that change while the run works ------------------------------------------------------



def timeless(output):
    return re.sub(rb"in \d+\.\d\d sec", b"in T sec", output)


class PausedRun:
    """quillcmd at verbose level 3 whose standard output is a one-page pipe, filled so that
    exactly `before` fits: the write after it blocks, and the run is stopped there."""

    def __init__(self, quillcmd, args, tmp, before):
        if not kernel_shows_pipe_waits():
            pytest.skip("the kernel does not show where a process waits (/proc/<pid>/wchan)")
        self.filler = b"." * (4096 - len(before))
        self.process, self.read_end = start_paused(
            [quillcmd, *args, "-p", PASSWORD, "-lx", "-v", "3"], self.filler,
            stderr=subprocess.PIPE, env=environment(tmp))
        self.process.send_signal(signal.SIGSTOP)
        shown = os.read(self.read_end, 8192)
        assert timeless(shown) == timeless(self.filler + before), shown[len(self.filler):]

    def resume(self):
        self.process.send_signal(signal.SIGCONT)
        output = b""
        while chunk := os.read(self.read_end, 65536):
            output += chunk
        os.close(self.read_end)
        self.process.wait(timeout=60)
        return output


def found_line(count, size):
    grouped = f"{size:,}".replace(",", "'")
    return f"\nFound {count} file(s), {grouped} bytes in 0.00 sec\n".encode()


def test_a_file_that_vanishes_between_the_passes_is_skipped(quillcmd, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    (data / "stays.txt").write_bytes(b"s" * 1000)
    (data / "vanishes.txt").write_bytes(b"v" * 1000)
    paused = PausedRun(quillcmd, ["e", str(data)], tmp_path, found_line(2, 2000))
    (data / "vanishes.txt").unlink()
    output = paused.resume()
    assert paused.process.returncode == 0
    assert summary(output) == (1, 0)  # neither processed nor failed
    assert sorted(contents(data)) == [b"stays.txt.aes"]


def append(path):
    with path.open("ab") as f:
        f.write(b" and more")


def replace(path):
    """What an editor does: save into a new file and rename it over the old one."""
    path.with_name("new").write_bytes(b"edited")
    path.with_name("new").rename(path)


CHANGES = {"grows": append, "vanishes": pathlib.Path.unlink, "is replaced": replace}


@pytest.mark.parametrize("change", CHANGES)
def test_a_file_that_changes_before_its_original_is_deleted(quillcmd, tmp_path, change):
    """The run is stopped right after the file is encrypted, before the original is deleted."""
    data = tmp_path / "data"
    data.mkdir()
    source = data / "notes.txt"
    source.write_bytes(b"n" * 3000)
    before = found_line(1, 3000) + f"\nEncrypt {source} to notes.txt.aes ".encode() + b"000%\b\b\b\b"
    paused = PausedRun(quillcmd, ["e", str(data)], tmp_path, before)
    CHANGES[change](source)
    changed = source.read_bytes() if source.exists() else None
    output = paused.resume()
    assert paused.process.returncode == 0
    assert output.startswith(b"[OK] \n")
    assert summary(output) == (0, 1)
    verb = "was removed" if change == "vanishes" else "changed"
    assert (f">>> ERROR(-24): {source} {verb} while it was being encrypted; it is not "
            f"deleted.").encode() in output
    if change == "vanishes":
        # The encrypted copy holds the only data left: it stays, and decrypts.
        assert sorted(contents(data)) == [b"notes.txt.aes"]
        assert summary(run(quillcmd, ["d", str(data)], tmp_path).stdout) == (1, 0)
        assert contents(data) == {b"notes.txt": b"n" * 3000}
    else:
        # The newer data stays as it is; the encrypted copy of the older is removed.
        assert contents(data) == {b"notes.txt": changed}
