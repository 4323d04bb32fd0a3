"""What quillcmd leaves behind when a file fails: rollbacks, temporary files, the size limit,
and the cases where keeping a file is what keeps the data."""
import gzip
import os
import pathlib
import re
import signal
import subprocess

import pytest

from quill_support import (PASSWORD, as_logged, build_encrypted, file_part, interrupt_at,
                           leftovers, modes, parse_encrypted, read_tree, run, write_tree)

PROGRESS = "\x08" * 4


def summary_of(stdout):
    return stdout[stdout.index("REPORT SUMMARY"):]


# --- the delete-original rollback -----------------------------------------------------------

def read_only_rollback_lines(p, options):
    """The -v 4 lines of encrypting the read-only file p with options."""
    deleted = f"100%{PROGRESS}Delete {p}      \n>>> ERROR(-4): Unable to delete {p} (Read only file?)\n"
    if "-w" in options:
        # The wipe cannot open a read-only file: nothing of it was overwritten.
        deleted = (f"100%{PROGRESS}Wipe (lev=3) {p}      \n"
                   f">>> ERROR(-5): Unable to open file {p} (read-write mode)\n")
        return (f"Encrypt {p} to a.txt.aes 000%{PROGRESS}[OK] \n{deleted}"
                f"[Rollback] Wipe (lev=3) {p}.aes 100%{PROGRESS}[OK] \n")
    if "-cf" in options:
        verb, suffix = ("Deflate", ".gz") if "gzip" in options else ("Bzip2", ".bz")
        return (f"{verb} {p} to a.txt{suffix} 000%{PROGRESS}[OK] \n"
                f"Encrypt {p}{suffix} to a.txt{suffix}.aes 000%{PROGRESS}[OK] \n"
                f"100%{PROGRESS}Delete {p}{suffix} [OK] \n"
                f"Delete {p}      \n>>> ERROR(-4): Unable to delete {p} (Read only file?)\n"
                f"[Rollback] Delete {p}{suffix}.aes [OK] \n")
    return (f"Encrypt {p} to a.txt.aes 000%{PROGRESS}[OK] \n{deleted}"
            f"[Rollback] Delete {p}.aes [OK] \n")


@pytest.mark.parametrize("options", [[], ["-cf", "gzip"], ["-cf", "bzip2"], ["-w"]],
                         ids=["plain", "gzip", "bzip2", "wiping"])
def test_read_only_original_is_rolled_back(quillcmd, tmp_path, options):
    root = tmp_path.resolve() / "d"
    write_tree(root, {"a.txt": b"read-only text\n" * 20}, {"a.txt": 0o444})
    before = read_tree(root)
    result = run(quillcmd, ["e", "-p", PASSWORD, "-v", "4", "-lv", "4", *options, root / "a.txt"],
                 tmp_path)
    assert result.returncode == 1
    expected = read_only_rollback_lines(root / "a.txt", options)
    assert file_part(result.stdout) == expected
    log = (tmp_path / "aeslog.txt").read_bytes().decode()
    assert as_logged(expected) in log
    assert summary_of(result.stdout).startswith(
        "REPORT SUMMARY\n\n0 file(s) processed (0 bytes), 1 error(s)\nTime Elapsed = ")
    assert read_tree(root) == before
    assert modes(root) == {"a.txt": 0o444}


def test_forced_attribute_deletes_a_read_only_original(quillcmd, tmp_path):
    write_tree(tmp_path, {"a.txt": b"x"}, {"a.txt": 0o400})
    result = run(quillcmd, ["e", "-p", PASSWORD, "-a", "-lx", tmp_path / "a.txt"], tmp_path)
    assert "1 file(s) processed (1'104 bytes), 0 error(s)" in result.stdout
    assert modes(tmp_path) == {"a.txt.aes": 0o400}


@pytest.mark.parametrize("compression", ["gzip", "bzip2"])
@pytest.mark.parametrize("options,error", [
    (["-d"], None),
    ([], "-4): Unable to delete {p} (Read only file?)"),
])
def test_read_only_compressed_file_decrypts(quillcmd, tmp_path, compression, options, error):
    # The decrypted intermediate passes the encrypted file's access on to the result; it is
    # the run's own and goes, read-only or not. Only the user's encrypted file stays
    # without "-a".
    root = tmp_path.resolve()
    data = b"compressible words " * 500
    write_tree(root, {"x.txt": data})
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-cf", compression, root / "x.txt"], tmp_path)
    encrypted = next(root.glob("x.txt.*.aes"))
    blob = encrypted.read_bytes()
    encrypted.chmod(0o444)
    result = run(quillcmd, ["d", "-p", PASSWORD, "-lx", *options, encrypted], tmp_path)
    if error:
        assert f"\n>>> ERROR({error.format(p=encrypted)}\n" in result.stdout
        assert "0 file(s) processed (0 bytes), 1 error(s)" in result.stdout
    else:
        assert "1 file(s) processed (9'500 bytes), 0 error(s)" in result.stdout
    assert read_tree(root) == {"x.txt": data, encrypted.name: blob}
    assert modes(root) == {"x.txt": 0o444, encrypted.name: 0o444}


