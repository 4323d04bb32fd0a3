"""quilldesk at home in the desktop, from an installed tree (a prefix of the
test's own, its MIME and desktop databases rebuilt, XDG_DATA_DIRS pointing
there): our encrypted files are known by their name, opening one starts
quilldesk with its path, the AppStream metadata validates, and the file
managers' actions run commands that are installed.

Environment (set by CTest): QV_BUILD_DIR, QV_HAS_QUILLDESK (1 or 0)."""
import configparser
import os
import pathlib
import subprocess
import time

import pytest

BUILD = pathlib.Path(os.environ["QV_BUILD_DIR"])
OUR_TYPE = "application/x-quillvane-encrypted"
OUR_ICON = "application-x-quillvane-encrypted"
DEADLINE = 60

pytestmark = pytest.mark.skipif(os.environ.get("QV_HAS_QUILLDESK") != "1",
                                reason="quilldesk is not built")


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    result = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    # One line tells how to refresh the databases of a prefix of one's own.
    hints = [line for line in result.stdout.splitlines() if "update-mime-database" in line]
    assert hints == [f"-- For the desktop to know the new file type, run: update-mime-database "
                     f"{prefix}/share/mime && update-desktop-database {prefix}/share/applications"]
    # Both exit 0 even on a broken package: what they built is checked below.
    subprocess.run(["update-mime-database", prefix / "share/mime"], check=True, timeout=DEADLINE)
    subprocess.run(["update-desktop-database", prefix / "share/applications"], check=True,
                   timeout=DEADLINE)
    return prefix


@pytest.fixture
def files(tmp_path):
    """x.aes encrypted by quillcmd, and the same bytes as x.bin."""
    (tmp_path / "x").write_bytes(b"a letter\n" * 40)
    subprocess.run([BUILD / "src/cli/quillcmd", "e", "-p", "pw", "-q", "-lx", tmp_path / "x"],
                   check=True, timeout=DEADLINE)
    (tmp_path / "x.bin").write_bytes((tmp_path / "x.aes").read_bytes())
    return tmp_path / "x.aes", tmp_path / "x.bin"


def environment(tmp_path, data_dirs, path_first=None):
    """A session with a home of its own that sees data_dirs only."""
    home = tmp_path / "home"
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "data"),
               XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_DIRS=data_dirs)
    env.pop("XDG_CURRENT_DESKTOP", None)
    if path_first:
        env["PATH"] = f"{path_first}:{env['PATH']}"
    return env


def file_type(tool, path, env):
    command = {"gio": ["gio", "info", "-a", "standard::content-type", path],
               "xdg-mime": ["xdg-mime", "query", "filetype", path]}[tool]
    shown = subprocess.run(command, env=env, capture_output=True, text=True, check=True,
                           timeout=DEADLINE).stdout
    return shown.split("standard::content-type:")[-1].strip()


def test_our_files_are_known_by_their_name(prefix, files, tmp_path):
    encrypted, renamed = files
    system = environment(tmp_path, "/usr/share")
    ours = environment(tmp_path, f"{prefix}/share")
    for tool in ("gio", "xdg-mime"):
        assert file_type(tool, encrypted, system) != OUR_TYPE, tool  # the tree makes the difference
        assert file_type(tool, encrypted, ours) == OUR_TYPE, tool
        assert file_type(tool, renamed, ours) != OUR_TYPE, tool  # no magic can know our bytes
    icons = subprocess.run(["gio", "info", "-a", "standard::icon", encrypted], env=ours,
                           capture_output=True, text=True, check=True, timeout=DEADLINE).stdout
    assert icons.split("standard::icon:")[-1].strip().startswith(OUR_ICON + ",")
    assert (prefix / f"share/icons/hicolor/scalable/mimetypes/{OUR_ICON}.svg").exists()


