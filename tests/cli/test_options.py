"""Black-box tests of quillcmd's command line: errors, warnings, usage page, settings report."""
import ctypes
import ctypes.util
import os
import re
import subprocess
import zlib

import pytest

ENDING = "\n\nUnable to continue. (Type -? or -h to get help)"


def run(quillcmd, args, tmp_path):
    """Runs quillcmd in tmp_path with $TMP pointing there, so the default log is tmp_path/aeslog.txt.

    No terminal and no QUILLCMD_PASSWORD: a missing "-p" is then an error, never a prompt."""
    env = dict(os.environ, TMP=str(tmp_path))
    env.pop("QUILLCMD_PASSWORD", None)
    return subprocess.run([quillcmd, *args], cwd=tmp_path, env=env, capture_output=True,
                          stdin=subprocess.DEVNULL, text=True, timeout=60)


def test_no_arguments(quillcmd, tmp_path):
    result = run(quillcmd, [], tmp_path)
    assert result.stderr == ("\n>>> ERROR(-26): Missing valid password parameter (-p).\n\n"
                             "Unable to continue. (Type -? or -h to get help)\n")
    assert result.stdout == ""
    assert result.returncode == 230


FATAL_CASES = [
    (["e", "-p"], -26, "Missing password parameter (-p)."),
    (["-p", "", "e", "file"], -26, "Missing valid password parameter (-p)."),
    (["-p", "x" * 33], -22, "Password exceeds 32 bytes (-p)."),
    (["-p", "pw", "-k", "512"], -50, "Aes key length parameter (-k) doesn't match any available."),
    (["-p", "pw", "-b", "256"], -51, "Aes block size parameter (-b) doesn't match any available."),
    (["-p", "pw", "-m", "ctr"], -52,
     "Aes operation mode parameter (-m) doesn't match any available."),
    (["-p", "pw", "-cf", "zip"], -53,
     "Compression format parameter (-cf) doesn't match any available."),
    (["-p", "pw", "-X"], -60, "Switch -X doesn't match any available one."),
    (["-p", "pw", "-wl", "x"], -61, "Missing wiping parameter (-wl)."),
    (["-p", "pw", "-wl", "-cl", "4"], -61, "Missing wiping parameter (-wl)."),
    (["-p", "pw", "-cl", "x"], -62, "Missing compression level parameter (-cl)."),
    (["-p", "pw", "-v", "x"], -63, "Missing verbose parameter (-v)."),
    (["-p", "pw", "-lv", "-1"], -64, "Missing log verbose parameter (-lv)."),
]


@pytest.mark.parametrize("args,code,message", FATAL_CASES, ids=[" ".join(c[0]) for c in FATAL_CASES])
def test_fatal_errors(quillcmd, tmp_path, args, code, message):
    result = run(quillcmd, args, tmp_path)
    assert result.stderr == f"\n>>> ERROR({code}): {message}{ENDING}\n"
    assert result.stdout == ""
    assert result.returncode == code & 0xFF


def test_password_of_32_bytes_is_accepted(quillcmd, tmp_path):
    result = run(quillcmd, ["-p", "x" * 32, "-lx", "nothing-here"], tmp_path)
    assert ">>> ERROR" not in result.stderr


WARNING_CASES = [
    (["-cl", "12"], -11, "Compression level parameter (-cl) is out of range.",
     "Force compression level to default, i.e. 5"),
    (["-cl", "0"], -11, "Compression level parameter (-cl) is out of range.",
     "Force compression level to default, i.e. 5"),
    (["-lo"], -8, "Missing log filename parameter (-lo).",
     "Force log filename to default, i.e. {tmp}/aeslog.txt"),
    (["-v", "0"], -10, "Verbose level parameter (-v) is out of range.",
     "Force verbose level parameter to default, i.e. 3"),
    (["-lv", "7"], -10, "Verbose log level parameter (-lv) is out of range.",
     "Force log verbose level parameter to default, i.e. 2"),
    (["-wl", "0"], -13, "Wiping level parameter (-wl) is out of range.",
     "Force wiping level parameter to default, i.e. 3"),
]


