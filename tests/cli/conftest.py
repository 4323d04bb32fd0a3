import os
import pathlib

import pytest


@pytest.fixture(scope="session")
def quillcmd():
    """Path of the quillcmd program under test."""
    path = os.environ.get("QUILLCMD")
    if not path:
        path = str(pathlib.Path(__file__).resolve().parents[2] / "build" / "src" / "cli" / "quillcmd")
    assert os.access(path, os.X_OK), f"quillcmd not built at {path}"
    return path
