"""Helpers of the tests that pause a quillcmd run on a full pipe to look at it mid-way."""

import array
import fcntl
import os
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


def limited_pipe():
    """A pipe of one page: its writer blocks once a page waits to be read."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
    return read_end, write_end


def start_paused(args, filler=b"", **popen):
    """Starts args with standard output into a one-page pipe that nobody reads, holding filler
    already, and returns (process, read end) once the process blocks writing to it. The caller
    drains or closes the read end. The run must print more than the page has room for."""
    read_end, write_end = limited_pipe()
    os.write(write_end, filler)
    process = subprocess.Popen(args, stdout=write_end, stdin=subprocess.DEVNULL, **popen)
    os.close(write_end)
    deadline = time.monotonic() + 60
    wchan = pathlib.Path(f"/proc/{process.pid}/wchan")
    while "pipe_write" not in wchan.read_text():
        assert process.poll() is None, "the run ended before it could be paused"
        assert time.monotonic() < deadline
        time.sleep(0.005)
    return process, read_end
