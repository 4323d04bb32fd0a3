#!/usr/bin/env python3
"""Comparative benchmark of quillcmd against a durable copy and peer tools.

Run through bench/run.sh, which installs the tools and builds quillcmd first.
Every group of commands runs in interleaved rounds: each round runs every
command of the group once, in an order rotated from round to round, and every
run starts from the same state (its input restored, written to the disk, in
the page cache). The table shows the median of the rounds. The machine is
shared and noisy, so only ratios within one run mean anything.

Settings (environment variables):
  QV_BENCH_DIR          parent folder of the data [/var/tmp/quillvane-bench];
                        must be on a real disk, not tmpfs
  QV_BENCH_RUNS         rounds per group [5]
  QV_BENCH_ONLY         groups to run, comma separated: big,small,compress,memory
  QV_BENCH_BIG_MIB      size of the random file [1024]
  QV_BENCH_SMALL_FILES  number of small files [10000]
  QV_BENCH_SMALL_DIRS   folders they are spread over [50]
  QV_BENCH_SMALL_KIB    size of each small file [4]
  QV_BENCH_TEXT_MIB     size of the compressible text [200]
  QV_BENCH_BZIP2_LEVEL  level of both bzip2 runs [9]
  QV_BENCH_SPARSE_MIB   size of the sparse file of the memory group [2048]
  QV_BENCH_KEEP         1: keep the data folder afterwards
  QV_BENCH_JSON         file to write every single timing to
  QUILLCMD              the program to measure [build/src/cli/quillcmd]
"""

import datetime
import filecmp
import json
import os
import platform
import random
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "bench-password-0123456789abcdef"  # 31 bytes: fits the 256-bit key
MIB = 1024 * 1024


def env_int(name, default):
    value = os.environ.get(name, "")
    return int(value) if value.strip() else default


RUNS = max(1, env_int("QV_BENCH_RUNS", 5))
BIG_MIB = env_int("QV_BENCH_BIG_MIB", 1024)
SMALL_FILES = env_int("QV_BENCH_SMALL_FILES", 10000)
SMALL_DIRS = max(1, env_int("QV_BENCH_SMALL_DIRS", 50))
SMALL_KIB = env_int("QV_BENCH_SMALL_KIB", 4)
TEXT_MIB = env_int("QV_BENCH_TEXT_MIB", 200)
BZIP2_LEVEL = env_int("QV_BENCH_BZIP2_LEVEL", 9)
SPARSE_MIB = env_int("QV_BENCH_SPARSE_MIB", 2048)
GROUPS = [g.strip() for g in os.environ.get("QV_BENCH_ONLY", "big,small,compress,memory").split(",")
          if g.strip()]
QUILLCMD = os.environ.get("QUILLCMD") or os.path.join(ROOT, "build", "src", "cli", "quillcmd")


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- running


class Failure(Exception):
    pass


def execute(argv, cwd=None):
    """Runs argv under GNU time; returns (wall seconds, user, system, peak
    RSS in KiB). GNU time is small, so the peak it reports is the command's
    own (a child forked straight from this script would inherit its peak)."""
    with tempfile.NamedTemporaryFile(mode="w+") as usage, tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        result = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", usage.name, *argv],
                                cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=errors)
        wall = time.perf_counter() - start
        if result.returncode != 0:
            errors.seek(0)
            raise Failure(f"{argv} ended with {result.returncode}: "
                          f"{errors.read().decode(errors='replace')[-2000:]}")
        user, system, peak = usage.read().split()[-3:]
    return wall, float(user), float(system), int(peak)


def run_quiet(argv, cwd=None):
    execute(argv, cwd)


def fresh_folder(path):
    if os.path.lexists(path):
        shutil.rmtree(path)
    os.makedirs(path)


def copy_file(source, destination):
    shutil.copyfile(source, destination)


class Case:
    """One timed command with the preparation that gives it its input and
    the check that it did its job."""

    def __init__(self, key, label, argv, prepare, check, cwd=None, cleanup=None):
        self.key = key
        self.label = label
        self.argv = argv
        self.prepare = prepare
        self.check = check
        self.cwd = cwd
        self.cleanup = cleanup
        self.samples = []  # (wall, user, sys, maxrss KiB), one per round

    def median(self):
        return statistics.median(s[0] for s in self.samples)

    def peak_rss_mib(self):
        return max(s[3] for s in self.samples) / 1024.0


