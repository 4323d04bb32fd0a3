"""The installed tree: `cmake --install` with a prefix and DESTDIR puts exactly the expected
files in place, the installed programs run, the manual pages lint clean and document every
command word and switch of the usage page, the desktop entry validates, the bash
completions are registered and offer the right words, and the licence comes with Debian's
machine-readable copyright file.

Environment (set by CTest): QV_BUILD_DIR, QV_VERSION, QV_HAS_QUILLDESK (1 or 0)."""
import gzip
import os
import pathlib
import re
import subprocess

import pytest

BUILD = pathlib.Path(os.environ["QV_BUILD_DIR"])
SOURCE = pathlib.Path(__file__).resolve().parents[2]
VERSION = os.environ["QV_VERSION"]
HAS_QUILLDESK = os.environ.get("QV_HAS_QUILLDESK") == "1"
PREFIX = "/opt/quillvane"  # not the default, so that the prefix is seen to be honoured


def expected_files():
    files = {
        "bin/quillcmd",
        "share/man/man1/quillcmd.1.gz",
        "share/bash-completion/completions/quillcmd",
        "share/doc/quillvane-lite/README.md",
        "share/doc/quillvane-lite/LICENSE",
        "share/doc/quillvane-lite/copyright",
    }
    if HAS_QUILLDESK:
        files |= {"bin/quilldesk", "share/man/man1/quilldesk.1.gz",
                  "share/bash-completion/completions/quilldesk",
                  "share/applications/quillvane-lite.desktop",
                  "share/icons/hicolor/scalable/apps/quillvane-lite.svg",
                  "share/icons/hicolor/scalable/mimetypes/application-x-quillvane-encrypted.svg",
                  "share/mime/packages/quillvane-lite.xml",
                  "share/metainfo/org.example.quillvane.QuillvaneLite.metainfo.xml",
                  "share/kio/servicemenus/quillvane-lite-encrypt.desktop",
                  "share/kio/servicemenus/quillvane-lite-decrypt.desktop",
                  "share/nemo/actions/quillvane-lite-encrypt.nemo_action",
                  "share/nemo/actions/quillvane-lite-decrypt.nemo_action"}
    return files


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    """The installed prefix inside a fresh DESTDIR."""
    destdir = tmp_path_factory.mktemp("destdir")
    result = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", PREFIX],
                            env=dict(os.environ, DESTDIR=str(destdir)), capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    everything = {str(p.relative_to(destdir)) for p in destdir.rglob("*") if not p.is_dir()}
    outside = {p for p in everything if not p.startswith(PREFIX.lstrip("/") + "/")}
    assert outside == set(), "installed outside the prefix"
    return destdir / PREFIX.lstrip("/")


def plain(text):
    """mandoc's ASCII output without its overstriking (bold, underline)."""
    return re.sub(r".\x08", "", text)


def usage_words(quillcmd):
    """Command words and switches as the usage page lists them."""
    page = subprocess.run([quillcmd, "-h"], capture_output=True, text=True).stdout
    block = page[page.index("Commmands:"):]
    commands = set(re.findall(r"^    ([a-z]) ", block, re.M))
    switches = set()
    for item in re.findall(r"^   (-\S+)", block, re.M):
        switches.update(item.split("|"))
    return commands, switches


def test_file_set(root):
    installed = {str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir()}
    assert installed == expected_files()
    for program in ("quillcmd", "quilldesk") if HAS_QUILLDESK else ("quillcmd",):
        assert os.access(root / "bin" / program, os.X_OK)


