"""The few system calls the power-loss test makes itself: mounting and unmounting
without starting a program each time (the replay mounts hundreds of disk states),
syncing one file system, and dropping a block device's cached blocks."""
import ctypes
import fcntl
import os

_libc = ctypes.CDLL(None, use_errno=True)
_libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                        ctypes.c_void_p]
_libc.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]
_libc.syncfs.argtypes = [ctypes.c_int]

_BLKFLSBUF = 0x1261


def _checked(result, what):
    if result != 0:
        number = ctypes.get_errno()
        raise OSError(number, f"{what}: {os.strerror(number)}")


MS_NOATIME = 1024


def mount(device, target, file_system, flags=0, options=None):
    data = options.encode() if options else None
    _checked(_libc.mount(os.fsencode(device), os.fsencode(target), file_system.encode(), flags,
                         data), f"mount {device} ({file_system}) on {target}")


def unmount(target):
    _checked(_libc.umount2(os.fsencode(target), 0), f"umount {target}")


def sync_file_system(path):
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        _checked(_libc.syncfs(fd), f"syncfs {path}")
    finally:
        os.close(fd)


def forget_cached_blocks(device):
    """Drops what the kernel keeps of a block device's blocks, so that the next mount
    reads the device's backing file as it is now."""
    fd = os.open(device, os.O_RDONLY)
    try:
        fcntl.ioctl(fd, _BLKFLSBUF)
    finally:
        os.close(fd)
