"""Another user who may rename entries in a folder that root processes swaps a file or folder for
a link to root's own file while the run works. Each swap happens at a fixed point of the run (a
shim loaded into quillcmd runs the attacker's command there, as nobody), so every case swaps
every time. Root's file must stay as it was, the run must name the refused file in an error
line, and the rest of the batch must complete."""
import os
import pathlib
import re
import shlex
import shutil
import stat
import subprocess

import pytest

from quill_support import unprivileged_prefix

PASSWORD = "swap-pw"
SECRET = b"root's own secret\n" * 50
NOBODY = 65534


@pytest.fixture(scope="session")
def shim(tmp_path_factory):
    """The swap shim, compiled for this run."""
    source = pathlib.Path(__file__).with_name("swap_shim.c")
    library = tmp_path_factory.mktemp("shim") / "swap_shim.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", str(library), str(source), "-ldl"],
                   check=True)
    return library


@pytest.fixture
def scene(public_folder):
    """alice's folder (nobody's), root's private folder with its secret, and a run's $TMP."""
    if unprivileged_prefix() is None:
        pytest.skip("needs root and setpriv to act as another user")
    data = public_folder / "alice"
    data.mkdir()
    for name, content in {"a.txt": b"alice a\n" * 30, "f.txt": b"alice f\n" * 30}.items():
        (data / name).write_bytes(content)
    os.chown(data, NOBODY, NOBODY)
    for path in data.iterdir():
        os.chown(path, NOBODY, NOBODY)
    victim = public_folder / "root-only"
    victim.mkdir(mode=0o700)
    (victim / "secret").write_bytes(SECRET)
    (victim / "secret").chmod(0o600)
    (victim / "f.txt").write_bytes(SECRET)  # the name alice's listed file has
    (victim / "f.txt").chmod(0o600)
    tmp = public_folder / "tmp"
    tmp.mkdir(mode=0o700)
    return data, victim, tmp


def as_nobody(command):
    return shlex.join([*unprivileged_prefix(), "sh", "-c", command])


def swap(path, target):
    """alice moves path aside and puts a link to target in its place."""
    return f"mv {shlex.quote(str(path))} {shlex.quote(str(path))}.away && " \
           f"ln -s {shlex.quote(str(target))} {shlex.quote(str(path))}"


def run(quillcmd, args, tmp, shim=None, **swap_at):
    env = dict(os.environ, TMP=str(tmp))
    env.pop("QUILLCMD_PASSWORD", None)
    if shim is not None:
        env["LD_PRELOAD"] = str(shim)
        env.update({f"QV_SWAP_{key.upper()}": value for key, value in swap_at.items()})
    return subprocess.run([quillcmd, *map(str, args), "-p", PASSWORD, "-lx"], env=env,
                          capture_output=True, stdin=subprocess.DEVNULL, timeout=120)


def summary(stdout):
    match = re.search(rb"(\d+) file\(s\) processed \([\d']+ bytes\), (\d+) error\(s\)", stdout)
    assert match, stdout
    return int(match[1]), int(match[2])


def victim_state(victim):
    return {p.name: (p.read_bytes(), stat.S_IMODE(p.lstat().st_mode)) for p in victim.iterdir()}