# --- failures that must leave every file as it was --------------------------------------------

def encrypted_in_place(quillcmd, root, name, *options):
    run(quillcmd, ["e", "-p", PASSWORD, "-e", "-lx", *options, root / name], root)


def setup_plain(quillcmd, root):
    write_tree(root, {"x.txt": b"plain data\n" * 50})


def setup_encrypted(quillcmd, root):
    setup_plain(quillcmd, root)
    encrypted_in_place(quillcmd, root, "x.txt")


def setup_read_only(quillcmd, root):
    write_tree(root, {"x.txt": b"plain data\n" * 50}, {"x.txt": 0o444})


def setup_tampered(quillcmd, root):
    setup_encrypted(quillcmd, root)
    data = bytearray((root / "x.txt").read_bytes())
    data[1100] ^= 0x01  # in the body: the header still decrypts
    (root / "x.txt").write_bytes(bytes(data))


def setup_damaged_gzip(quillcmd, root):
    # Decrypts fine (the CRC covers the damaged data), then fails to inflate.
    junk = gzip.compress(b"some text " * 100)[:-30] + b"\xff" * 30
    (root / "x.txt.gz.aes").write_bytes(build_encrypted("x.txt.gz", junk, (1 << 16) | 5,
                                                        len(junk)))


def setup_result_name_taken(quillcmd, root):
    write_tree(root, {"x.txt": b"plain data\n", "x.txt.aes": b"the user's own file\n"})


def setup_intermediate_name_taken(quillcmd, root):
    write_tree(root, {"x.txt": b"plain data\n" * 50, "x.txt.gz": b"the user's own file\n"})


FAILURES = [
    # id, setup, arguments, file processed, expected error line (p: that file's path)
    ("already-encrypted", setup_encrypted, ["e"], "x.txt",
     "-25): Unable to encrypt {p} (Already encrypted.)"),
    ("already-encrypted-gzip", setup_encrypted, ["e", "-cf", "gzip"], "x.txt",
     "-25): {p}is already encrypted."),
    ("read-only-in-place", setup_read_only, ["e", "-e"], "x.txt",
     "-12): Unable to move '{d}/~aes.tmp' to '{p}'"),
    ("read-only-in-place-gzip", setup_read_only, ["e", "-e", "-cf", "gzip"], "x.txt",
     "-12): Unable to move '{d}/~aes.tmp' to '{p}.gz'"),
    ("not-encrypted", setup_plain, ["d"], "x.txt",
     "-20): Unable to decrypt {p} (Not Quillvane file or wrong password?)"),
    ("wrong-password", setup_encrypted, ["d", "-p", "other"], "x.txt",
     "-20): Unable to decrypt {p} (Not Quillvane file or wrong password?)"),
    ("crc-mismatch", setup_tampered, ["d"], "x.txt", "-23): CRC32 mismatch."),
    ("damaged-gzip", setup_damaged_gzip, ["d"], "x.txt.gz.aes", "-41): Damaged gzip data in "),
    # Another file of the result's name is never replaced by an encryption.
    ("result-name-taken", setup_result_name_taken, ["e"], "x.txt",
     "-12): Unable to move '{d}/~aes.tmp' to '{p}.aes'"),
    ("result-name-taken-in-place-gzip", setup_intermediate_name_taken, ["e", "-e", "-cf", "gzip"],
     "x.txt", "-12): Unable to move '{d}/~aes.tmp' to '{p}.gz'"),
]


@pytest.mark.parametrize("setup,args,target,error", [row[1:] for row in FAILURES],
                         ids=[row[0] for row in FAILURES])
