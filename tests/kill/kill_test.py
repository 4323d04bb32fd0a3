"""Kill tests: quillcmd encrypts, then decrypts, a tree of a few hundred files while it is
killed at random moments. Nothing may be lost: once the leftovers are decrypted by a clean
run, every file holds its original bytes. A user break (SIGINT) must moreover leave no
temporary file behind and end with status 130.

The random seed is printed; QV_KILL_SEED repeats a run."""
import os
import pathlib
import random
import re
import shutil
import signal
import subprocess
import time

import pytest

PASSWORD = "kill-test"
SEED = int(os.environ.get("QV_KILL_SEED", "1337"))
CYCLES = 2  # of an encrypting and a decrypting phase
KILLS_PER_PHASE = 12
PHASE_BUDGET = 6.0  # seconds of killing per phase, whatever KILLS_PER_PHASE says

# One subtree per way of processing, each run on its own with its options.
GROUPS = {
    "plain": [],
    "gzip": ["-cf", "gzip", "-cl", "3"],
    "bzip2": ["-cf", "bzip2", "-cl", "1"],
    "in-place": ["-e", "-m", "ofb", "-k", "128"],
    "wiped": ["-w", "-wl", "1", "-m", "cfb"],
}

# The program's own temporary names, whole: "~aes.tmp.~123.4.aes" would be a leftover taken for
# a user's file and encrypted.
TEMPORARY = re.compile(r"^((~aes\.tmp|~unpack\.tmp)(\.\d+)?|~aes\.tmp\.~\d+\.\d+(\.\d+)?)$")
# Those whose names say which run made them: a later run removes them once it has ended.
PROCESS_TEMPORARY = re.compile(r"^~aes\.tmp\.~\d+\.\d+(\.\d+)?$")
INTERMEDIATE = re.compile(r"\.(gz|bz)(\.\d+)?$")  # no original name ends so


@pytest.fixture(scope="module")
def quillcmd():
    path = os.environ.get("QUILLCMD") or str(
        pathlib.Path(__file__).resolve().parents[2] / "build" / "src" / "cli" / "quillcmd")
    assert os.access(path, os.X_OK), f"quillcmd not built at {path}"
    return path


