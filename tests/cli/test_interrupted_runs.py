"""What a run that ended early leaves, and what the next run makes of it: its own temporary
files are never taken for the user's (those of a run that has ended are removed), repeating an
interrupted command finishes it, and the exit status says whether everything was done."""
import bz2
import fcntl
import gzip
import os
import subprocess

import pytest

from paused_run import PausedRun
from quill_support import PASSWORD, parse_encrypted, read_tree, run, write_tree


def list_lines(folder, names):
    """Lines as a run's file list holds them (identities made up)."""
    return "".join(f"{i} {i} 1 1 {len(str(folder)) + 1} {folder}/{name}\n"
                   for i, name in enumerate(names, start=10)).encode()


def ended_process():
    """The id of a process that has ended."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


# --- the program's own leftovers --------------------------------------------------------------

def test_leftovers_of_ended_runs_are_removed_and_those_of_running_ones_kept(quillcmd, tmp_path):
    data = tmp_path / "data"
    dead, alive = ended_process(), os.getpid()
    user = {"a.txt": b"the user's\n", "sub/b.txt": b"and another\n"}
    stale = {f"~aes.tmp.~{dead}.3": b"half a result", "sub/~files.tmp7": list_lines(data, user)}
    live = {f"sub/~aes.tmp.~{alive}.1": b"a running run's", "~files.tmp8": list_lines(data, user),
            f"~aes.tmp.~{dead}.5": b"held by a run elsewhere"}
    kept = {"~aes.tmp": b"whose? the name does not say"}
    write_tree(data, {**user, **stale, **live, **kept})
    # A run elsewhere (another machine sharing the folder) is seen by its locks.
    held = [open(data / name, "rb") for name in ("~files.tmp8", f"~aes.tmp.~{dead}.5")]
    for file in held:
        fcntl.flock(file, fcntl.LOCK_EX)
    try:
        result = run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-r", data], tmp_path)
    finally:
        for file in held:
            file.close()

    assert result.returncode == 0, result.stdout
    assert "2 file(s) processed" in result.stdout
    assert f"Removed {data}/~aes.tmp.~{dead}.3, left by a run that ended early (process {dead})\n" \
        in result.stdout
    assert f"Removed {data}/sub/~files.tmp7, the file list of a run that ended early\n" \
        in result.stdout
    assert f">>> WARNING: {data}/~aes.tmp is skipped" in result.stdout
    after = read_tree(data)
    assert sorted(after) == sorted(["a.txt.aes", "sub/b.txt.aes", *live, *kept])
    assert all(after[name] == data_ for name, data_ in {**live, **kept}.items())


def found_line(count, size):
    grouped = f"{size:,}".replace(",", "'")
    return f"\nFound {count} file(s), {grouped} bytes in 0.00 sec\n".encode()


def test_a_running_runs_file_list_is_left_alone(quillcmd, tmp_path):
    # The first run stands between its two passes, where its list is complete and waits to be
    # read back; a second run searching the first one's temporary folder must leave it.
    data, tmp = tmp_path / "data", tmp_path / "tmp"
    write_tree(data, {"a.txt": b"a" * 100})
    tmp.mkdir()
    first = PausedRun(quillcmd, ["e", "-p", PASSWORD, "-lx", "-v", "3", str(data)],
                      dict(os.environ, TMP=str(tmp)), found_line(1, 100))
    try:
        [listed] = [p.name for p in tmp.iterdir()]
        second = run(quillcmd, ["e", "-p", PASSWORD, "-lx", tmp], tmp_path, tmp=tmp_path)
        assert second.returncode == 0
        assert "0 file(s) processed" in second.stdout and "Removed" not in second.stdout
        assert [p.name for p in tmp.iterdir()] == [listed]
    finally:
        output = first.resume()
    assert first.process.returncode == 0, output
    assert read_tree(data) == {"a.txt.aes": read_tree(data)["a.txt.aes"]}
    assert list(tmp.iterdir()) == []


# --- repeating an interrupted command ---------------------------------------------------------

@pytest.mark.parametrize("command,source,result,shown", [
    ("e", "a.txt", "a.txt.aes", "Encrypt {source} to a.txt.aes 000%\b\b\b\b[OK] \n"),
    ("d", "a.txt.aes", "a.txt", "Decrypt {source} 000%\b\b\b\bto a.txt [OK] \n"),
])
def test_killed_between_rename_and_deletion_then_repeated(quillcmd, tmp_path, command, source,
                                                          result, shown):
    data = tmp_path / "data"
    original = b"the words of a.txt\n" * 50
    write_tree(data, {"a.txt": original})
    if command == "d":
        run(quillcmd, ["e", "-p", PASSWORD, "-lx", data / "a.txt"], tmp_path)
    args = [command, "-p", PASSWORD, "-lx", "-v", "3", str(data / source)]
    size = (data / source).stat().st_size
    # The next write after the step's line comes once its result has its name: the run is
    # killed there, before it deletes its source.
    paused = PausedRun(quillcmd, args, dict(os.environ, TMP=str(tmp_path)),
                       found_line(1, size) + b"\n" + shown.format(source=data / source).encode())
    paused.kill()
    left = read_tree(data)
    assert sorted(left) == sorted([source, result])

    repeated = run(quillcmd, args[:-1] + [data / source], tmp_path)
    assert repeated.returncode == 0, repeated.stdout
    assert "[OK] (the result was already there)" in repeated.stdout
    assert read_tree(data) == {result: left[result]}  # kept as it was, the source gone
    if command == "e":
        assert parse_encrypted(left[result])["body"] == original
    else:
        assert left[result] == original


def build_state(quillcmd, tmp_path, data, options, state):
    """data/a.txt and what an interrupted run with options left beside it (state: the files
    it has written, among 'result' and 'intermediate'); returns a.txt's data and the result's
    name."""
    original = b"what a.txt says, again and again\n" * 40
    write_tree(data, {"a.txt": original})
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-d", *options, data / "a.txt"], tmp_path)
    [result] = [name for name in read_tree(data) if name != "a.txt"]
    fields = parse_encrypted((data / result).read_bytes())
    if "result" not in state:
        (data / result).unlink()
    if "intermediate" in state:
        (data / fields["name"]).write_bytes(fields["body"])  # the compressed intermediate
    return original, result


def unpacked(body, options):
    return gzip.decompress(body) if "gzip" in options else bz2.decompress(body) \
        if "bzip2" in options else body


@pytest.mark.parametrize("options,state", [
    ([], "result"),
    (["-n"], "result"),
    (["-d"], "result"),  # the original is kept, as the interrupted run would have
    (["-cf", "gzip"], "result"),
    (["-cf", "gzip"], "intermediate"),
    (["-cf", "gzip"], "result intermediate"),
    (["-cf", "bzip2", "-n"], "result intermediate"),
    (["-e", "-cf", "gzip"], "intermediate"),  # in place: the intermediate's name is the result's
    (["-e", "-cf", "gzip"], "result"),
])
def test_repeating_an_interrupted_encryption_finishes_it(quillcmd, tmp_path, options, state):
    data = tmp_path / "data"
    original, result = build_state(quillcmd, tmp_path, data, options, state)
    before = read_tree(data)
    repeated = run(quillcmd, ["e", "-p", PASSWORD, "-lx", *options, data / "a.txt"], tmp_path)
    assert repeated.returncode == 0, repeated.stdout
    after = read_tree(data)
    assert sorted(after) == sorted([result, *(["a.txt"] if "-d" in options else [])])
    if "result" in state:
        assert after[result] == before[result]  # taken as it was, not written again
        assert "[OK] (the result was already there)" in repeated.stdout
    assert unpacked(parse_encrypted(after[result])["body"], options) == original


@pytest.mark.parametrize("options,state", [
    ([], "result"),
    (["-cf", "gzip"], "result"),
    (["-cf", "gzip"], "intermediate"),
    (["-cf", "bzip2"], "result intermediate"),
])
def test_repeating_an_interrupted_decryption_finishes_it(quillcmd, tmp_path, options, state):
    data = tmp_path / "data"
    original = b"what a.txt says, again and again\n" * 40
    write_tree(data, {"a.txt": original})
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", *options, data / "a.txt"], tmp_path)
    [encrypted] = read_tree(data)
    fields = parse_encrypted((data / encrypted).read_bytes())
    if "intermediate" in state and options:
        (data / fields["name"]).write_bytes(fields["body"])
    if "result" in state:
        (data / "a.txt").write_bytes(original)
    repeated = run(quillcmd, ["d", "-p", PASSWORD, "-lx", data / encrypted], tmp_path)
    assert repeated.returncode == 0, repeated.stdout
    assert read_tree(data) == {"a.txt": original}


@pytest.mark.parametrize("options,result,taken", [
    ([], "a.txt.aes", "older"),
    (["-cf", "bzip2"], "a.txt.bz.aes", "older"),
    (["-cf", "gzip"], "a.txt.gz.aes", "user's"),
])
def test_the_result_name_taken_by_another_file_is_refused_before_the_work(quillcmd, tmp_path,
                                                                          options, result, taken):
    data = tmp_path / "data"
    write_tree(data, {"a.txt": b"an older a.txt\n" * 30})
    if taken == "older":
        # a.txt changed after it was encrypted with -d: that result holds other data.
        run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-d", *options, data / "a.txt"], tmp_path)
        (data / "a.txt").write_bytes(b"the newer a.txt\n" * 30)
    else:
        (data / result).write_bytes(b"the user's own file\n")
    before = read_tree(data)
    repeated = run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-v", "4", *options, data / "a.txt"],
                   tmp_path)
    assert repeated.returncode == 1
    assert f">>> ERROR(-12): Unable to move '{data}/~aes.tmp' to '{data}/{result}'" in \
        repeated.stdout
    # Refused before anything was compressed or encrypted.
    assert "Deflate" not in repeated.stdout and "Bzip2" not in repeated.stdout
    assert f"Encrypt {data}/a.txt to" not in repeated.stdout or not options
    assert read_tree(data) == before


def test_decryption_refuses_a_stored_name_another_file_has(quillcmd, tmp_path):
    data = tmp_path / "data"
    write_tree(data, {"a.txt": b"the words\n" * 30})
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-d", data / "a.txt"], tmp_path)
    for other in (b"the other words\n" * 30, b"same size, other bytes".ljust(300, b".")):
        (data / "a.txt").write_bytes(other)
        before = read_tree(data)
        repeated = run(quillcmd, ["d", "-p", PASSWORD, "-lx", data / "a.txt.aes"], tmp_path)
        assert repeated.returncode == 1
        assert f">>> ERROR(-12): Unable to move '{data}/~aes.tmp' to '{data}/a.txt'" in \
            repeated.stdout
        assert read_tree(data) == before


# --- the exit status ---------------------------------------------------------------------------

@pytest.mark.parametrize("case,status", [
    ("all good", 0),
    ("one of three with a wrong password", 1),
    ("named file missing", 1),
    ("named folder missing", 1),
    ("wildcard matching nothing", 0),
    ("fatal option error", -60 & 0xFF),  # as before, like 128 + N after signal N
])
def test_exit_status(quillcmd, tmp_path, case, status):
    data = tmp_path / "data"
    write_tree(data, {"a.txt": b"a", "b.txt": b"b", "c.txt": b"c"})
    if case == "one of three with a wrong password":
        run(quillcmd, ["e", "-p", PASSWORD, "-lx", data / "a.txt", data / "b.txt"], tmp_path)
        run(quillcmd, ["e", "-p", "other", "-lx", data / "c.txt"], tmp_path)
    args = {
        "all good": ["e", data],
        "one of three with a wrong password": ["d", data],
        "named file missing": ["e", data / "a.txt", data / "missing.txt"],
        "named folder missing": ["e", tmp_path / "missing" / "*.txt"],
        "wildcard matching nothing": ["e", data / "*.doc"],
        "fatal option error": ["e", "-X", data],
    }[case]
    result = run(quillcmd, [*args, "-p", PASSWORD, "-lx"], tmp_path)
    assert result.returncode == status, result.stdout + result.stderr
    if case == "wildcard matching nothing":
        assert result.stderr == f">>> WARNING: no file matches '*.doc' in {data}/\n"
    if case.startswith("named"):
        assert ">>> ERROR(-45): Unable to find " in result.stdout
        assert "1 error(s)" in result.stdout
