"""A mistyped password or a changed setting never hides a file: decryption finds the key
length and mode a file was encrypted with, and a file that may be ours is never encrypted again
by the automatic mode under a wrong password."""
import os

import pytest

from quill_support import (PASSWORD, build_encrypted, encrypted_size, parse_encrypted, read_tree,
                           run, write_tree)

KEY_BITS = [128, 192, 256]
MODES = ["ecb", "cbc", "cfb", "ofb"]


@pytest.mark.parametrize("command", ["d", "a"])
def test_decryption_finds_the_key_length_and_mode(quillcmd, tmp_path, command):
    # Made by an independent implementation, one file per key length and mode, each holding
    # data that tells it apart; then decrypted in one run under the default settings. The
    # automatic mode uses the same search before it decides that a file is not ours.
    data = tmp_path / "data"
    data.mkdir()
    originals = {}
    made = [(bits, mode, None) for bits in KEY_BITS for mode in MODES]
    # Headers whose extension record does not tell CFB from OFB (its filter size is not the
    # data's): only the data's CRC-32 does, the mode tried first being CFB.
    made += [(bits, mode, "odd-") for bits in (128, 256) for mode in ("cfb", "ofb")]
    for bits, mode, prefix in made:
        name = f"{prefix or ''}{bits}-{mode}.txt"
        originals[name] = f"{name}: encrypted with {bits}-bit {mode}\n".encode() * (bits // 8)
        filter_size = len(originals[name]) + 7 if prefix else None
        (data / f"{name}.aes").write_bytes(build_encrypted(
            name, originals[name], filter_size=filter_size, key_bits=bits, mode=mode))
    # One that opens under none of them: its error is the one a wrong password gives.
    other = build_encrypted("other.txt", b"another password's", password="not-the-one", mode="cfb")
    (data / "other.txt.aes").write_bytes(other)

    result = run(quillcmd, [command, "-p", PASSWORD, "-lx", data], tmp_path)

    assert result.returncode == 1, result.stdout
    assert f"{len(made)} file(s) processed" in result.stdout and "1 error(s)" in result.stdout
    for bits, mode, prefix in made:
        line = (f"\n{data}/{prefix or ''}{bits}-{mode}.txt.aes: encrypted with {bits}-bit "
                f"{mode.upper()}; decrypted with those settings\n")
        assert (line in result.stdout) == ((bits, mode) != (256, "cbc")), line
    assert (f"\n>>> ERROR(-20): Unable to decrypt {data}/other.txt.aes (Not Quillvane file or "
            "wrong password?)\n") in result.stdout
    assert read_tree(data) == {**originals, "other.txt.aes": other}


@pytest.mark.parametrize("command", ["a", "e"])
def test_a_wrong_password_never_encrypts_our_files_again_by_accident(quillcmd, tmp_path, command):
    data = tmp_path / "data"
    ours = build_encrypted("mine.txt", b"my words\n" * 20)
    files = {
        "mine.txt.aes": ours,                               # ours: name and size fit
        "renamed.bin": ours,                                # the size fits, the name does not
        "short.aes": os.urandom(1000),                      # the name fits, the size cannot
        "odd.aes": os.urandom(encrypted_size(16) + 5),      # nor this one
        "plain.txt": b"never encrypted\n",
    }
    write_tree(data, files)
    result = run(quillcmd, [command, "-p", "wrnog", "-lx", data], tmp_path)
    after = read_tree(data)
    if command == "a":
        # Refused as a file that does not open, left as it is, and counted.
        assert result.returncode == 1
        assert "4 file(s) processed" in result.stdout and "1 error(s)" in result.stdout
        assert (f"\n>>> ERROR(-20): Unable to decrypt {data}/mine.txt.aes (Not Quillvane file or "
                "wrong password?)\n") in result.stdout
        assert after.pop("mine.txt.aes") == ours
    else:
        # Encrypted as asked, with a warning.
        assert result.returncode == 0
        assert "5 file(s) processed" in result.stdout
        assert (f">>> WARNING: {data}/mine.txt.aes does not open with this password, but may be "
                "an encrypted file: it is encrypted again, as asked.\n") in result.stdout
        assert result.stdout.count(">>> WARNING") == 1
        assert parse_encrypted(after.pop("mine.txt.aes.aes"), password="wrnog")["body"] == ours
    # Files of other names or sizes are encrypted as before.
    for name in ("renamed.bin", "short.aes", "odd.aes", "plain.txt"):
        assert parse_encrypted(after.pop(name + ".aes"), password="wrnog")["body"] == files[name]
    assert after == {}


def test_encryption_refuses_a_file_that_opens_under_other_settings(quillcmd, tmp_path):
    # The password is right, only the mode differs: the file is encrypted already.
    data = tmp_path / "data"
    write_tree(data, {"a.txt": b"already safe\n"})
    run(quillcmd, ["e", "-p", PASSWORD, "-lx", "-m", "ofb", "-k", "128", data / "a.txt"], tmp_path)
    before = read_tree(data)
    result = run(quillcmd, ["e", "-p", PASSWORD, "-lx", data / "a.txt.aes"], tmp_path)
    assert result.returncode == 1
    assert (f">>> ERROR(-25): Unable to encrypt {data}/a.txt.aes (Already encrypted.) It opens "
            "with this password as 128-bit OFB.\n") in result.stdout
    assert read_tree(data) == before