def test_failure_leaves_every_file_as_it_was(quillcmd, tmp_path, setup, args, target, error):
    root = tmp_path.resolve() / "d"
    root.mkdir()
    setup(quillcmd, root)
    before, access = read_tree(root), modes(root)
    command, options = args[0], args[1:]
    if "-p" not in options:
        options = ["-p", PASSWORD, *options]
    result = run(quillcmd, [command, *options, "-lx", "-v", "4", root / target], tmp_path)
    p = root / target
    assert f"\n>>> ERROR({error.format(p=p, d=root)}" in result.stdout
    assert "0 file(s) processed (0 bytes), 1 error(s)" in result.stdout
    assert read_tree(root) == before
    assert modes(root) == access
    assert result.returncode == 1


@pytest.mark.parametrize("command,setup", [("e", None), ("e -cf gzip", None), ("d", "e")])
def test_read_only_folder(public_folder, as_nobody, command, setup):
    # The temporary file cannot be made: the error names the file being processed and its
    # folder, and why the folder refused it.
    prefix, binary = as_nobody
    root, tmp = public_folder / "d", public_folder / "tmp"
    write_tree(root, {"x.txt": b"data" * 100})
    tmp.mkdir()
    subprocess.run(["chown", "-R", "nobody:nogroup", str(root), str(tmp)], check=True)
    as_user = [*prefix, str(binary)]
    name = "x.txt"
    if setup:
        run(as_user[-1], [setup, "-p", PASSWORD, "-lx", root / name], tmp)
        name += ".aes"
        subprocess.run(["chown", "-R", "nobody:nogroup", str(root)], check=True)
    before = read_tree(root)
    root.chmod(0o555)
    result = subprocess.run([*as_user, *command.split(), "-p", PASSWORD, "-lx", root / name],
                            env=dict(os.environ, TMP=str(tmp)), capture_output=True, text=True)
    root.chmod(0o755)
    assert (f"\n>>> ERROR(-5): Unable to open file {root}/~aes.tmp (write mode): cannot create a "
            f"temporary file in folder {root}/ for {name}: read-only\n") in result.stdout
    assert result.returncode == 1
    assert read_tree(root) == before


def test_in_place_decryption_keeps_data_when_decompression_fails(quillcmd, tmp_path):
    # The encrypted file carries its stored name: decrypting it replaces it, so the
    # decrypted data is the only copy left and must stay.
    junk = gzip.compress(b"some text " * 100)[:-30] + b"\xff" * 30
    (tmp_path / "x.txt.gz").write_bytes(build_encrypted("x.txt.gz", junk, (1 << 16) | 5,
                                                        len(junk)))
    result = run(quillcmd, ["d", "-p", PASSWORD, "-e", "-lx", tmp_path / "x.txt.gz"], tmp_path)
    assert "\n>>> ERROR(-41): Damaged gzip data in " in result.stdout
    assert read_tree(tmp_path) == {"x.txt.gz": junk}


def test_a_leftover_intermediate_never_replaces_a_result(quillcmd, tmp_path):
    # x.txt.gz is what an earlier, killed run left: an incomplete compressed copy. It is
    # on the exclusion list, so it is encrypted as it is, and its result would take the
    # name of x.txt's result.
    root = tmp_path.resolve()
    data = b"the only copy of these words\n" * 100
    write_tree(root, {"x.txt": data, "x.txt.gz": gzip.compress(data)[:40]})
    result = run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-cf", "gzip", root / "x.txt",
                            root / "x.txt.gz"], tmp_path)
    assert "1 file(s) processed" in result.stdout
    assert f">>> ERROR(-12): Unable to move '{root}/~aes.tmp' to '{root}/x.txt.gz.aes'" in \
        result.stdout
    fields = parse_encrypted((root / "x.txt.gz.aes").read_bytes())
    assert gzip.decompress(fields["body"]) == data
    assert leftovers(root) == []


def test_decryption_never_replaces_another_encrypted_file(quillcmd, tmp_path):
    # y.bin records the name x.txt.aes (an encrypted file renamed after encryption, or the
    # encryption of a stale file of that name): decrypting it must not destroy the real
    # x.txt.aes, the only copy of x.txt. Nor does x.txt.aes replace the plain x.txt there.
    root = tmp_path.resolve()
    data = b"the only copy of x\n" * 10
    write_tree(root, {"x.txt": data})
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", root / "x.txt"], tmp_path)
    (root / "x.txt.aes").rename(root / "keep")
    (root / "x.txt.aes").write_bytes(b"junk")
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", root / "x.txt.aes"], tmp_path)
    (root / "x.txt.aes.aes").rename(root / "y.bin")
    (root / "keep").rename(root / "x.txt.aes")
    (root / "x.txt").write_bytes(b"a newer plain copy")
    before = read_tree(root)

    result = run(quillcmd, ["d", "-p", PASSWORD, "-lx", root / "y.bin", root / "x.txt.aes"],
                 tmp_path)
    for target in ("x.txt.aes", "x.txt"):
        assert (f"\n>>> ERROR(-12): Unable to move '{root}/~aes.tmp' to '{root}/{target}'\n"
                in result.stdout)
    assert "0 file(s) processed (0 bytes), 2 error(s)" in result.stdout
    assert read_tree(root) == before


