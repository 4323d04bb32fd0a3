"""The log belongs to the user who runs quillcmd. In a folder every user shares, another user can
put a file, a symbolic link or a second name of one of the victim's own files where the log goes;
the run neither reads nor writes any of them. Under the default name the log goes to the user's
own folder instead; under a name the user chose, the run logs nowhere. Either way it says so."""
import ctypes
import os
import struct
import subprocess

import pytest

from quill_support import PASSWORD, unprivileged_prefix

IN_ACCESS, IN_MODIFY = 0x1, 0x2
NOBODY = 65534


class Watch:
    """inotify's reads and writes of one file (whichever name reaches it)."""

    def __init__(self, path):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        assert self.fd >= 0
        assert self.libc.inotify_add_watch(self.fd, os.fsencode(path), IN_ACCESS | IN_MODIFY) >= 0

    def events(self):
        masks = []
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            data = b""
        while data:
            _, mask, _, length = struct.unpack("iIII", data[:16])
            masks.append(mask)
            data = data[16 + length:]
        os.close(self.fd)
        return masks


def plant(kind, log, precious, as_other):
    """Puts what another user leaves where the log goes (their own file, or a symbolic link to a
    file of the victim's), or a second name of the victim's file, and returns the file whose bytes
    must stay as they are."""
    if kind == "another user's file":
        subprocess.run([*as_other, "sh", "-c", 'printf "the log of another user\\n" >"$0"; '
                        'chmod 666 "$0"', log], check=True)
        assert log.stat().st_uid == NOBODY
        return log
    if kind == "symbolic link":
        subprocess.run([*as_other, "ln", "-s", precious, log], check=True)
    else:
        # Made by root here: the kernel's protected_hardlinks may keep another user from it.
        os.link(precious, log)
    return precious


@pytest.fixture
def as_other():
    prefix = unprivileged_prefix()
    if prefix is None:
        pytest.skip("cannot run as an unprivileged user here (needs root and setpriv)")
    return prefix


@pytest.fixture
def shared(public_folder):
    """A sticky folder every user may write, as /tmp is."""
    folder = public_folder / "shared"
    folder.mkdir()
    folder.chmod(0o1777)
    return folder


def quillcmd_run(quillcmd, tmp_path, shared, args):
    env = {k: v for k, v in os.environ.items()
           if k not in ("TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "QUILLCMD_PASSWORD")}
    env.update(TMP=str(shared), HOME=str(tmp_path / "home"))
    return subprocess.run([quillcmd, "e", "-p", PASSWORD, "-v", "4", *args, tmp_path / "a.txt"],
                          env=env, capture_output=True, text=True, timeout=60)


REASONS = {"another user's file": "it belongs to another user",
           "symbolic link": "it is a symbolic link",
           "second name": "it has more than one name"}


@pytest.mark.parametrize("kind", list(REASONS))
@pytest.mark.parametrize("chosen", [False, True], ids=["default name", "chosen name"])
def test_a_planted_log_is_neither_read_nor_written(quillcmd, tmp_path, shared, as_other, kind,
                                                    chosen):
    (tmp_path / "home").mkdir(mode=0o700)
    (tmp_path / "a.txt").write_bytes(b"to encrypt")
    precious = tmp_path / "precious.txt"
    precious.write_bytes(b"the victim's own file\n")
    log = shared / ("chosen.log" if chosen else "aeslog.txt")
    kept = plant(kind, log, precious, as_other)
    before = kept.read_bytes(), kept.stat().st_mtime_ns
    watch = Watch(kept)
    result = quillcmd_run(quillcmd, tmp_path, shared, ["-lo", log] if chosen else [])
    assert result.returncode == 0, result.stderr
    assert "1 file(s) processed" in result.stdout
    assert watch.events() == []
    assert (kept.read_bytes(), kept.stat().st_mtime_ns) == before
    refused = f"\n>>> ERROR(-5): Unable to open file {log} (write mode): {REASONS[kind]}."
    own = tmp_path / "home" / ".cache" / "quillvane-lite" / "aeslog.txt"
    if chosen:
        assert result.stderr == refused + " Logging on file is turned off.\n\n"
        assert not own.exists()
    else:
        assert result.stderr == refused + f" The log goes to {own} instead.\n"
        assert f"\nCreate {own} [OK] \n" in result.stdout
        assert "REPORT SUMMARY" in own.read_text()
        assert own.stat().st_mode & 0o777 == 0o600
        assert own.parent.stat().st_mode & 0o777 == 0o700


def test_the_log_of_ones_own_is_reused(quillcmd, tmp_path, shared):
    (tmp_path / "home").mkdir(mode=0o700)
    (tmp_path / "a.txt").write_bytes(b"to encrypt")
    log = shared / "aeslog.txt"
    log.write_bytes(b"the last run's log\n" * 100)
    result = quillcmd_run(quillcmd, tmp_path, shared, [])
    assert result.returncode == 0 and result.stderr == ""
    assert log.read_bytes().startswith(b"-" * 52 + b"\nThis log file was generated by")
    assert b"the last run's log" not in log.read_bytes()
