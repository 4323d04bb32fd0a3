"""Every way a run can be told to stop ends it the same way: the current file is rolled back,
the file list is removed, the summary reaches the log, and the status says why."""
import bz2
import gzip
import os
import random
import re
import shutil
import signal
import subprocess
import time

import pytest

from quill_support import (PASSWORD, interrupt_at, leftovers, parse_encrypted, read_tree, run,
                           write_tree)

SIZE = 32 << 20


def has_data(path):
    return path.exists() and path.stat().st_size > 0


def text(size, seed=1):
    """Letters, blanks and line ends at random: compressible, but slow to compress."""
    table = bytes(b"abcdefghijklmnopqrstuvwxyz  \n"[i % 29] for i in range(256))
    return random.Random(seed).randbytes(size).translate(table)


def body_of(name, blob):
    body = parse_encrypted(blob)["body"]
    if name.endswith(".gz.aes"):
        return gzip.decompress(body)
    return bz2.decompress(body) if name.endswith(".bz.aes") else body


# phase: (the data, its preparation, the interrupted run, the moment to send the signal). Each
# phase lasts long enough to be caught: gzip at its best level, bzip2 when it decompresses, a
# cipher over 128 MiB, a wipe of many passes.
PHASES = {
    "compression": (lambda: text(SIZE), None, ["e", "-cf", "gzip", "-cl", "9"],
                    lambda root, shown: b"Deflate " in shown and has_data(root / "~aes.tmp")),
    "encryption": (lambda: os.urandom(4 * SIZE), None, ["e"],
                   lambda root, shown: has_data(root / "~aes.tmp")),
    "decryption": (lambda: os.urandom(4 * SIZE), ["e"], ["d"],
                   lambda root, shown: has_data(root / "~aes.tmp")),
    "decompression": (lambda: text(SIZE // 2), ["e", "-cf", "bzip2", "-cl", "1"], ["d"],
                      lambda root, shown: b"Bunzip2 " in shown and has_data(root / "~unpack.tmp")),
    "wiping": (lambda: os.urandom(SIZE), None, ["e", "-w", "-wl", "30"],
               lambda root, shown: b"Wipe (lev=30) " + bytes(root / "a.bin") in shown),
}
SIGNALS = [signal.SIGHUP, signal.SIGQUIT, signal.SIGTERM, signal.SIGINT]


def start(quillcmd, args, tmp_path, **streams):
    env = dict(os.environ, TMP=str(tmp_path))
    return subprocess.Popen([quillcmd, *map(str, args)], cwd=tmp_path, env=env, **streams)


def assert_intact_or_done(root, data, encrypted_before):
    """a.bin is either as it was before the run, or completely processed."""
    tree = read_tree(root)
    assert leftovers(root) == []
    if encrypted_before is None:  # the run encrypted a.bin
        if tree != {"a.bin": data}:
            (name, blob), = tree.items()
            assert body_of(name, blob) == data
    else:
        assert tree in ({"a.bin": data}, encrypted_before)


@pytest.fixture(scope="module")
def prepared(quillcmd, tmp_path_factory):
    """Each phase's input, made once: the data and, for the phases that decrypt, its folder."""
    made = {}

    def prepare(phase):
        if phase not in made:
            make, setup, _, _ = PHASES[phase]
            root = tmp_path_factory.mktemp(phase)
            data = make()
            write_tree(root, {"a.bin": data})
            if setup:
                run(quillcmd, [*setup, "-p", PASSWORD, "-lx", root / "a.bin"], root)
            made[phase] = (data, root)
        return made[phase]
    return prepare


@pytest.mark.parametrize("signal_number", SIGNALS, ids=lambda s: s.name)
@pytest.mark.parametrize("phase", PHASES)
def test_every_ending_signal_rolls_back_in_every_phase(quillcmd, tmp_path, prepared, phase,
                                                       signal_number):
    _, setup, options, ready = PHASES[phase]
    data, origin = prepared(phase)
    root = tmp_path.resolve() / "d"
    shutil.copytree(origin, root)
    encrypted_before = read_tree(root) if setup else None
    log = tmp_path / "run.log"
    status, _, _ = interrupt_at(quillcmd, [*options, "-p", PASSWORD, "-v", "4", "-lo", log,
                                           *(root / name for name in os.listdir(root))],
                                tmp_path, lambda shown: ready(root, shown), signal_number)

    assert status == 128 + signal_number
    assert_intact_or_done(root, data, encrypted_before)
    assert sorted(os.listdir(tmp_path)) == ["d", "run.log"]  # no file list left
    logged = log.read_bytes()
    assert b"\n>>> ERROR(-28): Break by user.\n" in logged
    assert b"REPORT SUMMARY\n" in logged


def test_further_signals_never_cut_a_rollback_short(quillcmd, tmp_path):
    # The first signal starts the rollback, a wipe of many passes over the temporary file;
    # every signal after it, of any kind, is too late to change anything.
    root = tmp_path.resolve()
    write_tree(root, {"big.bin": os.urandom(SIZE)})
    before = read_tree(root)
    temporary = root / "~aes.tmp"
    out_path = root / "out.txt"
    with open(out_path, "wb") as out:
        process = start(quillcmd, ["e", "-p", PASSWORD, "-lx", "-v", "4", "-w", "-wl", "200",
                                   root / "big.bin"], root, stdout=out)
        while not has_data(temporary):
            assert process.poll() is None
        process.send_signal(signal.SIGINT)
        rollback = f"Wipe (lev=200) {temporary} ".encode()
        while rollback not in out_path.read_bytes():
            assert process.poll() is None, "ended before its rollback"
        others = iter([signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGINT] * 100)
        while process.poll() is None:
            process.send_signal(next(others))
            time.sleep(0.02)
    assert process.wait() == 128 + signal.SIGINT
    shown = out_path.read_text(errors="surrogateescape")
    assert re.search(f"\nWipe \\(lev=200\\) {re.escape(str(temporary))} \\d{{3}}%\x08{{4}}\\[OK\\] \n", shown)
    assert "REPORT SUMMARY\n\n0 file(s) processed (0 bytes), 1 error(s)\n" in shown
    out_path.unlink()
    assert read_tree(root) == before


def many_files(root, count=300):
    files = {f"f{i:03}.txt": f"file {i}\n".encode() * 50 for i in range(count)}
    write_tree(root, files)
    return files


def assert_each_intact_or_encrypted(root, files):
    for name, blob in read_tree(root).items():
        if name.endswith(".aes"):
            assert parse_encrypted(blob)["body"] == files[name[:-4]]
        else:
            assert blob == files[name]
    assert leftovers(root) == []


def test_a_closed_pipe_ends_the_run_like_a_break(quillcmd, tmp_path):
    root = tmp_path.resolve() / "d"
    files = many_files(root)
    log = tmp_path / "run.log"
    quill = start(quillcmd, ["e", "-p", PASSWORD, "-lo", log, root], tmp_path,
                  stdout=subprocess.PIPE)
    head = subprocess.run(["head", "-n", "2"], stdin=quill.stdout, capture_output=True)
    quill.stdout.close()
    assert quill.wait(timeout=60) == 128 + signal.SIGPIPE
    assert head.stdout.count(b"\n") == 2
    assert_each_intact_or_encrypted(root, files)
    assert sorted(os.listdir(tmp_path)) == ["d", "run.log"]
    logged = log.read_bytes()
    assert b"\n>>> ERROR(-28): Break by user.\n" in logged
    processed = len([name for name in os.listdir(root) if name.endswith(".aes")])
    assert f"\n{processed} file(s) processed".encode() in logged
    assert processed < len(files)


def test_a_console_that_cannot_be_written_to_stops_the_run(quillcmd, tmp_path):
    # /dev/full fails every write: the first one already asks for the break, so the first
    # file is rolled back and nothing is processed.
    root = tmp_path.resolve() / "d"
    files = many_files(root, 5)
    log = tmp_path / "run.log"
    with open("/dev/full", "wb") as full:
        quill = start(quillcmd, ["e", "-p", PASSWORD, "-lo", log, root], tmp_path, stdout=full)
        assert quill.wait(timeout=60) == 128 + signal.SIGPIPE
    assert read_tree(root) == files
    assert b"\n0 file(s) processed (0 bytes), 1 error(s)\n" in log.read_bytes()


def test_sigkill_while_wiping_leaves_no_damaged_file_under_its_name(quillcmd, tmp_path):
    # Nothing can be rolled back after SIGKILL: the half-overwritten original must at least
    # not stay under its own name, where a later decryption would have to replace it.
    root = tmp_path.resolve() / "d"
    data = os.urandom(SIZE)
    write_tree(root, {"a.bin": data})
    wiping = PHASES["wiping"][3]
    status, _, _ = interrupt_at(quillcmd, ["e", "-p", PASSWORD, "-lx", "-v", "4", "-w", "-wl",
                                           "30", root / "a.bin"], tmp_path,
                                lambda shown: wiping(root, shown), signal.SIGKILL)
    assert status == -signal.SIGKILL
    names = os.listdir(root)
    assert "a.bin" not in names
    assert parse_encrypted((root / "a.bin.aes").read_bytes())["body"] == data
    result = run(quillcmd, ["d", "-p", PASSWORD, "-lx", root / "a.bin.aes"], tmp_path)
    assert "1 file(s) processed" in result.stdout
    assert (root / "a.bin").read_bytes() == data
