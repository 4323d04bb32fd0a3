"""Several files in flight, several large ones side by side among them, are invisible:
console, log, counts, status and every file's fate are those of the same run with one file
at a time (QV_FILES_IN_FLIGHT=1), line by line, failing files and files whose names meet
included."""
import bz2
import gzip
import os
import random
import re
import shutil

import pytest

from quill_support import (PASSWORD, leftovers, modes, parse_encrypted, read_tree, run,
                           write_tree)


def masked(text):
    text = re.sub(r" in \d+\.\d\d sec\n", " in T sec\n", text)
    text = re.sub(r"Time Elapsed = \d+\.\d\d sec( \(\d+\.\d\d Mbyte/sec\))?", "Time Elapsed = T",
                  text)
    return re.sub(r"\nOn [^\n]*\n", "\nOn DATE\n", text)


def make_tree(root, v_aes, seed=7):
    """About 300 files in a few folders: mostly small, four of more than a chunk, and the
    cases where a file fails or where one file's names meet another's."""
    rng = random.Random(seed)
    files = {}
    for number in range(280):
        size = rng.choice([0, 1, 16, 1000, 4096, rng.randint(0, 70000)])
        files[f"f{number % 4}/file{number:03}.dat"] = rng.randbytes(size)
    files["big/a.bin"] = rng.randbytes(5 << 20)
    files["big/b.bin"] = rng.randbytes((4 << 20) + 17)
    files["big/c.bin"] = rng.randbytes((4 << 20) + 1)
    files["meet/long.txt"] = b"a large file whose compressed name is taken\n" * 100000
    files["meet/long.txt.gz"] = b"the user's own long.txt.gz\n"
    files["meet/x.txt"] = b"x, whose result name is taken\n"
    files["meet/x.txt.aes"] = b"the user's own x.txt.aes\n"
    files["meet/y.txt.aes"] = b"a plain file that frees y.txt's result name\n"
    files["meet/y.txt"] = b"y\n"
    files["meet/ro.txt"] = b"a read-only original: its result is rolled back\n"
    files["meet/~aes.tmp"] = b"the user's own file of the temporary name\n"
    files["meet/w.txt"] = W_TEXT
    files["meet/v.aes"] = v_aes
    write_tree(root, files, {"meet/ro.txt": 0o444})
    return files


def contents(root):
    """Every file's content, an encrypted file's as what it holds: its filler, time and
    compressed form differ from one encryption to the next."""
    seen = {}
    for relative, blob in read_tree(root).items():
        fields = None
        if len(blob) >= 1088 and len(blob) % 16 == 0:
            try:
                fields = parse_encrypted(blob)
            except ValueError:  # random bytes for a name: not ours
                pass
        if fields and fields["magic"] == b"Quillvan\0":
            body = fields["body"]
            engine = fields["descriptor"] >> 16
            body = gzip.decompress(body) if engine == 1 else bz2.decompress(body) \
                if engine == 2 else body
            seen[relative] = ("encrypted", fields["name"], body)
        else:
            seen[relative] = ("plain", blob)
    return seen


def same_file_encrypted(quillcmd, tmp_path):
    """An encrypted file named v.aes whose stored name is w.txt, holding w.txt's bytes: its
    decryption replaces w.txt (the same bytes), a file listed after it."""
    scratch = tmp_path / "scratch"
    scratch.mkdir(exist_ok=True)
    write_tree(scratch, {"w.txt": W_TEXT})
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-e", scratch / "w.txt"], tmp_path)
    blob = (scratch / "w.txt").read_bytes()
    shutil.rmtree(scratch)
    return blob


W_TEXT = b"the same bytes in two files\n"


def run_twice(quillcmd, tmp_path, prepare, args, chains):
    """Prepares the tree and runs quillcmd with args, once with one file at a time and once
    with the default width and the given number of cipher chains; returns both outcomes.
    meet/v.aes and meet/w.txt come first, in that order; every other file as the search
    finds it."""
    outcomes = []
    for env in [{"QV_FILES_IN_FLIGHT": "1"}, {"QV_CIPHER_CHAINS": chains}]:
        root = tmp_path / "tree"
        shutil.rmtree(root, ignore_errors=True)
        prepare(root)
        log = tmp_path / "run.log"
        first = [root / "meet" / "v.aes", root / "meet" / "w.txt"]
        result = run_in(quillcmd, [*args, "-p", PASSWORD, "-lo", log, "-r", *first, root],
                        tmp_path, env)
        outcomes.append({
            "status": result.returncode,
            "stdout": masked(result.stdout),
            "stderr": result.stderr,
            "log": masked(log.read_bytes().decode(errors="surrogateescape")),
            "tree": contents(root),
            "modes": modes(root),
            "leftovers": leftovers(root),
            "tmp": sorted(os.listdir(tmp_path)),
        })
    return outcomes


def run_in(quillcmd, args, cwd, env):
    saved = {key: os.environ.get(key) for key in env}
    os.environ.update(env)
    try:
        return run(quillcmd, args, cwd)
    finally:
        for key, value in saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value


def encrypted_tree(quillcmd, tmp_path):
    """The tree after a serial encryption, made once and copied for each run."""
    made = tmp_path / "encrypted"
    if not made.exists():
        make_tree(made, same_file_encrypted(quillcmd, tmp_path))
        run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-r", made], tmp_path)
    return made


@pytest.mark.parametrize("args,encrypted_first,chains", [
    (["e", "-v", "4", "-lv", "4"], False, "3"),
    (["d", "-v", "4", "-lv", "4"], True, "3"),
    (["a", "-v", "4", "-lv", "4", "-n"], False, "3"),
    (["e", "-v", "4", "-lv", "4", "-cf", "gzip", "-cl", "1"], False, "3"),
    (["e", "-v", "3", "-lv", "2", "-cf", "gzip", "-cl", "1", "-w", "-wl", "1", "-e"], False, "3"),
], ids=["encrypt", "decrypt", "automatic-mangled", "gzip",
        "gzip-wipe-in-place"])
def test_output_and_files_as_with_one_file_at_a_time(quillcmd, tmp_path, args,
                                                      encrypted_first, chains):
    def prepare(root):
        if encrypted_first:
            shutil.copytree(encrypted_tree(quillcmd, tmp_path), root)
        else:
            make_tree(root, same_file_encrypted(quillcmd, tmp_path))

    serial, flight = run_twice(quillcmd, tmp_path, prepare, args, chains)
    # The cases meant to fail did fail, in both.
    assert ">>> ERROR(" in serial["stdout"]
    for key in serial:
        if key in ("stdout", "log"):
            assert flight[key].splitlines() == serial[key].splitlines(), key
        else:
            assert flight[key] == serial[key], key
    assert set(flight["leftovers"]) <= {"~aes.tmp"}  # the user's own file of that name