@pytest.mark.parametrize("opener", [["gio", "open"], ["xdg-open"]])
def test_opening_our_file_starts_quilldesk_with_its_path(prefix, files, tmp_path, opener):
    encrypted, _ = files
    # quilldesk first on PATH: a stub that records what it was given.
    stubs, record = tmp_path / "bin", tmp_path / "arguments"
    stubs.mkdir()
    (stubs / "quilldesk").write_text(
        f'#!/bin/sh\nprintf "%s\\0" "$@" >"{record}.new" && mv "{record}.new" "{record}"\n')
    (stubs / "quilldesk").chmod(0o755)
    env = environment(tmp_path, f"{prefix}/share", path_first=stubs)
    subprocess.run(["xvfb-run", "-a", *opener, encrypted.name], cwd=encrypted.parent, env=env,
                   check=True, timeout=DEADLINE)
    end = time.monotonic() + DEADLINE
    while not record.exists():  # the opener may leave before the program has started
        assert time.monotonic() < end, "quilldesk was not started"
        time.sleep(0.05)
    given = record.read_bytes().split(b"\0")[:-1]
    assert [encrypted.parent / os.fsdecode(arg) for arg in given] == [encrypted]


def test_appstream_metadata_validates(prefix):
    metainfo = prefix / "share/metainfo/org.example.quillvane.QuillvaneLite.metainfo.xml"
    for command in (["validate", "--no-net", metainfo], ["validate-tree", "--no-net", prefix]):
        check = subprocess.run(["appstreamcli", *command], capture_output=True, text=True,
                               timeout=DEADLINE)
        assert check.returncode == 0, check.stdout + check.stderr
    text = metainfo.read_text()
    for part in ("<binary>quilldesk</binary>", "<binary>quillcmd</binary>",
                 f"<mediatype>{OUR_TYPE}</mediatype>",
                 '<launchable type="desktop-id">quillvane-lite.desktop</launchable>'):
        assert part in text


def keyfile(path):
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",), strict=True)
    parser.optionxform = str  # keys are case-sensitive
    parser.read_string(path.read_text())
    return parser


def listed(value):
    return [item for item in value.split(";") if item]


def test_file_manager_actions_run_installed_commands(prefix):
    icons = {p.stem for p in (prefix / "share/icons/hicolor").rglob("*.svg")}
    cases = [("encrypt", "Encrypt", ["all/allfiles", "inode/directory"]),
             ("decrypt", "Decrypt", [OUR_TYPE])]
    for action, verb, types in cases:
        name = f"{verb} with Quillvane Lite"
        command = ["quilldesk", f"--{action}", "%F"]

        menu_path = prefix / f"share/kio/servicemenus/quillvane-lite-{action}.desktop"
        assert os.access(menu_path, os.X_OK)  # Dolphin's condition outside the system's folders
        menu = keyfile(menu_path)
        entry = menu["Desktop Entry"]
        assert (entry["Type"], entry["X-KDE-ServiceTypes"], entry["X-KDE-Protocols"]) == (
            "Service", "KonqPopupMenu/Plugin", "file")
        assert listed(entry["MimeType"]) == types
        assert listed(entry["Actions"]) == [action]
        item = menu[f"Desktop Action {action}"]
        assert (item["Name"], item["Exec"].split()) == (name, command)
        assert item["Icon"] in icons

        nemo = keyfile(prefix / f"share/nemo/actions/quillvane-lite-{action}.nemo_action")
        item = nemo["Nemo Action"]
        assert (item["Name"], item["Exec"].split()) == (name, command)
        assert (item["Selection"], item["Quote"], listed(item["Dependencies"])) == (
            "notnone", "double", ["quilldesk"])
        assert item["Icon-Name"] in icons
        if action == "decrypt":
            assert listed(item["Mimetypes"]) == [OUR_TYPE] and "Extensions" not in item
        else:
            assert listed(item["Extensions"]) == ["any"]
    assert os.access(prefix / "bin/quilldesk", os.X_OK)
