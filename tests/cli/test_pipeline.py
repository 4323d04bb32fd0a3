"""Black-box tests of quillcmd's per-file pipeline on real folder trees: round trips, result
names, automatic choice, access kept, and files read back by an independent implementation."""
import gzip
import os
import pathlib
import random
import re
import struct
import zlib

import pytest

from quill_support import (PASSWORD, TEMPORARY_NAMES, build_encrypted, encrypted_size, mangled,
                           modes, parse_encrypted, read_tree, run, write_tree)

SUFFIX = {"null": "", "gzip": ".gz", "bzip2": ".bz"}
EXCLUDED = (".zip", ".rar", ".gz", ".bz", ".bz2", ".ace", ".aes", ".cab")


def sample_files(big=False):
    rng = random.Random(5)
    files = {
        "notes.txt": b"".join(b"line %d of the notes, mostly the same words\n" % i
                              for i in range(150)),
        "empty": b"",
        "data.bin": rng.randbytes(70_000),
        "photo.zip": rng.randbytes(3_000),  # on the compression exclusion list
        "sub/deep name.txt": b"seventeen bytes!\n",
    }
    if big:
        # Crosses the 4 MiB chunk of the cipher and the compression filters.
        files["big.dat"] = (b"compressible " * 200_000 + rng.randbytes(4 * 1024 * 1024))[
            : 4 * 1024 * 1024 + 17]
    return files


SAMPLE_MODES = {"notes.txt": 0o640, "empty": 0o600, "data.bin": 0o604, "photo.zip": 0o644,
                "sub/deep name.txt": 0o600, "big.dat": 0o644}


def option_value(options, switch, default):
    return options[options.index(switch) + 1] if switch in options else default


def expected_result(root, relative, options):
    """(result's relative path, name stored in the header, compression) for one file."""
    path = pathlib.Path(root, relative)
    compression = option_value(options, "-cf", "null")
    if path.name.lower().endswith(EXCLUDED):
        compression = "null"
    source = str(path) + SUFFIX[compression]  # the encryption source: original or intermediate
    stored = os.path.basename(source)
    aes = "-e" not in options
    if "-n" in options:
        extension = stored.rsplit(".", 1)[1] if "." in stored else ""
        name = mangled(source) + (".aes" if aes else "." + extension)
    else:
        name = stored + (".aes" if aes else "")
    return str(pathlib.Path(relative).parent / name).removeprefix("./"), stored, compression


ROUND_TRIPS = [
    # id, encrypting command, decrypting command, options, read-only originals, big file
    ("defaults", "e", "d", [], False, True),
    ("k128-ecb", "e", "d", ["-k", "128", "-m", "ecb"], False, False),
    ("k192-cfb-gzip9", "e", "d", ["-k", "192", "-m", "cfb", "-cf", "gzip", "-cl", "9"], False,
     True),
    ("ofb-bzip2", "e", "d", ["-m", "ofb", "-cf", "bzip2", "-cl", "1"], False, False),
    ("in-place", "e", "d", ["-e"], False, False),
    ("in-place-bzip2", "e", "d", ["-e", "-cf", "bzip2"], False, False),
    ("mangled", "e", "d", ["-n"], False, False),
    ("mangled-keep-extension", "e", "d", ["-n", "-e"], False, False),
    ("mangled-gzip-keep-extension", "e", "d", ["-n", "-e", "-cf", "gzip"], False, False),
    ("keep-original", "e", "d", ["-d", "-k", "128"], False, False),
    ("wiping", "e", "d", ["-w", "-wl", "2", "-cf", "gzip"], False, False),
    ("forced-attributes", "e", "d", ["-a", "-m", "cfb"], True, False),
    ("automatic", "a", "a", ["-k", "128", "-cf", "gzip"], False, False),
    ("automatic-in-place", "a", "a", ["-e", "-m", "ofb", "-k", "192"], False, False),
]


def summary_counts(stdout):
    match = re.search(r"(\d+) file\(s\) processed \(([\d']+) bytes\), (\d+) error\(s\)", stdout)
    assert match, stdout
    return int(match[1]), int(match[3])


@pytest.mark.parametrize("encrypt,decrypt,options,read_only,big",
                         [row[1:] for row in ROUND_TRIPS], ids=[row[0] for row in ROUND_TRIPS])