@pytest.mark.parametrize("command", ["d", "a"])
@pytest.mark.parametrize("options,existing,temporary", [
    ([], "a.txt", "~aes.tmp"),
    (["-cf", "gzip"], "a.txt", "~unpack.tmp"),
    (["-cf", "gzip"], "a.txt.gz", "~aes.tmp"),
    (["-cf", "bzip2", "-n"], "a.txt", "~unpack.tmp"),
    (["-n"], "a.txt", "~aes.tmp"),
])
@pytest.mark.parametrize("read_only", [False, True], ids=["writable", "read-only"])
def test_decryption_never_replaces_a_newer_file(quillcmd, tmp_path, command, options, existing,
                                                temporary, read_only):
    # a.txt was encrypted, then the user wrote a newer a.txt (or a file of the compressed
    # intermediate's name): decrypting the old file must not overwrite it. The file fails,
    # the encrypted file stays, and the run goes on with the next file.
    root = tmp_path.resolve() / "d"
    write_tree(root, {"a.txt": b"old words\n" * 50, "b.txt": b"another file\n"})
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", *options, root], tmp_path)
    write_tree(root, {existing: b"newer words"}, {existing: 0o444 if read_only else 0o644})
    before = read_tree(root)
    encrypted = sorted(set(before) - {existing})

    result = run(quillcmd, [command, "-p", PASSWORD, "-lx", *options,
                            *(root / name for name in encrypted)], tmp_path)
    assert (f">>> ERROR(-12): Unable to move '{root}/{temporary}' to '{root}/{existing}'\n"
            in result.stdout)
    assert "1 file(s) processed" in result.stdout and "1 error(s)" in result.stdout
    after = read_tree(root)
    assert after.pop("b.txt") == b"another file\n"
    assert after == {name: data for name, data in before.items() if name in after}
    assert after[existing] == b"newer words"
    assert len(after) == 2  # the newer file and a.txt's encrypted file
    assert leftovers(root) == []


# --- temporary names --------------------------------------------------------------------------

def test_users_own_temporary_name(quillcmd, tmp_path):
    root = tmp_path.resolve()
    files = {"~aes.tmp": b"the user's file\n", "~unpack.tmp": b"another one\n", "a.txt": b"a\n"}
    write_tree(root, files)
    # A failing file: its temporary file takes another name and is the only one removed.
    result = run(quillcmd, ["d", "-p", PASSWORD, "-lx", "-v", "4", root / "a.txt"], tmp_path)
    assert f"Delete {root}/~aes.tmp.1 [OK] \n\n>>> ERROR(-20)" in result.stdout
    assert read_tree(root) == files
    # A search never takes a file of those names, whoever made it, nor removes it: their
    # names do not say which run made them. The run says so.
    for command in ("e", "d"):
        result = run(quillcmd, [command, "-p", PASSWORD, "-lx", "-cf", "gzip", root], tmp_path)
        assert result.returncode == 0
        assert "1 file(s) processed" in result.stdout
        for name in ("~aes.tmp", "~unpack.tmp"):
            assert (f">>> WARNING: {root}/{name} is skipped: it has the name of a temporary file "
                    "of this program. It is kept: it may be left by a run that ended early, or be "
                    "a file of yours.\n") in result.stdout
    assert read_tree(root) == files


# --- the 4 GiB limit --------------------------------------------------------------------------

GIB4 = 1 << 32


def sparse_file(path, size):
    subprocess.run(["truncate", "-s", str(size), str(path)], check=True)
    if path.stat().st_blocks * 512 > 1 << 20:
        path.unlink()
        pytest.skip("the file system cannot hold sparse files")


