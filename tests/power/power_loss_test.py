"""Power-loss test: quillcmd encrypts, then decrypts, a fixture on a disk whose every
write and flush is recorded; every disk state a power cut could leave is rebuilt,
mounted and checked: each file is there whole, or encrypted beside it in a file that
decrypts to exactly its bytes. The same recording made with quillcmd's flushes of file
data taken away must lose files, or this test could not see a missing flush.

The random seed is printed; QV_POWER_SEED repeats a run."""
import contextlib
import dataclasses
import os
import pathlib
import random
import shutil
import time

import pytest

from devices import private_tmpfs
from fixture import Decryptions, make_files
from recording import make_file_system, record
from replay import replay

SEED = int(os.environ.get("QV_POWER_SEED", "26"))
BUILD = pathlib.Path(__file__).resolve().parents[2] / "build"


@dataclasses.dataclass
class Tools:
    quillcmd: str
    recorder: str
    flush_dropper: str


def missing_requirement(file_system):
    if os.geteuid() != 0:
        return "needs root: it makes loop devices and mounts file systems"
    if not os.path.exists("/dev/fuse"):
        return "needs /dev/fuse for the block recorder (a FUSE file system)"
    if not os.path.exists("/dev/loop-control"):
        return "needs loop devices (/dev/loop-control is missing)"
    program = f"mkfs.{file_system}"
    if shutil.which(program) is None:
        return f"needs {program} (scripts/install-deps.sh installs it)"
    return None


def built(variable, default):
    """A tool's path: from the test's environment, where an empty value says that the
    build left the tool out, or else from build/."""
    value = os.environ.get(variable)
    return str(default) if value is None else value


@pytest.fixture(scope="module")
def tools():
    found = Tools(built("QUILLCMD", BUILD / "src" / "cli" / "quillcmd"),
                  built("BLOCK_RECORDER", BUILD / "tests" / "power" / "block_recorder"),
                  built("FLUSH_DROPPER", BUILD / "tests" / "power" / "libflush_dropper.so"))
    if not found.recorder or not found.flush_dropper:
        pytest.skip("the block recorder was not built: libfuse3-dev was missing when the"
                    " build was configured (scripts/install-deps.sh installs it)")
    for path in (found.quillcmd, found.recorder, found.flush_dropper):
        assert os.path.exists(path), f"not built: {path}"
    return found


def describe(name, results):
    lines = []
    for result in results:
        lines.append(f"  {name} {result.phase}: {result.writes} writes, {result.flushes} flushes,"
                     f" {result.states} states checked, {len(result.losses)} with lost files")
        for label, lost in list(result.losses.items())[:3]:
            lines.append(f"    {label}: lost {', '.join(lost)}")
    return "\n".join(lines)


@pytest.mark.parametrize("file_system", ["ext4", "btrfs", "xfs"])
def test_power_cut_loses_no_file(tools, tmp_path, file_system):
    reason = missing_requirement(file_system)
    if reason:
        pytest.skip(reason)
    began = time.monotonic()
    rng = random.Random(f"{SEED} {file_system}")
    originals = make_files(rng)
    with contextlib.ExitStack() as stack:
        work = stack.enter_context(private_tmpfs(tmp_path / "work", "1g"))
        base = work / "base.img"
        make_file_system(file_system, originals, base, work)
        decryptions = Decryptions(tools.quillcmd, work / "decryptions")
        outcomes = {}
        recordings = {}
        for name, drop_flushes in (("flushed", False), ("unflushed", True)):
            recordings[name] = record(tools, file_system, base, work, originals, name,
                                      drop_flushes)
            outcomes[name] = replay(recordings[name], file_system, base, work, originals,
                                    decryptions, rng)
    states = sum(result.states for results in outcomes.values() for result in results)
    print(f"\npower-loss test on {file_system}, seed {SEED}: {states} states checked in"
          f" {time.monotonic() - began:.1f} s ({decryptions.runs} decryption runs)")
    for name, results in outcomes.items():
        print(describe(name, results))
    dropped = recordings["unflushed"].dropped
    print("  flush dropper: " + ", ".join(f"{verdict} {count} times"
                                          for verdict, count in sorted(dropped.items())))
    # Each file's result is flushed at least once: fewer flushes on the disk mean that
    # the loop device did not pass them on, and nothing could be told durable.
    assert all(result.flushes >= len(originals) for result in outcomes["flushed"]), \
        f"too few flushes reached the recorded disk for {len(originals)} files"
    assert not any(result.losses for result in outcomes["flushed"]), \
        f"files lost after a power cut (seed {SEED}):\n{describe('flushed', outcomes['flushed'])}"
    assert any(verdict.startswith("dropped") for verdict in dropped), \
        "quillcmd made no flush that the flush dropper could take away"
    assert any(result.losses for result in outcomes["unflushed"]), \
        ("no file lost even with quillcmd's flushes taken away: this test cannot see a"
         f" missing flush (seed {SEED})")
