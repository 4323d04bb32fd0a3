"""A quillcmd run that crashes leaves no core file with the password in it, even where the user
has asked for core files (ulimit -c unlimited). The run is paused on a full pipe in the middle of
its processing pass and killed with SIGABRT. A shim loaded with LD_PRELOAD ($DUMP_SHIM) lets the
program's two protections do nothing, one at a time and both: the core appears, with the
password, only when both are gone."""
import os
import pathlib
import resource
import signal
import subprocess

import pytest

from paused_run import kernel_shows_pipe_waits, start_paused

PASSWORD = "Qv7#core-Pw!x"
SECRET = PASSWORD.encode()
CORE_PATTERN = pathlib.Path("/proc/sys/kernel/core_pattern")


def core_folder_or_skip():
    """Checks that a core file would land in the crashing process's working folder."""
    pattern = CORE_PATTERN.read_text().strip()
    if pattern.startswith("|"):
        pytest.skip(f"core files go to a program here (core_pattern {pattern!r}), not to a file")
    if "/" in pattern:
        pytest.skip(f"core files go to a folder of the system's (core_pattern {pattern!r})")


def unlimited_cores():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def cores(folder):
    return [p for p in folder.iterdir() if p.name.startswith("core")]


def holds_secret(core):
    data = core.read_bytes()
    return SECRET in data or PASSWORD.encode("utf-16-le") in data


def crash_mid_run(command, folder, env):
    """Runs command in folder, paused on its output in the middle of the processing pass, and
    kills it with SIGABRT there."""
    process, read_end = start_paused(command, cwd=folder, env=env, stderr=subprocess.DEVNULL,
                                     preexec_fn=unlimited_cores)
    try:
        # Some files are done, the rest waits: the crash falls mid-run.
        names = {p.name for p in (folder / "d").iterdir()}
        assert any(n.endswith(".aes") for n in names) and any(n.endswith(".txt") for n in names)
        process.send_signal(signal.SIGABRT)
        assert process.wait(timeout=60) == -signal.SIGABRT
    finally:
        os.close(read_end)
        if process.poll() is None:
            process.kill()
            process.wait()


@pytest.mark.parametrize("ignored,dumped", [
    ("", False),
    ("dumpable", False),    # the core size limit alone keeps the core away
    ("core-limit", False),  # so does the process being not dumpable
    ("dumpable,core-limit", True),
])
def test_a_crash_mid_run_leaves_no_core_with_the_password(quillcmd, tmp_path, ignored, dumped):
    core_folder_or_skip()
    if not kernel_shows_pipe_waits():
        pytest.skip("the kernel does not show where a process waits (/proc/<pid>/wchan)")
    shim = os.environ.get("DUMP_SHIM", "")
    assert os.access(shim, os.R_OK), "DUMP_SHIM must name the shim library"
    data = tmp_path / "d"
    data.mkdir()
    for i in range(40):
        (data / f"doc{i}.txt").write_bytes(bytes(97 + (i + n) % 26 for n in range(20000)))
    # One file after the other, so that the run stops with its output.
    env = dict(os.environ, TMP=str(tmp_path), LD_PRELOAD=shim, QV_DUMP_SHIM_IGNORES=ignored,
               QV_FILES_IN_FLIGHT="1")
    env.pop("QUILLCMD_PASSWORD", None)
    crash_mid_run([quillcmd, "e", "-p", PASSWORD, "-v", "4", "-lx", str(data)], tmp_path, env)
    found = cores(tmp_path)
    if dumped:
        # The test can tell: without both protections the password is in the core.
        assert len(found) == 1 and holds_secret(found[0])
    else:
        assert found == []
