"""Kill tests with many files in flight: a few thousand small files and a few large ones,
encrypted, then decrypted, by runs stopped at random moments. After SIGKILL every file is
its original bytes or an encrypted file that decrypts to them; after SIGINT, moreover, no
temporary file is left and the status is 130.

The random seed is printed; QV_KILL_SEED repeats a run."""
import os
import random
import re
import shutil
import signal
import subprocess
import time

import pytest

from kill_test import (TEMPORARY, env_of, names_under, quillcmd,  # noqa: F401 (a fixture)
                       stopped_by)

PASSWORD = "kill-many"
SEED = int(os.environ.get("QV_KILL_SEED", "2024"))
SMALL_FILES = 2500
FOLDERS = 10
STOPS_PER_PHASE = {signal.SIGKILL: 20, signal.SIGINT: 6}


def make_tree(root, rng):
    originals = {}
    for number in range(SMALL_FILES):
        size = rng.choice([0, 16, 1000, 4096, rng.randint(0, 12000)])
        originals[f"d{number % FOLDERS}/f{number:04}.dat"] = rng.randbytes(size)
    for number, size in enumerate([(9 << 20) + 5, 6 << 20, (4 << 20) + 1]):
        originals[f"d{number}/large{number}.bin"] = rng.randbytes(size)
    for relative, data in originals.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return originals


def command(quillcmd, modality, tree):
    return [quillcmd, modality, "-p", PASSWORD, "-r", "-v", "1", "-lx", str(tree)]


def clean_run(quillcmd, modality, tree, tmp):
    result = subprocess.run(command(quillcmd, modality, tree), env=env_of(tmp),
                            cwd=tmp, capture_output=True, timeout=300)
    # 1: files of the other kind fail (a plain file does not decrypt).
    assert result.returncode in (0, 1), result.stderr


def check_nothing_lost(quillcmd, tree, originals, scratch):
    """A clean decryption of a copy gives back every original whole; anything else left is
    a temporary file of the program."""
    copy = scratch / "copy"
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(tree, copy)
    clean_run(quillcmd, "d", copy, scratch)
    found = {str(path.relative_to(copy)): path for path in names_under(copy)}
    for relative, data in originals.items():
        assert relative in found, f"{relative} lost (seed {SEED})"
        assert found.pop(relative).read_bytes() == data, f"{relative} damaged (seed {SEED})"
    extra = [relative for relative in found if not TEMPORARY.match(os.path.basename(relative))]
    assert extra == [], f"unexpected files {extra[:5]} (seed {SEED})"
    shutil.rmtree(copy)


def remaining_work(tree, originals, modality):
    """How many files a run of modality still has to process, and how many it will find."""
    plain = sum(1 for relative, data in originals.items()
                if (tree / relative).is_file() and (tree / relative).read_bytes() == data)
    found = len(names_under(tree))
    return (plain if modality == "e" else len(originals) - plain), found


def stopped_run(quillcmd, modality, tree, tmp, rng, signal_number, share):
    """One run stopped by signal_number within share (of the files it finds) of its work;
    its status."""
    out_path = tmp / "stdout.txt"
    with open(out_path, "wb") as out:
        process = subprocess.Popen(command(quillcmd, modality, tree),
                                   env=env_of(tmp), cwd=tmp, stdout=out,
                                   stderr=subprocess.DEVNULL)
    # A break only once the handlers are in place (the first percentage is shown).
    target = rng.uniform(0.0, share)
    deadline = time.monotonic() + 30
    while process.poll() is None and time.monotonic() < deadline:
        marks = re.findall(rb"(\d{3})%", out_path.read_bytes())
        if marks and int(marks[-1]) / 100 >= target:
            break
        time.sleep(0.002)
    time.sleep(rng.uniform(0.0, 0.02))
    process.send_signal(signal_number)
    return process.wait(timeout=120)


@pytest.mark.parametrize("signal_number", [signal.SIGKILL, signal.SIGINT],
                         ids=["SIGKILL", "SIGINT"])
def test_many_files_in_flight_lose_nothing(quillcmd, tmp_path, signal_number):
    print(f"kill test seed {SEED} ({signal.Signals(signal_number).name}, many files)")
    rng = random.Random(SEED + signal_number)
    tree, scratch = tmp_path / "tree", tmp_path / "scratch"
    scratch.mkdir()
    originals = make_tree(tree, rng)
    stopped = runs = 0
    for modality in ["e", "d"]:
        for _ in range(STOPS_PER_PHASE[signal_number]):
            work, found = remaining_work(tree, originals, modality)
            if work == 0:
                break
            runs += 1
            # Each stop comes early in the work left, so that the next run finds work too.
            status = stopped_run(quillcmd, modality, tree, tmp_path, rng, signal_number,
                                 work / found / 4)
            stopped += stopped_by(status, signal_number, tree, tmp_path)
        check_nothing_lost(quillcmd, tree, originals, scratch)
        clean_run(quillcmd, modality, tree, tmp_path)
    check_nothing_lost(quillcmd, tree, originals, scratch)
    if signal_number == signal.SIGINT:
        assert {str(path.relative_to(tree)) for path in names_under(tree)} == set(originals)
    # Most runs must really have been stopped, or nothing was tested.
    print(f"{stopped} of {runs} runs stopped")
    assert stopped >= max(24 if signal_number == signal.SIGKILL else 6, runs // 2), \
        f"only {stopped} of {runs} runs stopped (seed {SEED})"
