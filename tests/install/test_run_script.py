"""scripts/quillcmd: on a built tree it builds nothing visible, and what it prints is
quillcmd's own output, exit status included."""
import os
import pathlib
import subprocess

BUILD = os.environ["QV_BUILD_DIR"]
SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts/quillcmd"


def test_shows_only_the_program(tmp_path):
    env = dict(os.environ, QV_BUILD_DIR=BUILD, TMP=str(tmp_path))
    env.pop("QUILLCMD_PASSWORD", None)
    version = subprocess.run([SCRIPT, "--version"], env=env, capture_output=True, text=True,
                             timeout=300, stdin=subprocess.DEVNULL)
    assert (version.returncode, version.stdout, version.stderr) == (
        0, f"quillcmd (Quillvane Lite) {os.environ['QV_VERSION']}\n", "")
    refused = subprocess.run([SCRIPT, "-X"], env=env, capture_output=True, text=True,
                             timeout=300, stdin=subprocess.DEVNULL)
    assert (refused.returncode, refused.stdout) == (196, "")
    assert refused.stderr.startswith("\n>>> ERROR(-60): Switch -X doesn't match")
