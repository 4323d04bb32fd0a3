"""Recording quillcmd's work on a disk whose every write and flush is logged: a file
system made over the fixture, then served by the block recorder through a loop device
and mounted; quillcmd encrypts every group, the file system is synced, quillcmd
decrypts every group, and it is synced again."""
import collections
import contextlib
import dataclasses
import os
import subprocess

from devices import loop_device, mounted, recording_disk
from fixture import GROUPS, is_whole, quillcmd_command, write_files
from sparse_files import copy_sparse
from system_calls import sync_file_system

PHASES = ("e", "d")

# Each file system's command and size: small, but not below what its mkfs accepts.
# ext4 writes its inode tables and journal out now rather than in the background
# while the recording runs; btrfs this small keeps data and metadata together.
MAKE_FILE_SYSTEM = {
    "ext4": (["mkfs.ext4", "-q", "-F", "-b", "4096", "-E",
              "lazy_itable_init=0,lazy_journal_init=0"], 64 << 20),
    "btrfs": (["mkfs.btrfs", "-q", "-f", "--mixed"], 64 << 20),
    "xfs": (["mkfs.xfs", "-q", "-f"], 300 << 20),
}


def make_file_system(file_system, originals, image, work):
    """A file system holding the originals, written by the kernel as a user's files
    would be, and unmounted: the disk at the start of the recording. (In folders
    that mkfs.btrfs --rootdir had filled, a tree-log replay dropped entries that
    nothing had touched.)"""
    command, size = MAKE_FILE_SYSTEM[file_system]
    with open(image, "wb") as file:
        file.truncate(size)
    subprocess.run([*command, str(image)], check=True, capture_output=True)
    with loop_device(image) as device, mounted(device, work / "filling", file_system) as root:
        write_files(root, originals)
    # Zeroed journals and tables become holes, which every copy of the image skips.
    subprocess.run(["fallocate", "--dig-holes", str(image)], check=True)


@dataclasses.dataclass
class Recording:
    log: object  # path of the block recorder's log
    phases: list  # (modality, the log's size at its start, at its end)
    dropped: collections.Counter  # the flush dropper's verdicts, when it was preloaded


def record(tools, file_system, base_image, work, originals, name, drop_flushes):
    """Runs both phases on a disk that starts as base_image, with the flush dropper
    preloaded into quillcmd when drop_flushes; checks that each phase did its work."""
    image, log = work / f"{name}.img", work / f"{name}.log"
    copy_sparse(base_image, image)
    scratch = work / f"{name}-scratch"
    scratch.mkdir()
    env = dict(os.environ, TMP=str(scratch))
    verdicts = work / f"{name}-dropped.txt"
    if drop_flushes:
        env.update(LD_PRELOAD=tools.flush_dropper, FLUSH_DROPPER_LOG=str(verdicts))
    phases = []
    with contextlib.ExitStack() as stack:
        disk = stack.enter_context(
            recording_disk(tools.recorder, image, log, work / f"{name}-recorder"))
        device = stack.enter_context(loop_device(disk))
        root = stack.enter_context(mounted(device, work / f"{name}-mounted", file_system))
        for modality in PHASES:
            start = log.stat().st_size
            for group in GROUPS:
                result = subprocess.run(quillcmd_command(tools.quillcmd, modality, group,
                                                         root / group),
                                        env=env, cwd=scratch, capture_output=True, timeout=300)
                assert result.returncode == 0, result.stderr
            sync_file_system(root)
            phases.append((modality, start, log.stat().st_size))
            _check_done(modality, root, originals)
    os.unlink(image)
    dropped = collections.Counter(verdicts.read_text().splitlines() if drop_flushes else [])
    return Recording(log, phases, dropped)


def _check_done(modality, root, originals):
    if modality == "e":
        left = [relative for relative in originals if (root / relative).exists()]
        assert left == [], f"not encrypted: {left}"
    else:
        wrong = [relative for relative, data in originals.items()
                 if not is_whole(root / relative, data)]
        assert wrong == [], f"not decrypted to the original: {wrong}"
