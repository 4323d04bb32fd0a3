"""Recording quillcmd's work on a disk whose every write and flush is logged: a file
system made over the fixture, then served by the block recorder through a loop device
and mounted; quillcmd encrypts every group, the file system is synced, quillcmd
decrypts every group, and it is synced again."""
import contextlib
import dataclasses
import os
import subprocess

from devices import loop_device, mounted, recording_disk
from fixture import GROUPS, quillcmd_command, write_files
from sparse_files import copy_sparse
from system_calls import sync_file_system

IMAGE_SIZE = 64 << 20
PHASES = ("e", "d")

# ext4 writes its inode tables and journal out now rather than in the background
# while the recording runs.
MAKE_FILE_SYSTEM = {
    "ext4": ["mkfs.ext4", "-q", "-F", "-b", "4096", "-E", "lazy_itable_init=0,lazy_journal_init=0"],
    "btrfs": ["mkfs.btrfs", "-q", "-f", "--mixed"],
}


def make_file_system(file_system, originals, image, work):
    """A file system holding the originals, written by the kernel as a user's files
    would be, and unmounted: the disk at the start of the recording."""
    with open(image, "wb") as file:
        file.truncate(IMAGE_SIZE)
    subprocess.run([*MAKE_FILE_SYSTEM[file_system], str(image)], check=True, capture_output=True)
    with loop_device(image) as device, mounted(device, work / "filling", file_system) as root:
        write_files(root, originals)


@dataclasses.dataclass
class Recording:
    log: object  # path of the block recorder's log
    bounds: list  # the log's size at the start and at the end of each phase


def record(tools, file_system, base_image, work, name, preload=None):
    """Runs both phases on a disk that starts as base_image; with preload, quillcmd
    runs with that library preloaded."""
    image, log = work / f"{name}.img", work / f"{name}.log"
    copy_sparse(base_image, image)
    scratch = work / f"{name}-scratch"
    scratch.mkdir()
    env = dict(os.environ, TMP=str(scratch))
    if preload:
        env["LD_PRELOAD"] = preload
    bounds = [0]
    with contextlib.ExitStack() as stack:
        disk = stack.enter_context(
            recording_disk(tools.recorder, image, log, work / f"{name}-recorder"))
        device = stack.enter_context(loop_device(disk))
        root = stack.enter_context(mounted(device, work / f"{name}-mounted", file_system))
        for modality in PHASES:
            for group in GROUPS:
                result = subprocess.run(quillcmd_command(tools.quillcmd, modality, group,
                                                         root / group),
                                        env=env, cwd=scratch, capture_output=True, timeout=300)
                assert result.returncode == 0, result.stderr
            sync_file_system(root)
            bounds.append(log.stat().st_size)
    os.unlink(image)
    return Recording(log, bounds)