@pytest.mark.parametrize("extra,code,first,second", WARNING_CASES,
                         ids=[" ".join(c[0]) for c in WARNING_CASES])
def test_warnings(quillcmd, tmp_path, extra, code, first, second):
    # Warnings do not stop the run: the pattern names nothing in the empty tmp_path.
    result = run(quillcmd, ["-p", "pw", "nothing-here", *extra], tmp_path)
    expected = f"\n>>> WARNING({code}): {first}\n{second.format(tmp=tmp_path)}\n"
    assert result.stderr.startswith(expected)
    assert result.stderr.count(">>> ") == 1


# --- settings report -------------------------------------------------------------------------

def library_lines():
    """The library block, with the versions read from the shared libraries themselves."""
    cryptopp = ctypes.CDLL(ctypes.util.find_library("crypto++"))
    number = cryptopp.LibraryVersion()
    bz2 = ctypes.CDLL(ctypes.util.find_library("bz2"))
    bz2.BZ2_bzlibVersion.restype = ctypes.c_char_p
    bz2_version = bz2.BZ2_bzlibVersion().decode().split(",")[0]
    return [
        f"Crypto C++ Libraries {number // 100}.{number // 10 % 10}.{number % 10}",
        "Compilation Copyright (c) 1995-2022 by Wei Dai. All rights reserved.",
        "",
        f"Bzip 2 Compression library {bz2_version}",
        "Copyright (C) 1996-2019 Julian R Seward. All rights reserved.",
        "",
        f"Zlib Compression library {zlib.ZLIB_RUNTIME_VERSION}",
        "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler",
        "",
        *isal_lines(),
    ]


def isal_lines():
    """ISA-L's lines when quillcmd loads it, with the version of the package that holds it."""
    loaded = subprocess.run(["ldd", os.environ["QUILLCMD"]], capture_output=True, text=True,
                            check=True).stdout
    found = re.search(r"=> (\S*/libisal\.so\S*)", loaded)
    if not found:
        return []
    library = os.path.realpath(found.group(1))
    owner = subprocess.run(["dpkg-query", "-S", library], capture_output=True, text=True,
                           check=True).stdout.split(":")[0]
    packaged = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", owner],
                              capture_output=True, text=True, check=True).stdout
    version = re.match(r"(?:\d+:)?(\d+(?:\.\d+)*)", packaged).group(1)
    return [
        f"ISA-L Intelligent Storage Acceleration Library {version}",
        "Copyright (c) 2011-2019 Intel Corporation. All rights reserved.",
        "",
    ]


def expected_report(tmp_path, **changes):
    """The settings report's lines: the defaults, with changes keyed by label."""
    values = {
        "Quillvane modality": "Decryption",
        "Aes keylen": "256",
        "Aes block size": "128",
        "Aes operation mode": "cbc",
        "Aes password complexity": "not available",
        "Wiping": "off",
        "Wiping number of passes": "3",
        "Name mangling": "off",
        "Change filename extention": "on",
        "Delete original file": "on",
        "Compression engine": "null",
        "Compression level": "5",
        "Compression exclusion list": "*.zip *.rar *.gz *.bz *.bz2 *.ace *.aes *.cab",
        "Compression case sensitive search modality": "off",
        "Filename": "*",
        "Recursive subdirectories": "off",
        "Case sensitive search modality": "off",
        "Force file attribute to normal": "off",
        "Logging": "on",
        "Log filename": f"{tmp_path}/aeslog.txt",
        "Log verbose level": "2",
        "Verbose": "on",
        "Verbose level": "3",
    }
    for label, value in changes.items():
        assert label in values, label
        values[label] = value
    return ["", "[Settings]", *(f"{label} = {value}" for label, value in values.items()), "",
            *library_lines()]


