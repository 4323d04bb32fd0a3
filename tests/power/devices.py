"""The test's devices, each undone on every way out: a private tmpfs for the images,
the block recorder's FUSE mount, loop devices and mounted file systems."""
import contextlib
import os
import subprocess

from system_calls import mount, unmount


def mount_source(path):
    """What is mounted at path (a device, or the file system's own name), or None."""
    path = os.path.realpath(path)
    source = None
    with open("/proc/self/mountinfo") as table:
        for line in table:
            # The fifth field is the mount point, with blanks and the like escaped in
            # octal; after the " - " come the type and the source. The last mount wins.
            fields = line.split()
            if fields[4].encode().decode("unicode_escape") == path:
                source = fields[fields.index("-") + 2]
    return source


def is_mount_point(path):
    return mount_source(path) is not None


@contextlib.contextmanager
def mounted(device, target, file_system, flags=0, options=None):
    target.mkdir(exist_ok=True)
    mount(device, target, file_system, flags, options)
    try:
        # btrfs gives back an already mounted file system with the same identity unless
        # the kernel can tell clones apart, and every crash state is such a clone.
        source = mount_source(target)
        assert source == device, f"{target}: {source} is mounted instead of {device}"
        yield target
    finally:
        unmount(target)


@contextlib.contextmanager
def private_tmpfs(target, size):
    target.mkdir()
    with mounted("tmpfs", target, "tmpfs", options=f"size={size},mode=0700") as path:
        yield path


@contextlib.contextmanager
def loop_device(backing_file):
    """A loop device over backing_file, with direct I/O off: the file system's cache
    flushes then reach the backing file as fsync."""
    device = subprocess.run(["losetup", "--find", "--show", "--direct-io=off", str(backing_file)],
                            capture_output=True, text=True, check=True).stdout.strip()
    try:
        yield device
    finally:
        subprocess.run(["losetup", "--detach", device], check=True)


@contextlib.contextmanager
def recording_disk(recorder, image, log, mount_point):
    """Serves image as mount_point/disk through the block recorder, which logs every
    write and flush to log; yields the path of the disk file."""
    mount_point.mkdir()
    errors_path = log.with_suffix(".stderr")
    with open(errors_path, "wb") as errors:
        server = subprocess.Popen([recorder, str(image), str(log), str(mount_point)],
                                  stdout=subprocess.PIPE, stderr=errors)
    try:
        # The server says when the kernel has connected; a server that fails says nothing.
        ready = server.stdout.readline()
        assert ready == b"ready\n", f"block recorder did not start: {errors_path.read_text()}"
        assert is_mount_point(mount_point), "block recorder started but is not mounted"
        yield mount_point / "disk"
    finally:
        if is_mount_point(mount_point):
            unmount(mount_point)
        try:
            server.wait(timeout=60)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        server.stdout.close()