# (case, options, setup before the run, call, name, after the call, what is swapped, the link's
#  target, the file refused, files processed)
CASES = [
    ("folder swapped after the search", ["e", "-r"], None, "read", "~files.tmp*", "0",
     "sub0", "", "sub0/f.txt", 1),
    ("gzip intermediate before its wipe", ["e", "-cf", "gzip", "-w"], None, "rename",
     "f.txt.gz.aes", "1", "f.txt.gz", "secret", "f.txt.gz", 1),
    ("decrypted intermediate before inflating", ["d", "-w"], ["e", "-cf", "gzip"], "rename",
     "f.txt.gz", "1", "f.txt.gz", "secret", "f.txt.gz", 1),
    ("original between check and mode change", ["e", "-a"], None, "chmod", "f.txt", "0",
     "f.txt", "secret", "f.txt", 1),
    ("intermediate between check and mode change", ["e", "-cf", "gzip"], None, "chmod",
     "f.txt.gz", "0", "f.txt.gz", "secret", "f.txt.gz", 1),
    ("original before its wipe", ["e", "-w"], None, "open", "f.txt", "0", "f.txt", "secret",
     "f.txt", 1),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_a_swap_never_reaches_roots_file(quillcmd, shim, scene, case):
    _, options, prepare, call, name, after, swapped, target, refused, processed = case
    data, victim, tmp = scene
    (data / "f.txt").chmod(0o666)  # a mode worth spreading
    if swapped == "sub0":
        (data / "sub0").mkdir()
        shutil.move(data / "f.txt", data / "sub0" / "f.txt")
        os.chown(data / "sub0", NOBODY, NOBODY)
    if prepare:
        assert summary(run(quillcmd, [*prepare, data], tmp).stdout) == (2, 0)
    before = victim_state(victim)
    mark = tmp / "swapped"

    result = run(quillcmd, [*options, data], tmp, shim, call=call, name=name, after=after,
                 write="1" if call == "open" else "0", mark=str(mark),
                 command=as_nobody(swap(data / swapped, victim / target)))

    assert mark.exists(), "the swap did not happen"
    assert victim_state(victim) == before
    refused_line = (f">>> ERROR\\(-46\\): Unable to \\w+ {re.escape(str(data / refused))} because it "
                    f"is no longer the file ").encode()
    assert re.search(refused_line, result.stdout), result.stdout
    assert summary(result.stdout) == (processed, 1)
    assert result.returncode == 0


def test_a_swapped_file_list_is_neither_wiped_nor_removed(quillcmd, shim, scene):
    # A list folder that others could change is passed over, so only a process of the user's
    # own can swap the list here; the wipe and the removal still refuse what is not the list.
    data, victim, tmp = scene
    before = victim_state(victim)
    mark = tmp.parent / "swapped"
    command = (f"for list in {shlex.quote(str(tmp))}/~files.tmp*; do "
               f"mv \"$list\" \"$list.away\" && "
               f"ln -s {shlex.quote(str(victim / 'secret'))} \"$list\"; done")

    result = run(quillcmd, ["e", "-w", data], tmp, shim, call="read", name="~files.tmp*",
                 mark=str(mark), command=command)

    assert mark.exists(), "the swap did not happen"
    assert victim_state(victim) == before
    assert re.search(rb">>> ERROR\(-46\): Unable to wipe \S+/~files\.tmp\d+ because it is no "
                     rb"longer the file this run wrote", result.stdout), result.stdout
    assert summary(result.stdout) == (2, 0)


@pytest.mark.parametrize("wiping", [True, False], ids=["wiping", "deleting"])
def test_a_file_with_another_name_is_never_wiped(quillcmd, scene, public_folder, wiping):
    data, _, tmp = scene
    other = public_folder / "backup-of-f.txt"
    os.link(data / "f.txt", other)
    kept = other.read_bytes()

    result = run(quillcmd, ["e", *(["-w"] if wiping else []), data], tmp)

    assert other.read_bytes() == kept
    assert summary(result.stdout) == (2, 0)
    assert sorted(p.name for p in data.iterdir()) == ["a.txt.aes", "f.txt.aes"]
    said = (f">>> WARNING: {data / 'f.txt'} is not wiped: it has other names (hard links), "
            f"through which its data stays readable, and wiping it would destroy their data too."
            if wiping else
            f">>> WARNING: {data / 'f.txt'} has other names (hard links): its data stays "
            f"readable through them.")
    assert said.encode() + b"\n" in result.stdout
    assert b"a.txt has other names" not in result.stdout