def test_round_trip(quillcmd, tmp_path, encrypt, decrypt, options, read_only, big):
    root = tmp_path.resolve() / "tree"
    files = sample_files(big)
    access = {relative: (0o444 if read_only else SAMPLE_MODES[relative]) for relative in files}
    write_tree(root, files, access)
    keep_original = "-d" in options

    result = run(quillcmd, [encrypt, "-p", PASSWORD, "-r", "-lx", "-v", "2", *options,
                            f"{root}/"], tmp_path)
    assert result.returncode == 0, result.stderr
    assert summary_counts(result.stdout) == (len(files), 0), result.stdout

    expected = {}
    for relative, data in files.items():
        name, stored, compression = expected_result(root, relative, options)
        expected[name] = (relative, stored, compression)
        if keep_original and name != relative:
            expected[relative] = None
    after = read_tree(root)
    assert sorted(after) == sorted(expected)  # no temporary file, no intermediate
    for name, origin in expected.items():
        if origin is None:
            assert after[name] == files[name]
            continue
        relative, stored, compression = origin
        assert after[name] != files[relative]
        if compression == "null":
            assert len(after[name]) == encrypted_size(len(files[relative]))
        assert pathlib.Path(root, name).stat().st_mode & 0o7777 == access[relative]

    encrypted = [name for name, origin in expected.items() if origin is not None]
    result = run(quillcmd, [decrypt, "-p", PASSWORD, "-lx", "-v", "2", *options,
                            *(root / name for name in encrypted)], tmp_path)
    assert result.returncode == 0, result.stderr
    assert summary_counts(result.stdout) == (len(files), 0), result.stdout

    aes_and_delete = "-e" not in options and not keep_original
    restored = read_tree(root)
    for name in encrypted:
        relative, stored, _ = expected[name]
        assert restored.pop(relative) == files[relative], relative
        assert pathlib.Path(root, relative).stat().st_mode & 0o7777 == access[relative]
        # The encrypted file stays unless it was replaced in place or removed after decryption.
        if os.path.basename(name) != stored and not aes_and_delete:
            assert restored.pop(name) == after[name]
    assert restored == {}


def test_openssl_reads_what_quillcmd_writes(quillcmd, tmp_path):
    root = tmp_path.resolve()
    plain = b"Attack at dawn. " * 1000 + b"tail"
    write_tree(root, {"plain.txt": plain, "packed.txt": plain})
    assert run(quillcmd, ["e", "-p", PASSWORD, "-lx", root / "plain.txt"], tmp_path).returncode == 0
    assert run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-cf", "gzip", "-cl", "7",
                          root / "packed.txt"], tmp_path).returncode == 0

    fields = parse_encrypted((root / "plain.txt.aes").read_bytes())
    assert fields["magic"] == b"Quillvan\0"
    assert fields["name"] == "plain.txt"
    assert (fields["size"], fields["crc"]) == (len(plain), zlib.crc32(plain))
    assert fields["descriptor"] == 0 and fields["filter_size"] == len(plain)
    assert fields["body"] == plain
    assert fields["padded_body_length"] == (len(plain) + 15) // 16 * 16

    fields = parse_encrypted((root / "packed.txt.gz.aes").read_bytes())
    assert fields["name"] == "packed.txt.gz"
    assert fields["descriptor"] == (1 << 16) | 7
    assert fields["filter_size"] == fields["size"]  # gzip records the compressed size
    assert zlib.crc32(fields["body"]) == fields["crc"]
    assert gzip.decompress(fields["body"]) == plain


def test_quillcmd_reads_what_openssl_writes(quillcmd, tmp_path):
    plain = bytes(range(256)) * 40 + b"odd"
    packed = gzip.compress(plain)
    (tmp_path / "a.aes").write_bytes(build_encrypted("restored.bin", plain, key_bits=192,
                                                     mode="ofb"))
    (tmp_path / "b.aes").write_bytes(build_encrypted("packed.bin.gz", packed,
                                                     descriptor=(1 << 16) | 9,
                                                     filter_size=len(packed), key_bits=192,
                                                     mode="ofb"))
    result = run(quillcmd, ["d", "-p", PASSWORD, "-k", "192", "-m", "ofb", "-lx",
                            tmp_path / "a.aes", tmp_path / "b.aes"], tmp_path)
    assert summary_counts(result.stdout) == (2, 0), result.stdout
    assert read_tree(tmp_path) == {"restored.bin": plain, "packed.bin": plain}


