"""A full disk loses nothing: quillcmd on a small tmpfs filled close to the brim.

Every file that cannot be written fails with its error line and is counted; every original stays
intact or is replaced by a complete result; no temporary file, intermediate or partial result is
left; a log on the full disk is reported once on standard error and the run goes on."""
import errno
import os
import pathlib
import re
import shutil
import subprocess
import tempfile

import pytest

PASSWORD = "full-disk-pw"
PAGE = 4096
SIZES = [1000, 9000, 30000, 150000, 400000]


@pytest.fixture
def disk(tmp_path):
    """A 2 MiB tmpfs mounted for the test; skipped where mounting is not allowed."""
    mount_point = tmp_path / "disk"
    mount_point.mkdir()
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m,mode=0755", "tmpfs",
                             str(mount_point)], capture_output=True, text=True)
    if result.returncode != 0:
        pytest.skip("cannot mount a tmpfs here (needs root and the right to mount): "
                    + result.stderr.strip())
    try:
        yield mount_point
    finally:
        subprocess.run(["umount", "-l", str(mount_point)], check=True)


def fill(disk, leave):
    """Fills the disk, then frees exactly `leave` bytes (whole pages)."""
    filler = disk / "filler"
    with open(filler, "wb", buffering=0) as out:
        block = b"\0" * PAGE
        while True:
            try:
                out.write(block)
            except OSError as error:
                assert error.errno == errno.ENOSPC
                break
    os.truncate(filler, max(0, filler.stat().st_size - leave))
    vfs = os.statvfs(disk)
    assert vfs.f_bavail * vfs.f_frsize == leave


def originals(folder, count=None):
    """Incompressible files, so that compression needs as much room as the data."""
    folder.mkdir(parents=True, exist_ok=True)
    sizes = SIZES if count is None else [1000 + 37 * i for i in range(count)]
    for i, size in enumerate(sizes):
        (folder / f"file{i:02}.bin").write_bytes(os.urandom(size))
    return {p.name: p.read_bytes() for p in folder.iterdir()}


def quillcmd_run(quillcmd, args, tmp):
    env = dict(os.environ, TMP=str(tmp))
    env.pop("QUILLCMD_PASSWORD", None)
    return subprocess.run([quillcmd, *args, "-p", PASSWORD], env=env, capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, timeout=300)


def summary(stdout):
    match = re.search(r"(\d+) file\(s\) processed \([\d']+ bytes\), (\d+) error\(s\)", stdout)
    assert match, stdout
    return int(match.group(1)), int(match.group(2))


def decrypted_contents(quillcmd, folder, mode_args, tmp):
    """What the folder holds once a copy of it is decrypted on a disk with room."""
    with tempfile.TemporaryDirectory(dir=tmp) as spare:
        copy = pathlib.Path(spare) / "copy"
        shutil.copytree(folder, copy)
        quillcmd_run(quillcmd, ["d", *mode_args, "-lx", str(copy)], tmp)
        return {p.name: p.read_bytes() for p in copy.iterdir()}


def assert_no_leftovers(names):
    for name in names:
        assert not name.startswith(("~aes.tmp", "~unpack.tmp")), name
        assert not re.search(r"\.(gz|bz)(\.\d+)?$", name), name


LOG_FAILURE = ">>> ERROR(-2): Unable to write file {log}(disk full?). Logging on file is turned off."

# name: (the run's arguments, the cipher's mode and key, compression when the input is prepared)
SCENARIOS = {
    "encrypt": (["e"], [], []),
    "encrypt gzip": (["e", "-cf", "gzip"], [], []),
    "encrypt bzip2": (["e", "-cf", "bzip2"], ["-m", "ofb"], []),
    "encrypt wiping": (["e", "-w", "-wl", "2", "-n"], [], []),
    "decrypt": (["d"], ["-m", "ecb"], []),
    "decrypt gzip wiping": (["d", "-w"], [], ["-cf", "gzip"]),
    "decrypt bzip2": (["d"], ["-k", "128"], ["-cf", "bzip2"]),
}


