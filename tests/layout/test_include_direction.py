"""The folders of each program depend on each other one way only.

Every include between folders of src/ must go from a later folder of a
program's chain to an earlier one (or into the engine from a front end), so
that each folder can be read knowing only the folders before it.
"""
import pathlib
import re

import pytest

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"

# Each program's folders, earliest first; folders of one rank do not include
# each other. The front ends may include any engine folder.
RANKS = {
    "engine": {"base": 0, "files": 1, "chunks": 2, "format": 3, "filters": 3, "search": 3,
               "pipeline": 4, "run": 5},
    "cli": {"console": 0, "options": 1, "": 2},
    "win": {"common": 0, "settings": 1, "drop": 2, "about": 2, "config": 2, "launch": 2, "main": 3,
            "": 4},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def folder_of(relative):
    """(program, folder) of a path below src/; folder "" for a program's own top."""
    parts = pathlib.PurePosixPath(relative).parts
    return parts[0], (parts[1] if len(parts) > 2 else "")


def sources():
    return sorted(p for p in SRC.rglob("*") if p.suffix in {".h", ".cpp"})


def test_every_folder_is_ranked():
    unranked = {folder_of(p.relative_to(SRC).as_posix()) for p in sources()}
    unranked = {(prog, folder) for prog, folder in unranked if folder not in RANKS[prog]}
    assert not unranked, f"folders without a place in the chain: {sorted(unranked)}"


@pytest.mark.parametrize("path", sources(), ids=lambda p: p.relative_to(SRC).as_posix())
def test_includes_go_down_the_chain(path):
    program, folder = folder_of(path.relative_to(SRC).as_posix())
    wrong = []
    for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
        if "/" not in target:
            assert target.startswith("ui_") or target.endswith(".moc"), (
                f"{target}: includes are written from src/")
            continue
        to_program, to_folder = folder_of(target)
        if to_program != program:
            if to_program != "engine":
                wrong.append(f"{target} (another program)")
            continue
        ranks = RANKS[program]
        if to_folder != folder and ranks[to_folder] >= ranks[folder]:
            wrong.append(target)
    assert not wrong, f"includes against the direction of the chain: {wrong}"
