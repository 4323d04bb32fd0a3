"""The temporary folder (default log, file list) is the user's own: $TMP, else $TMPDIR, else
$XDG_RUNTIME_DIR, each only when it names an existing directory, else a folder of the user's own
that no one else can change: quillvane-lite in the user's cache folder, else
/tmp/quillvane-lite-<uid>; never /tmp itself, which sudo, cron and su would otherwise share."""
import os
import pathlib
import shutil
import subprocess

import pytest

from quill_support import PASSWORD

VARIABLES = ("TMP", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME")


def environment(**values):
    env = {k: v for k, v in os.environ.items() if k not in VARIABLES + ("QUILLCMD_PASSWORD",)}
    env.update({k: str(v) for k, v in values.items()})
    return env


@pytest.mark.parametrize("given,chosen", [
    ({"TMP": "a", "TMPDIR": "b", "XDG_RUNTIME_DIR": "c"}, "a"),
    ({"TMP": "missing", "TMPDIR": "b", "XDG_RUNTIME_DIR": "c"}, "b"),
    ({"TMP": "", "TMPDIR": "missing", "XDG_RUNTIME_DIR": "c"}, "c"),
    ({"TMPDIR": "a/file", "XDG_RUNTIME_DIR": "c"}, "c"),
    ({"TMP": "missing", "XDG_RUNTIME_DIR": "missing"}, "home/.cache/quillvane-lite"),
    ({}, "home/.cache/quillvane-lite"),
    ({"XDG_CACHE_HOME": "cache"}, "cache/quillvane-lite"),
])
def test_the_first_existing_folder_is_taken(quillcmd, tmp_path, given, chosen):
    for name in ("a", "b", "c", "home"):
        (tmp_path / name).mkdir(mode=0o700)
    (tmp_path / "a" / "file").write_bytes(b"not a folder")
    env = environment(HOME=tmp_path / "home",
                      **{k: (tmp_path / v if v else "") for k, v in given.items()})
    folder = str(tmp_path / chosen)
    shown = subprocess.run([quillcmd, "-i"], env=env, capture_output=True, text=True).stdout
    assert f"\nLog filename = {folder}/aeslog.txt\n" in shown
    usage = subprocess.run([quillcmd, "-h"], env=env, capture_output=True, text=True).stdout
    assert f'\n   -lo <fname>   Set log filename ["{folder}/aeslog.txt"]\n' in usage
    if "quillvane-lite" in chosen:
        assert pathlib.Path(folder).stat().st_mode & 0o777 == 0o700


def test_without_a_temporary_folder_the_run_keeps_to_the_users_own(quillcmd, tmp_path):
    home = tmp_path / "home"
    home.mkdir(mode=0o700)
    (tmp_path / "a.txt").write_bytes(b"data")
    result = subprocess.run([quillcmd, "e", "-p", PASSWORD, "-v", "4", tmp_path / "a.txt"],
                            env=environment(HOME=home), capture_output=True, text=True,
                            timeout=60)
    own = home / ".cache" / "quillvane-lite"
    assert result.returncode == 0 and result.stderr == ""
    assert f"\nCreate {own}/aeslog.txt [OK] \n" in result.stdout
    assert f"\nCreate {own}/~files.tmp" in result.stdout
    assert sorted(os.listdir(own)) == ["aeslog.txt"]


@pytest.fixture
def shared_own_folder():
    """/tmp/quillvane-lite-65534, the folder nobody's runs fall back to; gone before and after."""
    folder = pathlib.Path("/tmp/quillvane-lite-65534")
    shutil.rmtree(folder, ignore_errors=True)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.mark.parametrize("planted", [False, True], ids=["free", "planted by root"])
def test_a_home_of_another_user_is_passed_over(public_folder, as_nobody, shared_own_folder,
                                               planted):
    # nobody's $HOME is root's (su -m, sudo -E): nothing is made there. The fallback under /tmp
    # is taken only when it is nobody's own.
    prefix, binary = as_nobody
    home = public_folder / "home"
    home.mkdir(mode=0o777)
    if planted:
        shared_own_folder.mkdir(mode=0o777)
        shared_own_folder.chmod(0o777)
    result = subprocess.run([*prefix, binary, "-i"], env=environment(HOME=home),
                            capture_output=True, text=True, timeout=60)
    assert os.listdir(home) == []
    if planted:
        assert result.stderr == "\n>>> ERROR(13): Unable to get $TMP directory\n"
        assert result.returncode == 13
        assert os.listdir(shared_own_folder) == []
    else:
        assert f"\nLog filename = {shared_own_folder}/aeslog.txt\n" in result.stdout
        info = shared_own_folder.stat()
        assert (info.st_uid, info.st_mode & 0o777) == (65534, 0o700)


def test_a_list_folder_others_can_change_is_passed_over(quillcmd, tmp_path):
    # A shared folder that is not sticky: another user could swap the list between the passes.
    shared, home = tmp_path / "shared", tmp_path / "home"
    shared.mkdir()
    shared.chmod(0o777)
    home.mkdir(mode=0o700)
    (tmp_path / "a.txt").write_bytes(b"data")
    result = subprocess.run([quillcmd, "e", "-p", PASSWORD, "-v", "4", "-lx", tmp_path / "a.txt"],
                            env=environment(TMP=shared, HOME=home), capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0
    assert f"\nCreate {home}/.cache/quillvane-lite/~files.tmp" in result.stdout
    assert os.listdir(shared) == []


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
