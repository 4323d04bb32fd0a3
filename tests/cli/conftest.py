import os
import pathlib
import shutil
import tempfile

import pytest


@pytest.fixture(scope="session")
def quillcmd():
    """Path of the quillcmd program under test."""
    path = os.environ.get("QUILLCMD")
    if not path:
        path = str(pathlib.Path(__file__).resolve().parents[2] / "build" / "src" / "cli" / "quillcmd")
    assert os.access(path, os.X_OK), f"quillcmd not built at {path}"
    return path


@pytest.fixture
def public_folder():
    """A folder that nobody may enter, outside root's private pytest folder."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="qvhostile."))
    folder.chmod(0o755)
    try:
        yield folder
    finally:
        for path in folder.rglob("*"):
            if not path.is_symlink():
                path.chmod(0o700)
        shutil.rmtree(folder)


@pytest.fixture
def as_nobody(quillcmd, public_folder):
    """(the command prefix that runs a program as nobody, a copy of quillcmd nobody may run)."""
    from quill_support import unprivileged_prefix
    prefix = unprivileged_prefix()
    if prefix is None:
        pytest.skip("cannot run as an unprivileged user here (needs root and setpriv)")
    binary = public_folder / "quillcmd"
    shutil.copy(quillcmd, binary)
    binary.chmod(0o755)
    return prefix, binary