@pytest.mark.parametrize("decrypt_options,renamed", [
    ([], True),        # ".aes" and delete-original: the renamed encrypted file is removed
    (["-e"], True),    # ".aes" off: it stays beside the restored file
    (["-e"], False),   # the same for name.aes beside name
    (["-d"], False),   # delete-original off
])
def test_decryption_restores_the_stored_name(quillcmd, tmp_path, decrypt_options, renamed):
    (tmp_path / "report.txt").write_bytes(b"quarterly figures\n")
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", tmp_path / "report.txt"], tmp_path)
    encrypted = tmp_path / "report.txt.aes"
    blob = encrypted.read_bytes()
    if renamed:
        encrypted = encrypted.rename(tmp_path / "renamed.bin")
    result = run(quillcmd, ["d", "-p", PASSWORD, "-lx", *decrypt_options, encrypted], tmp_path)
    assert summary_counts(result.stdout) == (1, 0)
    expected = {"report.txt": b"quarterly figures\n"}
    if decrypt_options:
        expected[encrypted.name] = blob
    assert read_tree(tmp_path) == expected


def test_automatic_choice(quillcmd, tmp_path):
    root = tmp_path.resolve() / "d"
    originals = {"current.txt": b"under the current key\n", "plain.txt": b"never encrypted\n",
                 "other_password.txt": b"under another password\n",
                 "other_mode.txt": b"under another mode\n"}
    write_tree(root, originals)
    for name, args in [("current.txt", []), ("other_password.txt", ["-p", "other"]),
                       ("other_mode.txt", ["-m", "ofb"])]:
        result = run(quillcmd, ["e", "-p", PASSWORD, "-e", "-lx", *args, root / name], tmp_path)
        assert summary_counts(result.stdout) == (1, 0)
    encrypted_before = read_tree(root)
    # The obsolete format is recognised under the current key, and refused.
    obsolete = build_encrypted("old.txt", b"old data", magic=b"Rijndael\0")
    (root / "old.aes").write_bytes(obsolete)

    result = run(quillcmd, ["a", "-p", PASSWORD, "-lx", *(root / name for name in originals),
                            root / "old.aes"], tmp_path)
    assert summary_counts(result.stdout) == (4, 1), result.stdout
    assert (f"\n>>> ERROR(-37): Unable to decrypt {root}/old.aes (Encrypted with Rjindael "
            "(obsolete). Use Quillvane 1.2.x in order to decryp it!)\n") in result.stdout
    after = read_tree(root)
    assert after.pop("current.txt") == originals["current.txt"]
    assert after.pop("old.aes") == obsolete
    # Another mode under the same password is found, and the file decrypted under it.
    assert after.pop("other_mode.txt") == originals["other_mode.txt"]
    assert (f"\n{root}/other_mode.txt: encrypted with 256-bit OFB; decrypted with those "
            "settings\n") in result.stdout
    for name in ["plain.txt", "other_password.txt"]:
        fields = parse_encrypted(after.pop(name + ".aes"))
        assert fields["body"] == (encrypted_before.get(name) or originals[name])
    assert after == {}


def test_automatic_run_keeps_the_users_compression(quillcmd, tmp_path):
    # Decrypting a bzip2 file must not switch the run's own compression to bzip2
    # (or off) for the plain files that follow it in the list.
    root = tmp_path.resolve()
    plain = {f"p{i}.txt": b"plain text %d " % i * 300 for i in range(3)}
    packed = {f"b{i}.txt": b"packed text %d " % i * 300 for i in range(3)}
    unpacked = {f"n{i}.txt": b"unpacked text %d " % i * 300 for i in range(3)}
    write_tree(root, {**plain, **packed, **unpacked})
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-cf", "bzip2", *(root / n for n in packed)],
        tmp_path)
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", *(root / n for n in unpacked)], tmp_path)

    order = []
    for i in range(3):
        order += [root / f"b{i}.txt.bz.aes", root / f"p{i}.txt", root / f"n{i}.txt.aes"]
    result = run(quillcmd, ["a", "-p", PASSWORD, "-lx", "-cf", "gzip", "-cl", "3", *order],
                 tmp_path)
    assert summary_counts(result.stdout) == (9, 0), result.stdout
    after = read_tree(root)
    for name, data in plain.items():
        fields = parse_encrypted(after.pop(name + ".gz.aes"))
        assert fields["descriptor"] == (1 << 16) | 3
        assert gzip.decompress(fields["body"]) == data
    assert after == {**packed, **unpacked}


