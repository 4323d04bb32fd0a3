"""Replaying a recording: every chosen crash state of each phase is built as an image
(the image at the phase's start, the flushed epochs, the extra writes), mounted
read-write so that the file system recovers as after a power cut, and checked.

Mounting and unmounting mostly wait (for the kernel's threads, for RCU), so a few
states are checked at once, each on a loop device of its own."""
import concurrent.futures
import contextlib
import dataclasses
import os
import queue
import threading

from devices import loop_device, mounted
from fixture import lost_files
from sparse_files import copy_sparse, copy_sparse_fd
from system_calls import MS_NOATIME, forget_cached_blocks
from write_log import FLUSH, WriteLog, crash_states, epochs

PREFIXES_PER_PHASE = 6
SUBSETS_PER_PHASE = 6
CHECKS_AT_ONCE = 3

# The checks' own writes need not be durable: no cache flushes while checking where
# the file system lets us say so. xfs refuses a second file system of the same
# identity unless told, and the states checked at once are clones of each other.
CHECK_OPTIONS = {"ext4": "nobarrier", "btrfs": "nobarrier", "xfs": "nouuid"}


@dataclasses.dataclass
class PhaseResult:
    phase: str
    flushes: int
    writes: int
    states: int = 0
    losses: dict = dataclasses.field(default_factory=dict)  # state label -> lost files


@dataclasses.dataclass
class _Slot:
    """Where one state is built and checked: an image, its loop device, a mount point."""
    fd: int
    device: str
    mount_point: object


class _Checker:
    def __init__(self, stack, work, file_system, originals, decryptions, base_image):
        self._file_system = file_system
        self._originals = originals
        self._decryptions = decryptions
        self._lock = threading.Lock()  # the decryptions' cache is shared
        self._free = queue.Queue()
        for number in range(CHECKS_AT_ONCE):
            image = work / f"state{number}.img"
            copy_sparse(base_image, image)
            stack.callback(os.unlink, image)
            device = stack.enter_context(loop_device(image))
            fd = stack.enter_context(open(image, "r+b")).fileno()
            self._free.put(_Slot(fd, device, work / f"state{number}"))
        self._pool = stack.enter_context(concurrent.futures.ThreadPoolExecutor(CHECKS_AT_ONCE))

    def submit(self, build):
        """Builds a state with build(fd) on a free slot, then checks it on a thread of its
        own; the future gives the lost files."""
        slot = self._free.get()
        build(slot.fd)
        return self._pool.submit(self._check, slot)

    def _check(self, slot):
        try:
            forget_cached_blocks(slot.device)
            with mounted(slot.device, slot.mount_point, self._file_system, MS_NOATIME,
                         CHECK_OPTIONS[self._file_system]) as root:
                return lost_files(root, self._originals, self._decryptions, self._lock)
        finally:
            self._free.put(slot)


def replay(recording, file_system, base_image, work, originals, decryptions, rng):
    """Checks the crash states of each phase of the recording; one result per phase."""
    log = WriteLog(recording.log)
    flushed_image = work / "flushed.img"
    copy_sparse(base_image, flushed_image)
    results = []
    with contextlib.ExitStack() as stack:
        stack.callback(log.close)
        stack.callback(os.unlink, flushed_image)
        # The disk as the last flush left it; every state starts from a copy of it.
        flushed = stack.enter_context(open(flushed_image, "r+b")).fileno()
        checker = _Checker(stack, work, file_system, originals, decryptions, base_image)
        done = 0  # the log's records before this position are on the flushed image
        for phase, start, end in recording.phases:
            log.apply(log.between(done, start), flushed)
            results.append(_replay_phase(phase, log.between(start, end), log, flushed, checker,
                                         rng))
            done = end
    return results


def _replay_phase(phase, records, log, flushed, checker, rng):
    epoch_list = epochs(records)
    result = PhaseResult(phase, sum(r.kind == FLUSH for r in records),
                         sum(r.kind != FLUSH for r in records))
    applied = 0  # epochs already on the flushed image
    checks = []
    for crash in crash_states(epoch_list, rng, PREFIXES_PER_PHASE, SUBSETS_PER_PHASE):
        while applied < crash.flushed:
            log.apply(epoch_list[applied], flushed)
            applied += 1

        def build(fd, extra=crash.extra):
            copy_sparse_fd(flushed, fd)
            log.apply(extra, fd)

        checks.append((crash.label, checker.submit(build)))
    for label, check in checks:
        result.states += 1
        lost = check.result()
        if lost:
            result.losses[label] = lost
    log.apply([write for epoch in epoch_list[applied:] for write in epoch], flushed)
    return result