def report_of(quillcmd, args, tmp_path):
    result = run(quillcmd, args, tmp_path)
    assert result.stderr == ""
    assert result.returncode == 0
    return result.stdout.split("\n")[:-1]  # every line ends with a line break


def test_report_alone_shows_the_defaults(quillcmd, tmp_path):
    assert report_of(quillcmd, ["-i"], tmp_path) == expected_report(tmp_path)


def test_report_comes_before_validation(quillcmd, tmp_path):
    # No password, out-of-range values, -lx: none of the checks has run yet.
    lines = report_of(quillcmd, ["-lx", "-cl", "0", "-v", "9", "-wl", "0", "-i", "-X"], tmp_path)
    assert lines == expected_report(tmp_path, **{
        "Logging": "off", "Compression level": "0", "Verbose level": "9",
        "Wiping number of passes": "0"})


def test_report_of_every_switch_in_capitals(quillcmd, tmp_path):
    args = ["A", "-W", "-N", "-E", "-D", "-CS", "-R", "-A", "-S", "-Q", "-LX", "-WL", "5",
            "-CL", "9", "-CX", "*.X *.Y", "-P", "Aq7!Bw8@Ce9#Dr6$", "-V", "4", "-LV", "1",
            "-LO", "my log.txt", "-K", "128", "-B", "128", "-M", "OFB", "-CF", "BZIP2",
            "b.txt", "a b.txt", "-I"]
    assert report_of(quillcmd, args, tmp_path) == expected_report(tmp_path, **{
        "Quillvane modality": "Automatic", "Aes keylen": "128", "Aes operation mode": "ofb",
        "Aes password complexity": "best", "Wiping": "on", "Wiping number of passes": "5",
        "Name mangling": "on", "Change filename extention": "off", "Delete original file": "off",
        "Compression engine": "bzip2", "Compression level": "9",
        "Compression exclusion list": "*.X *.Y",
        "Compression case sensitive search modality": "on", "Filename": "b.txt a b.txt",
        "Recursive subdirectories": "on", "Case sensitive search modality": "on",
        "Force file attribute to normal": "on", "Logging": "off", "Log filename": "my log.txt",
        "Log verbose level": "1", "Verbose": "off", "Verbose level": "4"})


@pytest.mark.parametrize("args,changes", [
    # "4" reaches the wiping step before the compression step; the level stays
    # pending for "8" (test_pending_level_takes_the_report_switch shows it without).
    (["-cl", "-wl", "4", "8", "-i"], {"Wiping number of passes": "4", "Compression level": "8"}),
    # "-r" is a switch even while the password is pending; "word" is the password
    # ("very low": 16, letters only -4, three lower-case pairs -6 = 6).
    (["-p", "-r", "word", "-i"], {"Recursive subdirectories": "on",
                                  "Aes password complexity": "very low"}),
    # "e" is the command even while the password is pending.
    (["-p", "e", "word", "-i"], {"Quillvane modality": "Encryption",
                                 "Aes password complexity": "very low"}),
    # The value steps come before "-i": here "-i" is the log file name.
    (["-lo", "-i", "-i"], {"Log filename": "-i"}),
    (["e", "D", "-cl", "7x", "-i"], {"Compression level": "7"}),
], ids=["-cl -wl 4 8", "-p -r word", "-p e word", "-lo -i", "last command, 7x"])
def test_pending_values(quillcmd, tmp_path, args, changes):
    assert report_of(quillcmd, args, tmp_path) == expected_report(tmp_path, **changes)


def test_pending_level_takes_the_report_switch(quillcmd, tmp_path):
    # After "-cl -wl 4" the level is still pending, so "-i" reaches its step as a value.
    result = run(quillcmd, ["-cl", "-wl", "4", "-i"], tmp_path)
    assert result.stderr == f"\n>>> ERROR(-62): Missing compression level parameter (-cl).{ENDING}\n"
    assert result.stdout == ""
    assert result.returncode == -62 & 0xFF


# --- usage page -------------------------------------------------------------------------------