@pytest.mark.parametrize("size,command,error", [
    (GIB4, "e", "-36): Unable to process {p} because its size exceeds 4GB."),
    (GIB4, "d", "-36): Unable to process {p} because its size exceeds 4GB."),
    (GIB4, "a", "-36): Unable to process {p} because its size exceeds 4GB."),
    (GIB4 + 5, "a", "-36): Unable to process {p} because its size exceeds 4GB."),
    # One byte less passes the check. Decryption fails at once on the header; encryption
    # is made to fail before it starts by leaving no free temporary name.
    (GIB4 - 1, "d", "-20): Unable to decrypt {p} (Not Quillvane file or wrong password?)"),
    (GIB4 - 1, "e", "-5): Unable to open file {d}/~aes.tmp.1000 (write mode): cannot create a "
                    "temporary file in folder {d}/ for big.img: File exists"),
    (GIB4 - 1, "a", "-5): Unable to open file {d}/~aes.tmp.1000 (write mode): cannot create a "
                    "temporary file in folder {d}/ for big.img: File exists"),
])
def test_size_limit(quillcmd, tmp_path, size, command, error):
    root = tmp_path.resolve() / "d"
    root.mkdir()
    big = root / "big.img"
    sparse_file(big, size)
    if command != "d" and size < GIB4:
        for name in ["~aes.tmp", *(f"~aes.tmp.{n}" for n in range(1, 1001))]:
            (root / name).touch()
    names = sorted(os.listdir(root))
    result = run(quillcmd, [command, "-p", PASSWORD, "-lx", big], tmp_path)
    assert f"\n>>> ERROR({error.format(p=big, d=root)}\n" in result.stdout
    assert "0 file(s) processed (0 bytes), 1 error(s)" in result.stdout
    assert sorted(os.listdir(root)) == names
    assert big.stat().st_size == size


# --- breaks ------------------------------------------------------------------------------------

@pytest.mark.parametrize("command", ["e", "d"])
def test_break_while_wiping_a_finished_files_source(quillcmd, tmp_path, command):
    # The result is complete when its source is wiped. A break half-way through that wipe
    # keeps the result, and the part-overwritten source goes all the same: under its
    # name it would pass for the file it was.
    root = tmp_path.resolve() / "d"
    data = os.urandom(4_000_000)
    write_tree(root, {"a.bin": data})
    p = root / "a.bin"
    if command == "d":
        run(quillcmd, ["e", "-p", PASSWORD, "-lx", p], tmp_path)
    source = p if command == "e" else root / "a.bin.aes"
    # Many passes, each flushed to the disk: the break arrives while the wipe is running.
    # The file list is wiped as well, and that wipe is not cut short.
    status, stdout, _ = interrupt_at(quillcmd, [command, "-p", PASSWORD, "-w", "-wl", "200", "-v",
                                                "4", "-lx", source], tmp_path,
                                     f"Wipe (lev=200) {source} ", signal.SIGINT)
    assert status == 130
    if command == "e":  # the delete-original step's own report
        shown = "     \n>>> ERROR(-28): Break by user.\nKept {p}.aes ({p} is no longer intact)\n"
    else:
        shown = "\n>>> ERROR(-28): Break by user.\n"
    assert f"Wipe (lev=200) {source} 100%{PROGRESS}" + shown.format(p=p) in stdout
    assert "[Rollback]" not in stdout
    assert re.search(r"\nWipe \(lev=200\) \S+/~files\.tmp2 \[OK\] \n      \n"
                     r"REPORT SUMMARY\n\n0 file\(s\) processed \(0 bytes\), 1 error\(s\)\n", stdout)
    assert os.listdir(tmp_path) == ["d"]
    if command == "e":
        assert os.listdir(root) == ["a.bin.aes"]
        assert parse_encrypted((root / "a.bin.aes").read_bytes())["body"] == data
    else:
        assert read_tree(root) == {"a.bin": data}


@pytest.mark.parametrize("command,signal_number", [("e", signal.SIGINT), ("d", signal.SIGTERM)])
def test_break_while_writing_leaves_no_temporary_file(quillcmd, tmp_path, command,
                                                      signal_number):
    # The break stops the cipher loop with data already in the temporary file; wiping that
    # file in the rollback must not be cut short by the same break.
    root = tmp_path.resolve() / "d"
    data = os.urandom(64 << 20)
    write_tree(root, {"big.bin": data})
    p = root / "big.bin"
    if command == "d":
        run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-e", p], tmp_path)
    before = p.read_bytes()
    temporary = root / "~aes.tmp"

    def writing(_):
        return temporary.exists() and temporary.stat().st_size > 0

    status, stdout, _ = interrupt_at(quillcmd, [command, "-p", PASSWORD, "-e", "-w", "-wl", "1",
                                                "-lx", p], tmp_path, writing, signal_number)
    assert status == 128 + signal_number
    assert "\n>>> ERROR(-28): Break by user.\n" in stdout
    assert "0 file(s) processed (0 bytes), 1 error(s)" in stdout
    assert os.listdir(root) == ["big.bin"]
    assert p.read_bytes() == before