@pytest.mark.parametrize("name", SCENARIOS)
def test_nearly_full_disk_loses_nothing(quillcmd, disk, tmp_path, name):
    run_args, cipher_args, prepare_args = SCENARIOS[name]
    encrypting = run_args[0] == "e"
    tmp = tmp_path / "t"
    tmp.mkdir()
    expected = originals(tmp_path / "plain")
    data = disk / "data"
    if not encrypting:
        # Encrypted with room to spare, then brought onto the small disk.
        prepared = quillcmd_run(quillcmd, ["e", *prepare_args, *cipher_args, "-lx",
                                           str(tmp_path / "plain")], tmp)
        assert summary(prepared.stdout) == (len(expected), 0)
    shutil.copytree(tmp_path / "plain", data)
    fill(disk, 12 * PAGE)
    log = disk / "log.txt"

    result = quillcmd_run(quillcmd, [*run_args, *cipher_args, "-lo", str(log), "-lv", "4",
                                     str(data)], tmp)
    assert result.returncode == 1, result.stderr  # some files failed
    processed, failed = summary(result.stdout)
    assert processed + failed == len(expected)
    assert failed >= 1, "the disk was not full enough to make anything fail"
    # One error line per failed file, naming a file in the folder at work.
    errors = re.findall(r"^>>> ERROR\((-?\d+)\): (.*)$", result.stdout, re.MULTILINE)
    assert len(errors) == failed, result.stdout
    assert all(str(data) in message for _, message in errors), errors
    # An error about a temporary file names the file it was made for and its folder too.
    about_temporary = [message for _, message in errors
                       if re.search(r"/~(aes|unpack)\.tmp", message) and "Unable to move" not in message]
    assert all(re.search(rf"(the temporary file|cannot create a temporary file) in folder "
                         rf"{re.escape(str(data))}/ for file\d\d\.bin", message)
               for message in about_temporary), about_temporary
    # The log may fill up too: then it says so once, and nothing else reaches standard error.
    line = LOG_FAILURE.format(log=log)
    assert result.stderr in ("", line + "\n", "\n" + line + "\n\n"), result.stderr

    names = sorted(p.name for p in data.iterdir())
    assert_no_leftovers(names)
    assert not any(p.name.startswith("~") for p in disk.iterdir())
    kept = [n for n in names if n in expected]
    assert all((data / n).read_bytes() == expected[n] for n in kept)
    # Encrypting, the failed files are the plain ones left; decrypting, the successful ones.
    assert len(kept) == (failed if encrypting else processed)
    # Every result is complete: decrypting a copy on a disk with room gives back every original.
    assert decrypted_contents(quillcmd, data, cipher_args, tmp) == expected


def test_log_on_a_full_disk_is_reported_once(quillcmd, disk, tmp_path):
    """The log's own page is the only free one: its header fits, later lines do not."""
    tmp = tmp_path / "t"
    tmp.mkdir()
    data = disk / "data"
    expected = originals(data, count=30)
    log = disk / "log.txt"
    log.write_bytes(b"x" * PAGE)  # freed again when the run truncates the log
    fill(disk, 0)

    result = quillcmd_run(quillcmd, ["e", "-cf", "gzip", "-lo", str(log), "-lv", "4", str(data)],
                          tmp)
    assert result.returncode == 1
    assert result.stderr == LOG_FAILURE.format(log=log) + "\n"
    assert summary(result.stdout) == (0, 30)
    assert result.stdout.count(">>> ERROR(-2): Unable to write file ") == 30
    assert result.stdout.endswith("All done.\n")
    assert log.read_bytes().startswith(b"-" * 52 + b"\nThis log file was generated by")
    assert log.stat().st_size == PAGE
    assert {p.name: p.read_bytes() for p in data.iterdir()} == expected
    assert list(tmp.iterdir()) == []  # the file list is gone too


def test_file_list_on_a_full_disk_stops_the_search_visibly(quillcmd, disk, tmp_path):
    data = tmp_path / "data"
    expected = originals(data)
    fill(disk, 0)
    result = quillcmd_run(quillcmd, ["e", "-lx", str(data)], disk)
    assert result.returncode == 1  # the files left out count as a failure
    lists = re.findall(r">>> ERROR\(-2\): Unable to write file (\S+)\(disk full\?\)\. "
                       r"The search stops here\.", result.stderr)
    assert len(lists) == 1 and lists[0].startswith(f"{disk}/~files.tmp"), result.stderr
    assert summary(result.stdout) == (0, 1)
    assert {p.name: p.read_bytes() for p in data.iterdir()} == expected
    assert not any(p.name.startswith("~files.tmp") for p in disk.iterdir())