def test_every_pattern_searched_into_one_list(quillcmd, tmp_path):
    root = tmp_path.resolve()
    write_tree(root, {"a.txt": b"a", "b.txt": b"bb", "c.log": b"ccc", "sub/d.txt": b"dddd"})
    result = run(quillcmd, ["e", "-p", PASSWORD, "-lx", root / "a.txt", root / "a.txt",
                            root / "*.txt", "a.txt", f"{root}/sub", root / "sub" / "d.txt"],
                 tmp_path)
    assert "\nFound 3 file(s), 7 bytes in " in result.stdout
    assert summary_counts(result.stdout) == (3, 0), result.stdout
    assert sorted(read_tree(root)) == ["a.txt.aes", "b.txt.aes", "c.log", "sub/d.txt.aes"]


def test_access_is_kept(quillcmd, tmp_path):
    root = tmp_path.resolve()
    write_tree(root, {"group.txt": b"g", "private.txt": b"p", "shared.txt": b"s"},
               {"group.txt": 0o640, "private.txt": 0o600, "shared.txt": 0o664})
    before = modes(root)
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", root], tmp_path)
    assert modes(root) == {name + ".aes": mode for name, mode in before.items()}
    # A decrypted file is never readable by more users than its encrypted file.
    (root / "shared.txt.aes").chmod(0o600)
    run(quillcmd, ["d", "-p", PASSWORD, "-lx", root], tmp_path)
    assert modes(root) == {**before, "shared.txt": 0o600}


@pytest.mark.skipif(os.geteuid() != 0, reason="only root may give files to other users")
def test_owner_and_group_are_kept(quillcmd, tmp_path):
    source = tmp_path / "owned.txt"
    source.write_bytes(b"someone else's file")
    os.chown(source, 4321, 5432)
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", source], tmp_path)
    info = (tmp_path / "owned.txt.aes").stat()
    assert (info.st_uid, info.st_gid) == (4321, 5432)
    run(quillcmd, ["d", "-p", PASSWORD, "-lx", tmp_path / "owned.txt.aes"], tmp_path)
    info = source.stat()
    assert (info.st_uid, info.st_gid) == (4321, 5432)
    assert source.read_bytes() == b"someone else's file"


@pytest.mark.parametrize("compression,verb,suffix", [("gzip", "Deflate", ".gz"),
                                                     ("bzip2", "Bzip2", ".bz")])
def test_compression_lines_name_the_file_written(quillcmd, tmp_path, compression, verb, suffix):
    # name.gz belongs to the user, so the intermediate is written beside it under another
    # name; the encrypted file still records, and is named from, name.gz.
    root = tmp_path.resolve() / "d"
    write_tree(root, {"name": b"words " * 300, "name" + suffix: b"the user's own file"})
    log = tmp_path / "run.log"
    result = run(quillcmd, ["e", "-p", PASSWORD, "-cf", compression, "-lo", log, "-lv", "3",
                            root / "name"], tmp_path)
    line = f"{verb} {root}/name to name{suffix}.1 "
    assert f"\n{line}000%" in result.stdout
    assert f"\nEncrypt {root}/name{suffix}.1 to name{suffix}.aes " in result.stdout
    assert f"\n{line}[OK] \n".encode() in log.read_bytes()
    assert parse_encrypted((root / f"name{suffix}.aes").read_bytes())["name"] == "name" + suffix

    # Decompression writes exactly the names it shows.
    (root / ("name" + suffix)).unlink()
    result = run(quillcmd, ["d", "-p", PASSWORD, "-v", "4", "-lx", root / f"name{suffix}.aes"],
                 tmp_path)
    back = {"gzip": "Inflate", "bzip2": "Bunzip2"}[compression]
    assert f"to name{suffix} [OK] \n" in result.stdout
    assert f"{back} {root}/name{suffix} to name " in result.stdout
    assert read_tree(root) == {"name": b"words " * 300}