def round_ratio(case, *references):
    """The median over the rounds of case's time divided by the slowest of the references'
    times in the same round."""
    return statistics.median(mine[0] / max(other[0] for other in others)
                             for mine, *others in zip(case.samples,
                                                      *(r.samples for r in references)))


def sum_case(key, label, *cases):
    """A case whose samples are the sums of the given cases' samples in each round."""
    total = Case(key, label, [], None, None)
    total.samples = [(sum(s[0] for s in samples), 0.0, 0.0, max(s[3] for s in samples))
                     for samples in zip(*(case.samples for case in cases))]
    return total


def run_group(title, cases):
    log(f"== {title}: {len(cases)} commands x {RUNS} rounds, interleaved")
    for round_number in range(RUNS):
        shift = round_number % len(cases)
        for case in cases[shift:] + cases[:shift]:
            case.prepare()
            # Nothing of the preparation may still be on its way to the disk.
            os.sync()
            sample = execute(case.argv, case.cwd)
            case.check()
            case.samples.append(sample)
            if case.cleanup:
                # What the run left must not burden the next one's disk.
                case.cleanup()
                os.sync()
            log(f"   round {round_number + 1}  {case.label:<44} {sample[0]:8.3f} s")


# ---------------------------------------------------------------- data


def make_random_file(path, size):
    with open(path, "wb") as out:
        left = size
        while left > 0:
            block = os.urandom(min(left, 4 * MIB))
            out.write(block)
            left -= len(block)


def make_small_tree(root):
    os.makedirs(root)
    per_folder = [SMALL_FILES // SMALL_DIRS + (1 if i < SMALL_FILES % SMALL_DIRS else 0)
                  for i in range(SMALL_DIRS)]
    for folder, count in enumerate(per_folder):
        path = os.path.join(root, f"folder{folder:03}")
        os.makedirs(path)
        for number in range(count):
            with open(os.path.join(path, f"file{number:05}.dat"), "wb") as out:
                out.write(os.urandom(SMALL_KIB * 1024))


def make_text_file(path, size):
    """Word text that compresses like prose: every 8 MiB piece is a fresh
    shuffle of the lines of one generated sample."""
    rng = random.Random(20240607)
    letters = "etaoinshrdlucmfwypvbgkjqxz"
    vocabulary = ["".join(rng.choices(letters, weights=range(26, 0, -1), k=rng.randint(1, 11)))
                  for _ in range(20000)]
    weights = [1.0 / (rank + 1) for rank in range(len(vocabulary))]
    lines = []
    produced = 0
    while produced < 8 * MIB:
        words = rng.choices(vocabulary, weights=weights, k=rng.randint(6, 16))
        line = " ".join(words).capitalize() + ".\n"
        lines.append(line)
        produced += len(line)
    with open(path, "w") as out:
        written = 0
        while written < size:
            rng.shuffle(lines)
            piece = "".join(lines)[: size - written]
            out.write(piece)
            written += len(piece)


def tree_files(root):
    found = []
    for folder, _, names in os.walk(root):
        found.extend(os.path.join(folder, name) for name in names)
    return found


def same_trees(left, right):
    left_files = sorted(os.path.relpath(p, left) for p in tree_files(left))
    right_files = sorted(os.path.relpath(p, right) for p in tree_files(right))
    if left_files != right_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(left, right, left_files, shallow=False)
    return not mismatch and not errors


def expect(condition, what):
    if not condition:
        raise Failure(what)


# ---------------------------------------------------------------- machine


def machine_report(work, probe):
    flags = ""
    model = ""
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("flags") and not flags:
                flags = line
            if line.startswith("model name") and not model:
                model = line.split(":", 1)[1].strip()
    cpu_aes = " aes " in flags.replace("\n", " ") + " "
    filesystem = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,OPTIONS", "-T", work],
                                capture_output=True, text=True).stdout.strip()
    journal = ""
    source = subprocess.run(["findmnt", "-n", "-o", "SOURCE", "-T", work],
                            capture_output=True, text=True).stdout.strip()
    if filesystem.startswith("ext4") and shutil.which("dumpe2fs"):
        features = subprocess.run(["dumpe2fs", "-h", source], capture_output=True,
                                  text=True).stdout
        journal = "with journal" if "has_journal" in features else "no journal"
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True).stdout.strip()
    return [
        f"date: {datetime.datetime.now().astimezone().strftime('%Y-%m-%d %H:%M %Z')}",
        f"quillcmd: {QUILLCMD} (commit {commit}{' + local changes' if dirty else ''})",
        f"cpu: {model}, {os.cpu_count()} cores, cpuinfo aes flag: {'yes' if cpu_aes else 'no'}, "
        f"Crypto++: {probe}",
        f"kernel: {platform.release()}; data folder {work}: {filesystem.split(' ')[0]} "
        f"{journal}".rstrip(),
        f"rounds: {RUNS} per group, interleaved; times are medians in seconds, ratios "
        f"medians of the ratios within each round",
        "load average at the start: " + " ".join(f"{v:.2f}" for v in os.getloadavg()),
    ]


