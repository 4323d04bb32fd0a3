"""Helpers of the tests that pause a quillcmd run on a full pipe to look at it mid-way."""

import array
import fcntl
import pathlib
import subprocess
import termios
import time


def pipe_content(fd):
    """How many bytes wait in the pipe behind fd."""
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


def kernel_shows_pipe_waits():
    """Whether /proc/<pid>/wchan names the pipe a process waits on (some kernels hide it)."""
    reader = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if "pipe_read" in pathlib.Path(f"/proc/{reader.pid}/wchan").read_text():
                return True
            time.sleep(0.01)
        return False
    finally:
        reader.kill()
        reader.wait()