def expected_usage(tmp):
    system = os.uname()
    return [
        "",
        None,  # the version and build date, checked by pattern
        f"{system.sysname}/{system.machine} - Command line version.",
        "Copyright (C) 2024-2026 Quillvane Lite developers",
        "",
        "This is a lightning fast Aes/Rijndael block cipher.",
        "Check the latest version in https://quillvane.example.org",
        "",
        'THIS SOFTWARE IS PROVIDED BY THE AUTHORS "AS IS" AND ANY EXPRESS OR IMPLIED',
        "WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF",
        "MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO",
        "EVENT SHALL THE AUTHORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL,",
        "SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO,",
        "PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR",
        "BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER",
        "IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE)",
        "ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE",
        "POSSIBILITY OF SUCH DAMAGE.",
        "",
        "Usage: quillcmd [commmand] <switch(es)> [file|folder]",
        "",
        "  Commmands:",
        "",
        "    e            Encrypt file(s)",
        "    d            Decrypt file(s) [default]",
        "    a            Automatic enc/dec file(s)",
        "",
        "  Switches:",
        "",
        "   -p <password> Set password (max 32 bytes)",
        "   QUILLCMD_PASSWORD  Environment variable read when -p is not given",
        "   -k <key>      Set key length to 128,192,256 bits [256]",
        "   -b <size>     Set block size to 128,192,256 bits [128]",
        "   -m <mode>     Set operation mode to ecb,cbc,cfb,ofb value [cbc]",
        "                 (ecb = Electronic Code Book, cbc = Cipher Block Chaining,",
        "                  cfb = Cipher Feedback Block, ofb = Output Feedback Block)",
        "   -w            Turn on wiping for temporary file(s) [off]",
        "   -wl <number>  Set number of wiping passes [3]",
        "   -n            Turn on name mangling/restoring during enc/dec [off]",
        '   -e            Turn off name extension to ".aes" during enc [on]',
        "   -d            Turn off deleting source file after enc/dec [on]",
        "",
        "   -cf <format>  Set compression format to null,gzip,bzip2 value before",
        "                 encrypting [null]",
        "   -cl <level>   Set compression level (min=1, max=9) [5]",
        "   -cx <list>    Set compression search exclusion list",
        '                 ["*.zip *.rar *.gz *.bz *.bz2 *.ace *.aes *.cab"]',
        "   -cs           Turn on case sensitive in search exclusion list [off]",
        "",
        "   -r            Turn on recursive subdirectories [off]",
        "   -s            Turn on case sensitive search modality [off]",
        "   -a            Turn on forcing file attribute to normal [off]",
        "   -q            Turn on quiet modality [off]",
        "   -v <level>    Set video verbose level (min=1, max=4) [3]",
        "   -lx           Turn off file logging [on]",
        f'   -lo <fname>   Set log filename ["{tmp}/aeslog.txt"]',
        "   -lv <level>   Set log verbose level (min=1, max=4) [2]",
        "",
        "   -i            Turn on showing setting and library information [off]",
        "   -?|-h         Show this help page",
        "",
        "  file|folder    Use file or folder [*]",
    ]


@pytest.mark.parametrize("word", ["-?", "-h", "-H", "--help"])
def test_usage_page(quillcmd, tmp_path, word):
    # Arguments after the help word are not read, not even a bad switch.
    result = run(quillcmd, ["-k", "192", word, "-X"], tmp_path)
    assert result.returncode == 0
    assert result.stderr == ""
    assert result.stdout.endswith("\n")
    lines = result.stdout.split("\n")[:-1]
    expected = expected_usage(tmp_path)
    assert len(lines) == len(expected)
    assert re.fullmatch(r"Quillvane Lite 1\.3\.112 \(RELEASE Build [A-Z][a-z]{2} [1-9]\d? \d{4}\)",
                        lines[1]), lines[1]
    for number, (line, want) in enumerate(zip(lines, expected), start=1):
        if want is not None:
            assert line == want, f"line {number}"
