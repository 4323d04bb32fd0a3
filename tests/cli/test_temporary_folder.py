"""The temporary folder (default log, file list) is the user's own: $TMP, else $TMPDIR, else
$XDG_RUNTIME_DIR, else /tmp, each only when it names an existing directory."""
import os
import subprocess

import pytest

from quill_support import PASSWORD

VARIABLES = ("TMP", "TMPDIR", "XDG_RUNTIME_DIR")


def environment(**values):
    env = {k: v for k, v in os.environ.items() if k not in VARIABLES + ("QUILLCMD_PASSWORD",)}
    env.update({k: str(v) for k, v in values.items()})
    return env


@pytest.mark.parametrize("given,chosen", [
    ({"TMP": "a", "TMPDIR": "b", "XDG_RUNTIME_DIR": "c"}, "a"),
    ({"TMP": "missing", "TMPDIR": "b", "XDG_RUNTIME_DIR": "c"}, "b"),
    ({"TMP": "", "TMPDIR": "missing", "XDG_RUNTIME_DIR": "c"}, "c"),
    ({"TMPDIR": "a/file", "XDG_RUNTIME_DIR": "c"}, "c"),
    ({"TMP": "missing", "XDG_RUNTIME_DIR": "missing"}, "/tmp"),
    ({}, "/tmp"),
])
def test_the_first_existing_folder_is_taken(quillcmd, tmp_path, given, chosen):
    for name in "abc":
        (tmp_path / name).mkdir()
    (tmp_path / "a" / "file").write_bytes(b"not a folder")
    env = environment(**{k: (tmp_path / v if v else "") for k, v in given.items()})
    folder = chosen if chosen.startswith("/") else str(tmp_path / chosen)
    shown = subprocess.run([quillcmd, "-i"], env=env, capture_output=True, text=True).stdout
    assert f"\nLog filename = {folder}/aeslog.txt\n" in shown
    usage = subprocess.run([quillcmd, "-h"], env=env, capture_output=True, text=True).stdout
    assert f'\n   -lo <fname>   Set log filename ["{folder}/aeslog.txt"]\n' in usage


def test_two_users_log_to_their_own_folders(public_folder, as_nobody):
    # Each user's session has its own runtime folder; neither run is in the other's way,
    # and neither touches the shared /tmp.
    prefix, binary = as_nobody
    results = []
    for user, command in (("root", []), ("nobody", prefix)):
        home = public_folder / user
        runtime = home / "runtime"
        runtime.mkdir(parents=True, mode=0o700)
        (home / "a.txt").write_bytes(b"data of " + user.encode())
        subprocess.run(["chown", "-R", f"{user}:", str(home)], check=True)
        result = subprocess.run([*command, binary, "e", "-p", PASSWORD, home / "a.txt"],
                                env=environment(XDG_RUNTIME_DIR=runtime), capture_output=True,
                                text=True, timeout=60)
        results.append((result, runtime))
    for result, runtime in results:
        assert result.returncode == 0, result.stderr
        assert result.stderr == ""
        assert "1 file(s) processed" in result.stdout
        assert sorted(os.listdir(runtime)) == ["aeslog.txt"]  # the file list is gone
        assert "REPORT SUMMARY" in (runtime / "aeslog.txt").read_text()
