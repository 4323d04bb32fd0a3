"""Names reach the terminal and the log with their control characters escaped ("\\x1b"), so that a
file named with an escape sequence can neither retitle the terminal nor erase a line; the file is
still processed under its real name."""
import os
import re
import subprocess

import pytest

PASSWORD = "shown-names"

# Names as the file system holds them, and as the console and the log show them.
HOSTILE = [
    (b"\x1b]0;owned\x07", rb"\x1b]0;owned\x07"),
    (b"\x1b[2Kerased", rb"\x1b[2Kerased"),
    (b"cr\rover", rb"cr\x0dover"),
    (b"csi\x9b2J", rb"csi\x9b2J"),            # C1 byte outside UTF-8
    (b"nel\xc2\x85.txt", rb"nel\xc2\x85.txt"),  # U+0085 in UTF-8
    (b"back\\x1b", rb"back\\x1b"),            # reads as itself, not as an escape
]
ORDINARY = [b"Gr\xc3\xbc\xc3\x9fe \xe2\x9c\x93.txt", b"caf\xe9 latin-1", b"back\\slash"]
# What a terminal acts on: C0 but the line feed, DEL, and C1 (in UTF-8 or as a lone byte).
ACTIVE = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f\udc80-\udc9f]")


def environment(tmp):
    env = dict(os.environ, TMP=str(tmp))
    env.pop("QUILLCMD_PASSWORD", None)
    return env


def quillcmd_run(quillcmd, args, tmp):
    return subprocess.run([quillcmd, *args], cwd=tmp, env=environment(tmp), capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=120)


def without_progress(output):
    return re.sub(rb"\d\d\d%\x08{4}", b"", output).replace(b"\r\n", b"\n")


def active(output):
    """What output holds of ACTIVE, beside the program's own line ends and progress backspaces."""
    text = output.replace(b"\r\n", b"\n").replace(b"\b", b"")
    return ACTIVE.findall(text.decode("utf-8", errors="surrogateescape"))


def test_names_are_shown_escaped_and_processed_by_their_real_names(quillcmd, tmp_path):
    data, tmp = tmp_path / "d", tmp_path / "t"
    data.mkdir()
    tmp.mkdir()
    folder = os.fsencode(data)
    for name, _ in HOSTILE:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"data of " + name)
    for name in ORDINARY:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"ordinary")
    # Read-only: its original cannot be deleted, so it is rolled back and its error line names it.
    os.chmod(os.path.join(folder, HOSTILE[0][0]), 0o444)
    log = tmp / "log.txt"
    result = quillcmd_run(quillcmd, ["e", "-p", PASSWORD, "-v", "4", "-lv", "4", "-lo", log, data],
                          tmp)
    assert result.returncode == 0, result.stderr
    written = log.read_bytes()
    for output in (result.stdout, written):
        assert active(output) == []
        for name, shown in HOSTILE:
            assert (b"Encrypt " + folder + b"/" + shown + b" to " + shown + b".aes [OK]"
                    in without_progress(output))
        assert b">>> ERROR(-4): " in output and HOSTILE[0][1] in output.split(b">>> ERROR(-4)")[1]
        for name in ORDINARY:
            assert folder + b"/" + name + b" to " in output
    names = set(os.listdir(folder))
    assert {name + b".aes" for name, _ in HOSTILE[1:]} | {name + b".aes" for name in ORDINARY} <= names
    assert HOSTILE[0][0] in names  # rolled back
    decrypted = quillcmd_run(quillcmd, ["d", "-p", PASSWORD, "-lx", data], tmp)
    assert decrypted.returncode == 0
    for name, _ in HOSTILE[1:]:
        with open(os.path.join(folder, name), "rb") as f:
            assert f.read() == b"data of " + name


@pytest.mark.parametrize("args,code,where", [
    # The log cannot be made: its name reaches standard error.
    (["e", "-lo", b"missing\x1b[2K/log.txt", b"nothing"], 0, "stderr"),
    # The settings report names the patterns and the log.
    (["e", "-lo", b"log\x1b]0;owned\x07", b"\x1b[2K*", "-i"], 0, "stdout"),
    # A name that looks like a switch: the fatal error names it.
    (["e", b"-\x1b[2K"], -60, "stderr"),
    # The option warning names the log.
    (["e", "-lo", b"log\x1b[2K", b"nothing", "-lo"], 0, "stderr"),
])
def test_reports_and_errors_show_names_escaped(quillcmd, tmp_path, args, code, where):
    result = quillcmd_run(quillcmd, [*args, "-p", PASSWORD], tmp_path)
    assert result.returncode == code & 0xFF, result.stderr
    shown = getattr(result, where)
    assert rb"\x1b" in shown
    assert active(result.stdout + result.stderr) == []