def aesni_probe(work):
    source = os.path.join(ROOT, "bench", "aesni_probe.cpp")
    binary = os.path.join(work, "aesni_probe")
    result = subprocess.run(["g++", "-O1", "-o", binary, source, "-lcryptopp"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return "probe failed to build"
    return subprocess.run([binary], capture_output=True, text=True).stdout.strip()


def build_bare_ops(work):
    source = os.path.join(ROOT, "bench", "bare_ops.cpp")
    binary = os.path.join(work, "bare_ops")
    subprocess.run(["g++", "-O2", "-std=c++20", "-pthread", "-o", binary, source], check=True)
    return binary


def tool_versions():
    versions = {}
    for name, argv in [("openssl", ["openssl", "version"]), ("age", ["age", "--version"]),
                       ("gpg", ["gpg", "--version"]), ("ccrypt", ["ccrypt", "--version"]),
                       ("7zz", ["7zz"]), ("gzip", ["gzip", "--version"]),
                       ("bzip2", ["bzip2", "--help"])]:
        try:
            result = subprocess.run(argv, capture_output=True, text=True, timeout=10)
            text = (result.stdout + result.stderr).strip().splitlines()
            line = next((l for l in text if re.search(r"\d+\.\d+", l)), text[0] if text else "")
            versions[name] = line.strip()
        except (OSError, subprocess.TimeoutExpired):
            versions[name] = "missing"
    return versions


# ---------------------------------------------------------------- groups


def flushed(argv, output):
    """argv, then its output flushed to the disk (sync FILE), as quillcmd's results are."""
    return ["sh", "-c", shlex.join(argv) + " && sync " + shlex.quote(output)]


def quill(*arguments, log_file):
    return [QUILLCMD, *arguments, "-p", PASSWORD, "-q", "-lo", log_file]


class Bench:
    def __init__(self, work):
        self.work = work
        self.bare_ops = build_bare_ops(work)
        self.password_file = os.path.join(work, "password.txt")
        with open(self.password_file, "w") as out:
            out.write(PASSWORD + "\n")
        self.log_file = os.path.join(work, "aeslog.txt")
        self.gnupg = os.path.join(work, "gnupg")
        os.makedirs(self.gnupg, mode=0o700)
        self.age_key = os.path.join(work, "age-key.txt")
        run_quiet(["age-keygen", "-o", self.age_key])
        self.age_recipient = subprocess.run(["age-keygen", "-y", self.age_key], capture_output=True,
                                            text=True, check=True).stdout.strip()
        self.results = {}

    def gpg(self, *arguments):
        return ["gpg", "--homedir", self.gnupg, "--batch", "--yes", "--quiet", "--no-symkey-cache",
                "--pinentry-mode", "loopback", "--passphrase-file", self.password_file,
                *arguments]

    def stop_gpg_agent(self):
        subprocess.run(["gpgconf", "--homedir", self.gnupg, "--kill", "gpg-agent"],
                       capture_output=True)

    # -- one large file of random bytes

    def big_group(self):
        base = os.path.join(self.work, "big")
        os.makedirs(base)
        master = os.path.join(base, "master.bin")
        log(f"-- making {BIG_MIB} MiB of random bytes")
        make_random_file(master, BIG_MIB * MIB)
        name = "data.bin"

        # Every tool's encrypted form of the same file, made once, and each
        # checked to decrypt back to it.
        encrypted = os.path.join(base, "encrypted")
        fresh_folder(encrypted)
        forms = {
            "quill": (name + ".aes", lambda d: quill("e", os.path.join(d, name),
                                                     log_file=self.log_file)),
            "openssl": (name + ".enc", lambda d: ["openssl", "enc", "-aes-256-cbc", "-pbkdf2",
                                                  "-pass", "file:" + self.password_file,
                                                  "-in", os.path.join(d, name),
                                                  "-out", os.path.join(d, name + ".enc")]),
            "age": (name + ".age", lambda d: flushed(["age", "-e", "-r", self.age_recipient, "-o",
                                                      os.path.join(d, name + ".age"),
                                                      os.path.join(d, name)],
                                                     os.path.join(d, name + ".age"))),
            "gpg": (name + ".gpg", lambda d: self.gpg("--symmetric", "--cipher-algo", "AES256",
                                                      "--compress-algo", "none", "-o",
                                                      os.path.join(d, name + ".gpg"),
                                                      os.path.join(d, name))),
            "ccrypt": (name + ".cpt", lambda d: ["ccrypt", "-e", "-f", "-k", self.password_file,
                                                 os.path.join(d, name)]),
            "7zz": ("data.7z", lambda d: ["7zz", "a", "-mx0", "-p" + PASSWORD, "-bso0", "-bsp0",
                                          os.path.join(d, "data.7z"), os.path.join(d, name)]),
        }
        decryptors = {
            "quill": lambda d: quill("d", os.path.join(d, name + ".aes"), log_file=self.log_file),
            "openssl": lambda d: ["openssl", "enc", "-d", "-aes-256-cbc", "-pbkdf2", "-pass",
                                  "file:" + self.password_file, "-in",
                                  os.path.join(d, name + ".enc"), "-out", os.path.join(d, name)],
            "age": lambda d: flushed(["age", "-d", "-i", self.age_key, "-o", os.path.join(d, name),
                                      os.path.join(d, name + ".age")], os.path.join(d, name)),
            "gpg": lambda d: self.gpg("--decrypt", "-o", os.path.join(d, name),
                                      os.path.join(d, name + ".gpg")),
            "ccrypt": lambda d: ["ccrypt", "-d", "-f", "-k", self.password_file,
                                 os.path.join(d, name + ".cpt")],
            "7zz": lambda d: ["7zz", "x", "-y", "-p" + PASSWORD, "-bso0", "-bsp0", "-o" + d,
                              os.path.join(d, "data.7z")],
        }
        log("-- making and checking every tool's encrypted file")
        for tool, (encrypted_name, encryptor) in forms.items():
            scratch = os.path.join(base, "scratch")
            fresh_folder(scratch)
            copy_file(master, os.path.join(scratch, name))
            run_quiet(encryptor(scratch))
            os.replace(os.path.join(scratch, encrypted_name), os.path.join(encrypted,
                                                                          encrypted_name))
            fresh_folder(scratch)
            copy_file(os.path.join(encrypted, encrypted_name),
                      os.path.join(scratch, encrypted_name))
            run_quiet(decryptors[tool](scratch))
            expect(filecmp.cmp(master, os.path.join(scratch, name), shallow=False),
                   f"{tool} does not decrypt its own file back to the original")
            shutil.rmtree(scratch)

        def case_folder(key):
            return os.path.join(base, key)

        def restore(key, source, target_name):
            def prepare():
                folder = case_folder(key)
                fresh_folder(folder)
                copy_file(source, os.path.join(folder, target_name))
            return prepare

        def produced(key, present, absent=None):
            def check():
                folder = case_folder(key)
                expect(os.path.exists(os.path.join(folder, present)), f"{key}: no {present}")
                if absent:
                    expect(not os.path.exists(os.path.join(folder, absent)),
                           f"{key}: {absent} is still there")
            return check

        def cleanup(key):
            return lambda: shutil.rmtree(case_folder(key), ignore_errors=True)

        # The pieces of the floor: the serial cipher alone over the same bytes
        # (with quillcmd's key and IV for this password), and the disk's part.
        key_hex = (PASSWORD.encode() * 2)[:32].hex()
        cases = [
            Case("cipher", "openssl enc -aes-256-cbc -nopad to /dev/null (cipher alone)",
                 ["openssl", "enc", "-aes-256-cbc", "-nopad", "-K", key_hex, "-iv", key_hex[:32],
                  "-in", os.path.join(case_folder("cipher"), name), "-out", "/dev/null"],
                 restore("cipher", master, name), produced("cipher", name),
                 cleanup=cleanup("cipher")),
            Case("dd", "dd bs=4M oflag=direct conv=fsync (durable copy)",
                 ["dd", "if=" + os.path.join(case_folder("dd"), name),
                  "of=" + os.path.join(case_folder("dd"), "copy.bin"), "bs=4M", "oflag=direct",
                  "conv=fsync", "status=none"],
                 restore("dd", master, name), produced("dd", "copy.bin"),
                 cleanup=cleanup("dd")),
            Case("rm", f"rm (deleting {BIG_MIB} MiB)", ["rm", os.path.join(case_folder("rm"), name)],
                 restore("rm", master, name), produced("rm", "", name), cleanup=cleanup("rm")),
        ]
        labels = {"quill": "quillcmd", "openssl": "openssl enc -aes-256-cbc -pbkdf2",
                  "age": "age (key file), then sync FILE",
                  "gpg": "gpg --symmetric --compress-algo none",
                  "ccrypt": "ccrypt", "7zz": "7zz -mx0 -p"}
        for tool, (encrypted_name, encryptor) in forms.items():
            key = tool + "-e"
            cases.append(Case(key, labels[tool] + " encrypt", encryptor(case_folder(key)),
                              restore(key, master, name),
                              produced(key, encrypted_name, name if tool in ("quill", "ccrypt")
                                       else None), cleanup=cleanup(key)))
            key = tool + "-d"
            cases.append(Case(key, labels[tool] + " decrypt", decryptors[tool](case_folder(key)),
                              restore(key, os.path.join(encrypted, encrypted_name),
                                      encrypted_name),
                              produced(key, name, encrypted_name if tool in ("quill", "ccrypt")
                                       else None), cleanup=cleanup(key)))
        run_group(f"{BIG_MIB} MiB random file", cases)
        self.stop_gpg_agent()
        self.results["big"] = {case.key: case for case in cases}
        shutil.rmtree(base)

    # -- many small files

    def small_group(self):
        base = os.path.join(self.work, "small")
        os.makedirs(base)
        master = os.path.join(base, "master")
        log(f"-- making {SMALL_FILES} files of {SMALL_KIB} KiB in {SMALL_DIRS} folders")
        make_small_tree(master)

        def encrypted_copy(key, command):
            tree = os.path.join(base, key)
            shutil.copytree(master, tree)
            run_quiet(command(tree))
            return tree

        quill_encrypt = lambda tree: quill("e", "-r", tree, log_file=self.log_file)
        quill_decrypt = lambda tree: quill("d", "-r", tree, log_file=self.log_file)
        ccrypt_encrypt = lambda tree: ["ccrypt", "-e", "-f", "-r", "-k", self.password_file, tree]
        ccrypt_decrypt = lambda tree: ["ccrypt", "-d", "-f", "-r", "-k", self.password_file, tree]
        log("-- making and checking the encrypted trees")
        quill_master = encrypted_copy("quill-encrypted", quill_encrypt)
        ccrypt_master = encrypted_copy("ccrypt-encrypted", ccrypt_encrypt)
        for encrypted_master, decrypt in [(quill_master, quill_decrypt),
                                          (ccrypt_master, ccrypt_decrypt)]:
            scratch = os.path.join(base, "scratch")
            shutil.copytree(encrypted_master, scratch)
            run_quiet(decrypt(scratch))
            expect(same_trees(master, scratch), f"{decrypt(scratch)} does not restore the tree")
            shutil.rmtree(scratch)

        def tree(key):
            return os.path.join(base, key)

        # Old trees are set aside, not deleted, until the group ends: on an
        # ext4 without journal every file created later has to scan past the
        # inodes deleted in the last minutes, which would slow the next
        # command for the preparation's sake.
        trash = os.path.join(base, "trash")
        os.makedirs(trash)

        def restore(key, source):
            def prepare():
                if os.path.lexists(tree(key)):
                    os.rename(tree(key), os.path.join(tempfile.mkdtemp(dir=trash), key))
                if source:
                    shutil.copytree(source, tree(key))
            return prepare

        def all_end_with(key, suffix):
            def check():
                files = tree_files(tree(key))
                expect(len(files) == SMALL_FILES and all(f.endswith(suffix) for f in files),
                       f"{key}: not every file ends with '{suffix}'")
            return check

        def synced(argv):
            return ["sh", "-c", shlex.join(argv) + " && sync"]

        def one_at_a_time(argv):
            return ["env", "QV_FILES_IN_FLIGHT=1", *argv]

        cases = [
            Case("quill-e", "quillcmd e -r", quill_encrypt(tree("quill-e")),
                 restore("quill-e", master), all_end_with("quill-e", ".aes")),
            Case("quill-d", "quillcmd d -r", quill_decrypt(tree("quill-d")),
                 restore("quill-d", quill_master), all_end_with("quill-d", ".dat")),
            Case("quill1-e", "quillcmd e -r, one file at a time",
                 one_at_a_time(quill_encrypt(tree("quill1-e"))), restore("quill1-e", master),
                 all_end_with("quill1-e", ".aes")),
            Case("quill1-d", "quillcmd d -r, one file at a time",
                 one_at_a_time(quill_decrypt(tree("quill1-d"))),
                 restore("quill1-d", quill_master), all_end_with("quill1-d", ".dat")),
            Case("ccrypt-e", "ccrypt -e -r, then sync", synced(ccrypt_encrypt(tree("ccrypt-e"))),
                 restore("ccrypt-e", master), all_end_with("ccrypt-e", ".cpt")),
            Case("ccrypt-d", "ccrypt -d -r, then sync", synced(ccrypt_decrypt(tree("ccrypt-d"))),
                 restore("ccrypt-d", ccrypt_master), all_end_with("ccrypt-d", ".dat")),
            Case("cp", "cp -r, then sync", synced(["cp", "-r", master, tree("cp")]),
                 restore("cp", None), all_end_with("cp", ".dat")),
        ]
        # The floors: one file at a time, 16 in flight, and as many in flight as
        # quillcmd keeps by default.
        for width in (1, 16, 48):
            shown = "one file at a time" if width == 1 else f"{width} in flight"
            for modality, source, suffix in [("encrypt", master, ".aes"),
                                             ("decrypt", quill_master, ".dat")]:
                key = f"bare{width}-{modality[0]}"
                cases.append(Case(key, f"bare_ops {modality}, {shown}",
                                  [self.bare_ops, modality, str(width), tree(key)],
                                  restore(key, source), all_end_with(key, suffix)))
        run_group(f"{SMALL_FILES} files of {SMALL_KIB} KiB", cases)
        self.results["small"] = {case.key: case for case in cases}
        shutil.rmtree(base)

    # -- compressible text

    def compress_group(self):
        base = os.path.join(self.work, "compress")
        os.makedirs(base)
        master = os.path.join(base, "master.txt")
        log(f"-- making {TEXT_MIB} MiB of text")
        make_text_file(master, TEXT_MIB * MIB)
        name = "text.txt"

        def folder(key):
            return os.path.join(base, key)

        def restore(key):
            def prepare():
                fresh_folder(folder(key))
                copy_file(master, os.path.join(folder(key), name))
            return prepare

        def produced(key, result):
            def check():
                expect(os.path.exists(os.path.join(folder(key), result)), f"{key}: no {result}")
                expect(not os.path.exists(os.path.join(folder(key), name)),
                       f"{key}: {name} is still there")
            return check

        level = str(BZIP2_LEVEL)
        cases = [
            Case("quill-gzip", "quillcmd e -cf gzip -cl 5",
                 quill("e", "-cf", "gzip", "-cl", "5", os.path.join(folder("quill-gzip"), name),
                       log_file=self.log_file),
                 restore("quill-gzip"), produced("quill-gzip", name + ".gz.aes")),
            Case("gzip", "gzip -5", ["gzip", "-5", os.path.join(folder("gzip"), name)],
                 restore("gzip"), produced("gzip", name + ".gz")),
            Case("quill-bzip2", f"quillcmd e -cf bzip2 -cl {level}",
                 quill("e", "-cf", "bzip2", "-cl", level,
                       os.path.join(folder("quill-bzip2"), name), log_file=self.log_file),
                 restore("quill-bzip2"), produced("quill-bzip2", name + ".bz.aes")),
            Case("bzip2", f"bzip2 -{level}",
                 ["bzip2", "-" + level, os.path.join(folder("bzip2"), name)],
                 restore("bzip2"), produced("bzip2", name + ".bz2")),
        ]
        run_group(f"{TEXT_MIB} MiB of text", cases)
        self.results["compress"] = {case.key: case for case in cases}
        shutil.rmtree(base)

    # -- peak memory on a file larger than every buffer

    def memory_group(self):
        base = os.path.join(self.work, "memory")
        os.makedirs(base)
        path = os.path.join(base, "sparse.bin")
        with open(path, "wb") as out:
            out.truncate(SPARSE_MIB * MIB)
        os.sync()
        log(f"== peak memory on a {SPARSE_MIB} MiB sparse file")
        encrypt = execute(quill("e", path, log_file=self.log_file))
        expect(os.path.exists(path + ".aes") and not os.path.exists(path), "sparse: no .aes")
        os.sync()
        decrypt = execute(quill("d", path + ".aes", log_file=self.log_file))
        expect(os.path.getsize(path) == SPARSE_MIB * MIB, "sparse: not restored")
        self.results["memory"] = {"e": encrypt, "d": decrypt}
        shutil.rmtree(base)


# ---------------------------------------------------------------- report


def ratio(quill_time, other_time):
    return f"{quill_time / other_time:.2f}" if other_time > 0 else "-"


def report(bench, machine, versions):
    lines = ["", "## Quillvane Lite benchmark", ""]
    lines += [f"- {line}" for line in machine]
    lines.append("- tools: " + "; ".join(f"{k} {v}" for k, v in versions.items()))
    targets = []

    def target(text, value, limit, below=False):
        met = value < limit if below else value <= limit
        sign = "<" if below else "≤"
        targets.append(f"| {text} | {value:.2f} | {sign} {limit:.2f} | {'met' if met else 'MISSED'} |")

    big = bench.results.get("big")
    if big:
        qe, qd = big["quill-e"], big["quill-d"]
        disk = sum_case("disk", "the disk's part: durable copy + deletion", big["dd"], big["rm"])
        lines += ["", f"### One {BIG_MIB} MiB file of random bytes", "",
                  "| command | encrypt s | quillcmd e / this | decrypt s | quillcmd d / this |",
                  "|---|---:|---:|---:|---:|",
                  f"| quillcmd (CBC, 256 bit, .aes, delete original, flushed) | {qe.median():.3f} "
                  f"| 1.00 | {qd.median():.3f} | 1.00 |"]
        for case in (big["cipher"], big["dd"], big["rm"], disk):
            lines.append(f"| {case.label} | {case.median():.3f} | {round_ratio(qe, case):.2f} "
                         f"| {case.median():.3f} | {round_ratio(qd, case):.2f} |")
        lines.append(f"| the floor: the slower of the cipher alone and the disk's part | | "
                     f"{round_ratio(qe, big['cipher'], disk):.2f} | | "
                     f"{round_ratio(qd, disk):.2f} |")
        for tool, label in [("openssl", "openssl enc -aes-256-cbc -pbkdf2"),
                            ("age", "age (key file), then sync FILE"),
                            ("gpg", "gpg --symmetric --compress-algo none"), ("ccrypt", "ccrypt"),
                            ("7zz", "7zz a -mx0 -p / 7zz x")]:
            pe, pd = big[tool + "-e"], big[tool + "-d"]
            lines.append(f"| {label} | {pe.median():.3f} | {round_ratio(qe, pe):.2f} "
                         f"| {pd.median():.3f} | {round_ratio(qd, pd):.2f} |")
        target("encrypt / the slower of cipher alone and disk's part",
               round_ratio(qe, big["cipher"], disk), 1.1)
        target("decrypt / disk's part", round_ratio(qd, disk), 0.95)
        target("encrypt / age, flushed", round_ratio(qe, big["age-e"]), 1.0, below=True)
        target("decrypt / age, flushed", round_ratio(qd, big["age-d"]), 1.0, below=True)
    small = bench.results.get("small")
    if small:
        qe, qd = small["quill-e"], small["quill-d"]
        lines += ["", f"### {SMALL_FILES} files of {SMALL_KIB} KiB in {SMALL_DIRS} folders", "",
                  "| command | encrypt s | quillcmd e / this | decrypt s | quillcmd d / this |",
                  "|---|---:|---:|---:|---:|",
                  f"| quillcmd -r | {qe.median():.3f} | 1.00 | {qd.median():.3f} | 1.00 |"]
        for key, label in [("quill1", "quillcmd -r, one file at a time"),
                           ("bare1", "bare_ops, one file at a time (floor)"),
                           ("bare16", "bare_ops, 16 in flight (floor)"),
                           ("bare48", "bare_ops, 48 in flight (quillcmd's width)"),
                           ("ccrypt", "ccrypt -r, then sync")]:
            pe, pd = small[key + "-e"], small[key + "-d"]
            lines.append(f"| {label} | {pe.median():.3f} | {round_ratio(qe, pe):.2f} "
                         f"| {pd.median():.3f} | {round_ratio(qd, pd):.2f} |")
        cp = small["cp"]
        lines.append(f"| cp -r, then sync | {cp.median():.3f} | {round_ratio(qe, cp):.2f} "
                     f"| {cp.median():.3f} | {round_ratio(qd, cp):.2f} |")
        target("small files encrypt / bare_ops 16 in flight",
               round_ratio(qe, small["bare16-e"]), 1.1)
        target("small files decrypt / bare_ops 16 in flight",
               round_ratio(qd, small["bare16-d"]), 1.1)
    compress = bench.results.get("compress")
    if compress:
        qg, g = compress["quill-gzip"].median(), compress["gzip"].median()
        qb, b = compress["quill-bzip2"].median(), compress["bzip2"].median()
        lines += ["", f"### {TEXT_MIB} MiB of text, compressed", "",
                  "| command | time s | quillcmd / this |", "|---|---:|---:|",
                  f"| quillcmd e -cf gzip -cl 5 | {qg:.3f} | 1.00 |",
                  f"| gzip -5 | {g:.3f} | {ratio(qg, g)} |",
                  f"| quillcmd e -cf bzip2 -cl {BZIP2_LEVEL} | {qb:.3f} | 1.00 |",
                  f"| bzip2 -{BZIP2_LEVEL} | {b:.3f} | {ratio(qb, b)} |"]
        target("gzip run / gzip -5", qg / g, 1.2)
        target(f"bzip2 run / bzip2 -{BZIP2_LEVEL}", qb / b, 1.2)
    rss = []
    if big:
        rss += [(f"e, {BIG_MIB} MiB", big["quill-e"].peak_rss_mib()),
                (f"d, {BIG_MIB} MiB", big["quill-d"].peak_rss_mib())]
    if compress:
        rss += [("e -cf gzip", compress["quill-gzip"].peak_rss_mib()),
                ("e -cf bzip2", compress["quill-bzip2"].peak_rss_mib())]
    memory = bench.results.get("memory")
    if memory:
        rss += [(f"e, {SPARSE_MIB} MiB sparse ({memory['e'][0]:.1f} s)", memory["e"][3] / 1024.0),
                (f"d, its result ({memory['d'][0]:.1f} s)", memory["d"][3] / 1024.0)]
    if rss:
        lines += ["", "### Peak resident memory of quillcmd", "", "| run | MiB |", "|---|---:|"]
        lines += [f"| {what} | {value:.1f} |" for what, value in rss]
        target("peak RSS, MiB", max(value for _, value in rss), 32.0, below=True)
    lines.append("")
    lines.append("- load average at the end: " + " ".join(f"{v:.2f}" for v in os.getloadavg()))
    if targets:
        lines += ["", "### Targets (ratios within this run)", "",
                  "| ratio | value | target | |", "|---|---:|---:|---|"] + targets
    return "\n".join(lines) + "\n"


def main():
    if not os.access(QUILLCMD, os.X_OK):
        sys.exit(f"quillcmd not found at {QUILLCMD}; build it or set QUILLCMD")
    parent = os.environ.get("QV_BENCH_DIR") or "/var/tmp/quillvane-bench"
    os.makedirs(parent, exist_ok=True)
    kind = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", parent], capture_output=True,
                          text=True).stdout.strip()
    if kind == "tmpfs":
        sys.exit(f"{parent} is on tmpfs: flushing costs nothing there; set QV_BENCH_DIR")
    work = tempfile.mkdtemp(prefix="run-", dir=parent)
    started = time.time()
    bench = None
    try:
        probe = aesni_probe(work)
        bench = Bench(work)
        machine = machine_report(work, probe)
        versions = tool_versions()
        for group in GROUPS:
            getattr(bench, group + "_group")()
        text = report(bench, machine, versions)
        print(text)
        if os.environ.get("QV_BENCH_JSON"):
            raw = {group: {key: case.samples for key, case in cases.items()}
                   if group != "memory" else cases
                   for group, cases in bench.results.items()}
            with open(os.environ["QV_BENCH_JSON"], "w") as out:
                json.dump({"machine": machine, "samples": raw}, out, indent=1)
        log(f"benchmark took {time.time() - started:.0f} s")
    finally:
        if bench is not None:
            bench.stop_gpg_agent()
        if os.environ.get("QV_BENCH_KEEP") == "1":
            log(f"data kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