def test_installed_programs_run(root):
    version = subprocess.run([root / "bin/quillcmd", "--version"], capture_output=True,
                             text=True, timeout=30)
    assert (version.returncode, version.stdout, version.stderr) == (
        0, f"quillcmd (Quillvane Lite) {VERSION}\n", "")
    usage = subprocess.run([root / "bin/quillcmd", "-h"], capture_output=True, text=True,
                           timeout=30)
    assert usage.returncode == 0
    assert "\nUsage: quillcmd [commmand] <switch(es)> [file|folder]\n" in usage.stdout
    if HAS_QUILLDESK:
        desk = subprocess.run([root / "bin/quilldesk", "--version"], capture_output=True,
                              text=True, timeout=30,
                              env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        assert desk.returncode == 0
        assert re.fullmatch(rf"quilldesk\b.*\b{re.escape(VERSION)}\n", desk.stdout)


def manual_pages(root):
    """(name, roff text) of every manual page: the installed ones, and quilldesk's from the
    build when the program is not built (it is written all the same)."""
    pages = {p.name.removesuffix(".1.gz"): gzip.decompress(p.read_bytes()).decode()
             for p in (root / "share/man/man1").glob("*.1.gz")}
    pages.setdefault("quilldesk", (BUILD / "packaging/quilldesk.1").read_text())
    return pages


def test_manual_pages_lint_clean(root, tmp_path):
    pages = manual_pages(root)
    assert set(pages) == {"quillcmd", "quilldesk"}
    for name, text in pages.items():
        path = tmp_path / f"{name}.1"
        path.write_text(text)
        lint = subprocess.run(["mandoc", "-T", "lint", "-W", "all", path], capture_output=True,
                              text=True)
        assert (lint.returncode, lint.stdout + lint.stderr) == (0, ""), name
        assert re.search(rf'^\.TH {name.upper()} 1 \S+ "Quillvane Lite {re.escape(VERSION)}"',
                         text, re.M), name


def test_manual_page_documents_every_word_of_the_usage_page(root, tmp_path):
    roff = manual_pages(root)["quillcmd"]
    path = tmp_path / "quillcmd.1"
    path.write_text(roff)
    shown = plain(subprocess.run(["mandoc", "-T", "ascii", path], capture_output=True,
                                 text=True, env=dict(os.environ, MANWIDTH="200")).stdout)
    # An item of a list (.TP) names each command word and switch in its tag line.
    tags = set()
    for tag in re.findall(r"^\.TP\n\.\w+ (.*)$", roff, re.M):
        tags.update(word.strip('"').replace("\\-", "-")
                    for word in re.findall(r'"[^"]*"|\S+', tag))
    commands, switches = usage_words(root / "bin/quillcmd")
    assert len(commands) == 3 and len(switches) > 20  # the usage page was read
    missing = (commands | switches | {"--help", "--version"}) - tags
    assert missing == set()
    for section in ("SYNOPSIS", "PASSWORD", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES",
                    "CAVEATS"):
        assert re.search(rf"^{section}$", shown, re.M), section
    for text in ("QUILLCMD_PASSWORD", "130", "143", "141", "aeslog.txt", "~files.tmp",
                 "~aes.tmp", "no salt", "CRC-32"):
        assert text in shown, text


def test_desktop_entry(root):
    entry = (root / "share/applications/quillvane-lite.desktop" if HAS_QUILLDESK
             else SOURCE / "packaging/quillvane-lite.desktop")
    check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    problems = [line for line in check.stdout.splitlines() if ": hint:" not in line]
    assert (check.returncode, problems) == (0, [])
    keys = dict(line.split("=", 1) for line in entry.read_text().splitlines() if "=" in line)
    assert keys["Name"] == "Quillvane Lite"
    assert {"Utility", "Security"} <= set(keys["Categories"].split(";"))
    # It opens our encrypted files, any number at once ("Open With").
    assert keys["Exec"].split()[1:] == ["%F"]
    assert keys["MimeType"] == "application/x-quillvane-encrypted;"
    if HAS_QUILLDESK:
        assert (root / "bin" / keys["Exec"].split()[0]).exists()
        assert (root / "share/icons/hicolor/scalable/apps" / f"{keys['Icon']}.svg").exists()


def complete(script, words, cwd):
    """What the completion offers for the last of words (the program first), one per line."""
    program = (f'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _{words[0]}; '
               'printf "%s\\n" "${COMPREPLY[@]}"')
    result = subprocess.run(["bash", "--norc", "-c", program, "bash", script, *words],
                            capture_output=True, text=True, cwd=cwd, timeout=30)
    assert result.returncode == 0, result.stderr
    return sorted(line for line in result.stdout.splitlines() if line)


def test_bash_completion(root, tmp_path):
    script = root / "share/bash-completion/completions/quillcmd"
    registered = subprocess.run(["bash", "--norc", "-c", 'source "$1"; complete -p quillcmd',
                                 "bash", script], capture_output=True, text=True)
    assert registered.stdout == "complete -F _quillcmd quillcmd\n"

    (tmp_path / "report one.txt").write_text("x")
    (tmp_path / "notes").mkdir()
    files = ["notes", "report one.txt"]
    cases = [
        (["-cf", ""], ["bzip2", "gzip", "null"]),
        (["e", "-CF", "b"], ["bzip2"]),
        (["-m", "c"], ["cbc", "cfb"]),
        (["-k", ""], ["128", "192", "256"]),
        (["-lv", ""], ["1", "2", "3", "4"]),
        (["-p", ""], []),  # never a file name for a password
        (["-lo", ""], files),
        (["e", "-r", ""], files),
        ([""], sorted(files + ["a", "d", "e"])),  # the command words until one is given
    ]
    for words, offered in cases:
        assert complete(script, ["quillcmd", *words], tmp_path) == offered, words

    # Every switch of the usage page ("-?" aside: the shell would take it for a pattern).
    _, switches = usage_words(root / "bin/quillcmd")
    offered = set(complete(script, ["quillcmd", "-"], tmp_path))
    assert offered == (switches - {"-?"}) | {"--help", "--version"}


def test_quilldesk_switches_are_completed_and_documented(root, tmp_path):
    script = (root / "share/bash-completion/completions/quilldesk" if HAS_QUILLDESK
              else SOURCE / "packaging/quilldesk.bash-completion")
    (tmp_path / "a b.aes").write_text("x")
    (tmp_path / "folder").mkdir()
    files = ["a b.aes", "folder"]
    everything = ["--", "--automatic", "--decrypt", "--encrypt", "--help", "--version"]
    cases = [
        (["-"], everything),
        (["--d"], ["--decrypt"]),
        (["--decrypt", "--"], ["--", "--help", "--version"]),  # one modality only
        ([""], files),
        (["--encrypt", "a"], ["a b.aes"]),
        (["--", "-"], []),  # after "--" only names
    ]
    for words, offered in cases:
        assert complete(script, ["quilldesk", *words], tmp_path) == offered, words
    # Every switch the program's help lists is offered, and has an item in its manual page.
    roff = manual_pages(root)["quilldesk"]
    tags = set()
    for tag in re.findall(r"^\.TP\n\.\w+ (.*)$", roff, re.M):
        tags.update(word.strip('",').replace("\\-", "-") for word in tag.split())
    assert set(everything) <= tags
    if HAS_QUILLDESK:
        shown = subprocess.run([root / "bin/quilldesk", "--help"], capture_output=True,
                               text=True, timeout=30).stdout
        assert set(re.findall(r"^  (--\S*)", shown, re.M)) == set(everything)


def test_licence_and_copyright_file(root):
    doc = root / "share/doc/quillvane-lite"
    licence = (doc / "LICENSE").read_text()
    assert licence.startswith("MIT License\n\nCopyright (c) 2024-2026 The Quillvane Lite developers\n")
    # Debian's machine-readable format: paragraphs of fields, the licence text
    # as the continuation lines of the stand-alone License paragraph.
    paragraphs = []
    for block in (doc / "copyright").read_text().strip().split("\n\n"):
        fields, last = {}, None
        for line in block.splitlines():
            if line.startswith(" "):
                fields[last] += "\n" + line[1:]
            else:
                last, value = line.split(":", 1)
                fields[last] = value.strip()
        paragraphs.append(fields)
    header, files, text = paragraphs
    assert header["Format"] == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    assert header["Upstream-Name"] == "Quillvane Lite"
    assert (files["Files"], files["License"]) == ("*", "MIT")
    assert files["Copyright"] == "2024-2026 The Quillvane Lite developers"
    name, body = text["License"].split("\n", 1)
    assert name == "MIT"
    stated = licence.split("\n\n", 2)[2].strip()
    assert body.replace("\n.\n", "\n\n").strip() == stated