def make_tree(root, rng):
    """About 300 files: mostly small, some medium, two of several MiB in each group (encrypted
    side by side); half of them text."""
    originals = {}
    for group in GROUPS:
        for number in range(60):
            kind = rng.random()
            if number == 0:
                size = rng.randint(7 << 19, 5 << 20)  # on both sides of the 4 MiB chunk
            elif number == 1:
                size = rng.randint((4 << 20) + 1, 6 << 20)
            elif kind < 0.15:
                size = rng.randint(16 << 10, 400 << 10)
            elif kind < 0.2:
                size = rng.choice([0, 1, 15, 16, 17, 1055, 1056, 1088])
            else:
                size = rng.randint(0, 16 << 10)
            if rng.random() < 0.5:
                data = rng.randbytes(size)
            else:
                data = (b"%d words that repeat themselves " % number * (size // 30 + 1))[:size]
            folder = "sub/" if number % 4 == 0 else ""
            relative = f"{group}/{folder}file{number:03d}.{rng.choice(['txt', 'bin', 'doc'])}"
            originals[relative] = data
    for relative, data in originals.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return originals


def command(quillcmd, modality, group, tree):
    return [quillcmd, modality, "-p", PASSWORD, "-r", "-v", "1", *GROUPS[group], f"{tree}/{group}/"]


def run_clean(quillcmd, modality, tree, tmp):
    for group in GROUPS:
        result = subprocess.run(command(quillcmd, modality, group, tree), env=env_of(tmp),
                                cwd=tmp, capture_output=True, timeout=120)
        # 1: files of the other kind fail (a plain file does not decrypt).
        assert result.returncode in (0, 1), result.stderr


def env_of(tmp):
    # Several cipher chains at once, whatever the machine's cores.
    return dict(os.environ, TMP=str(tmp), QV_CIPHER_CHAINS="2")


def names_under(folder):
    return [pathlib.Path(base, name) for base, _, names in os.walk(folder) for name in names]


def check_nothing_lost(quillcmd, tree, originals, scratch):
    """Decrypts a copy of the tree with a clean run; every original must come back whole.
    Extra files may only be leftovers of the program (temporary names, or names made from
    an original's name)."""
    copy = scratch / "copy"
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(tree, copy)
    run_clean(quillcmd, "d", copy, scratch)
    found = {str(path.relative_to(copy)): path for path in names_under(copy)}
    for relative, data in originals.items():
        assert relative in found, f"{relative} lost (seed {SEED})"
        assert found.pop(relative).read_bytes() == data, f"{relative} damaged (seed {SEED})"
    for relative in found:
        name = os.path.basename(relative)
        folder = os.path.dirname(relative)
        derived = any(os.path.dirname(o) == folder and name.startswith(os.path.basename(o) + ".")
                      for o in originals)
        assert TEMPORARY.match(name) or derived, f"unexpected file {relative} (seed {SEED})"
    shutil.rmtree(copy)


def check_no_temporary_files(tree, tmp):
    left = [str(path) for path in names_under(tree)
            if TEMPORARY.match(path.name) or INTERMEDIATE.search(path.name)]
    left += [name for name in os.listdir(tmp) if name.startswith("~files.tmp")]
    assert left == [], f"left behind after a break: {left} (seed {SEED})"


def stopped_by(status, signal_number, tree, tmp):
    """Whether the signal stopped a run (it may have ended first); a break, or a run that ended,
    leaves no temporary file."""
    # A run that ended on its own exits with 1 when a file failed (one already encrypted).
    if signal_number == signal.SIGKILL:
        assert status in (0, 1, -signal.SIGKILL), f"status {status} (seed {SEED})"
        return status == -signal.SIGKILL
    assert status in (0, 1, 130), f"status {status} (seed {SEED})"
    check_no_temporary_files(tree, tmp)
    return status == 130


def progress_of(shown):
    """The last progress percentage on standard output, as a fraction."""
    marks = re.findall(rb"(\d{3})%", shown)
    return int(marks[-1]) / 100 if marks else -1.0


def remaining_work(tree, group, originals, modality):
    """How many files of the group a run of modality still has to process."""
    mine = [relative for relative in originals if relative.startswith(group + "/")]
    plain = sum(1 for relative in mine if (tree / relative).is_file()
                and (tree / relative).read_bytes() == originals[relative])
    return plain if modality == "e" else len(mine) - plain


def kill_phase(quillcmd, modality, tree, tmp, originals, rng, signal_number):
    """Runs modality over groups with work left, each run stopped by signal_number at a random
    point of that work; returns how many runs there were and how many the signal stopped."""
    stopped = runs = 0
    started = time.monotonic()
    out_path = tmp / "stdout.txt"
    for _ in range(KILLS_PER_PHASE):
        work = {group: remaining_work(tree, group, originals, modality) for group in GROUPS}
        work = {group: count for group, count in work.items() if count > 0}
        if not work or time.monotonic() > started + PHASE_BUDGET:
            break
        runs += 1
        group = rng.choice(sorted(work))
        # The stop comes once the percentage (files done among those found) reaches a
        # random point of the work left, a little later. A kill may also come at the very
        # start; a break only after the first percentage, once the program has installed
        # its handlers.
        found = len(names_under(tree / group))
        target = rng.uniform(-0.1 if signal_number == signal.SIGKILL else 0.0,
                             work[group] / found)
        with open(out_path, "wb") as out:
            process = subprocess.Popen(command(quillcmd, modality, group, tree), env=env_of(tmp),
                                       cwd=tmp, stdout=out, stderr=subprocess.DEVNULL)
        if target >= 0:
            while progress_of(out_path.read_bytes()) < target and process.poll() is None:
                time.sleep(0.001)
        # At most a few milliseconds later: with files in flight, the work shown trails the
        # work done, and a longer wait lets most runs of a small group end on their own.
        time.sleep(rng.uniform(0.0, 0.005))
        process.send_signal(signal_number)
        stopped += stopped_by(process.wait(timeout=60), signal_number, tree, tmp)
    print(f"{modality}: {stopped} of {runs} runs stopped in {time.monotonic() - started:.1f} s")
    return runs, stopped


@pytest.mark.parametrize("signal_number", [signal.SIGKILL, signal.SIGINT],
                         ids=["SIGKILL", "SIGINT"])
def test_nothing_is_lost(quillcmd, tmp_path, signal_number):
    print(f"kill test seed {SEED} ({signal.Signals(signal_number).name})")
    rng = random.Random(SEED + signal_number)
    tree, scratch = tmp_path / "tree", tmp_path / "scratch"
    scratch.mkdir()
    originals = make_tree(tree, rng)

    runs = stopped = 0
    for _ in range(CYCLES):
        for modality in ["e", "d"]:
            counts = kill_phase(quillcmd, modality, tree, tmp_path, originals, rng, signal_number)
            runs, stopped = runs + counts[0], stopped + counts[1]
            check_nothing_lost(quillcmd, tree, originals, scratch)
    # Whatever is still encrypted comes back with a clean run, and nothing else is left.
    run_clean(quillcmd, "d", tree, tmp_path)
    check_nothing_lost(quillcmd, tree, originals, scratch)
    if signal_number == signal.SIGINT:
        check_no_temporary_files(tree, tmp_path)
        extra = sorted({str(path.relative_to(tree)) for path in names_under(tree)} - set(originals))
        assert extra == [], f"seed {SEED}"
    # What the killed runs left and the clean runs met is gone: the temporary files whose
    # names say their run has ended, and every file list.
    left = [str(path) for path in names_under(tree) if PROCESS_TEMPORARY.match(path.name)]
    left += [name for name in os.listdir(tmp_path) if name.startswith("~files.tmp")]
    assert left == [], f"seed {SEED}"
    # Most runs must really have been stopped, or nothing was tested.
    assert stopped >= max(12, runs // 2), f"only {stopped} of {runs} runs stopped (seed {SEED})"
