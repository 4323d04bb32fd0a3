#!/usr/bin/env python3
"""Several large files side by side: one file of QV_BENCH_CHAIN_MIB against two and four
files of half and a quarter of that size, encrypted, and encrypted with gzip, on tmpfs (where
the processor sets the pace) and on the disk, by this build and by a baseline build, all in
the same interleaved rounds (see bench.py's run_group). Run through bench/chains.sh, which
builds both programs.

Settings (environment variables), besides bench.py's QV_BENCH_DIR, QV_BENCH_RUNS,
QV_BENCH_KEEP and QUILLCMD:
  QV_BENCH_BASELINE     the baseline's quillcmd (required)
  QV_BENCH_BASELINE_ID  how the tables name it [baseline]
  QV_BENCH_TMPFS        a folder on tmpfs [/dev/shm]
  QV_BENCH_CHAIN_MIB    the size of the one file; the others split it [1024]
  QV_BENCH_GZIP_LEVEL   the level of the gzip runs [1]
  QV_BENCH_PLACES       where to run, comma separated: tmpfs,disk [tmpfs,disk]
  QV_BENCH_WARM_MIB     before each run on tmpfs, write and remove this much there [0]: on a
                        virtual machine, memory the guest has not used lately costs a fault in
                        the host when first touched, and whether a run meets such memory
                        depends on what ran just before it; with it, every run meets memory
                        in use, as on a machine of its own
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import bench
from bench import MIB, Case, expect, log, make_random_file, make_text_file, run_group

BASELINE = os.environ.get("QV_BENCH_BASELINE", "")
BASELINE_ID = os.environ.get("QV_BENCH_BASELINE_ID", "baseline")
TMPFS = os.environ.get("QV_BENCH_TMPFS", "/dev/shm")
TOTAL_MIB = bench.env_int("QV_BENCH_CHAIN_MIB", 1024)
GZIP_LEVEL = str(bench.env_int("QV_BENCH_GZIP_LEVEL", 1))
WARM_MIB = bench.env_int("QV_BENCH_WARM_MIB", 0)
PLACES = [p.strip() for p in os.environ.get("QV_BENCH_PLACES", "tmpfs,disk").split(",")
          if p.strip()]
COUNTS = [1, 2, 4]
# Random bytes stand for videos and disk images; gzip gets text, which is what one
# compresses.
MODES = {"e": ("encrypt", [], "random.bin", ".aes"),
         "gzip": (f"encrypt, gzip -cl {GZIP_LEVEL}", ["-cf", "gzip", "-cl", GZIP_LEVEL],
                  "text.txt", ".gz.aes")}


def file_system(path):
    found = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", path], capture_output=True,
                           text=True).stdout.split()
    return found[0] if found else ""


def split(master, count, folder):
    """master's bytes in count files of equal size in folder."""
    os.makedirs(folder)
    size = os.path.getsize(master) // count
    with open(master, "rb") as source:
        for number in range(count):
            with open(os.path.join(folder, f"part{number}.dat"), "wb") as out:
                out.write(source.read(size))


def warm_memory(path):
    """Writes and removes WARM_MIB MiB at path, so that the pages the next run is given are
    ones the host backs already."""
    block = bytes(4 * MIB)
    with open(path, "wb") as out:
        for _ in range(WARM_MIB // 4):
            out.write(block)
    os.remove(path)


class Place:
    """The masters of one file system and the cases run there."""

    def __init__(self, name, parent, log_file):
        self.name = name
        self.base = tempfile.mkdtemp(prefix="chains-", dir=parent)
        self.log_file = log_file
        masters = {"random.bin": make_random_file, "text.txt": make_text_file}
        for data, make in masters.items():
            log(f"-- {name}: making {TOTAL_MIB} MiB of {data}")
            master = os.path.join(self.base, data)
            make(master, TOTAL_MIB * MIB)
            for count in COUNTS:
                split(master, count, os.path.join(self.base, f"{data}-{count}"))
            os.remove(master)  # tmpfs holds everything in memory

    def case(self, build, program, mode, count):
        label, options, data, suffix = MODES[mode]
        key = f"{self.name}-{build}-{mode}-{count}"
        folder = os.path.join(self.base, key)
        source = os.path.join(self.base, f"{data}-{count}")

        loads = []

        def prepare():
            if os.path.lexists(folder):
                shutil.rmtree(folder)
            shutil.copytree(source, folder)
            if self.name == "tmpfs" and WARM_MIB > 0:
                warm_memory(os.path.join(self.base, "warm.bin"))
            loads.append(os.getloadavg()[0])  # what else the machine ran beside this round

        def check():
            names = os.listdir(folder)
            expect(len(names) == count and all(n.endswith(suffix) for n in names),
                   f"{key}: {sorted(names)}")

        argv = [program, "e", *options, "-r", folder, "-p", bench.PASSWORD, "-q",
                "-lo", self.log_file]
        case = Case(key, f"{self.name} {build} {label}, {count} x {TOTAL_MIB // count} MiB",
                    argv, prepare, check, cleanup=lambda: shutil.rmtree(folder))
        case.loads = loads
        return case

    def remove(self):
        shutil.rmtree(self.base, ignore_errors=True)


def ratio_in_rounds(case, reference):
    """The median over the rounds of case's time divided by reference's in the same round."""
    return statistics.median(mine[0] / other[0]
                             for mine, other in zip(case.samples, reference.samples))


def cores_busy(case):
    """The median over the rounds of the processor time per second of the run."""
    return statistics.median((user + system) / wall for wall, user, system, _ in case.samples)


def load_range(*cases):
    """The 1-minute load averages just before the cases' runs: median (lowest-highest)."""
    loads = [load for case in cases for load in case.loads]
    return f"{statistics.median(loads):.1f} ({min(loads):.1f}-{max(loads):.1f})"


def report(cases, start_load, machine):
    builds = [BASELINE_ID, "this"]
    lines = ["", f"## Several large files side by side ({TOTAL_MIB} MiB in all)", ""]
    lines += [f"- {line}" for line in machine]
    if WARM_MIB > 0 and "tmpfs" in PLACES:
        lines.append(f"- before each tmpfs run, {WARM_MIB} MiB written and removed there")
    lines.append("- load average at the start: " + " ".join(f"{v:.2f}" for v in start_load))
    targets = []
    for place in PLACES:
        lines += ["", f"### {place}", "",
                  "| files | mode | " + " | ".join(f"{b} s" for b in builds) +
                  f" | this / {BASELINE_ID} | this / one file | {BASELINE_ID} / one file"
                  f" | cores busy, {BASELINE_ID} / this | peak RSS MiB, {BASELINE_ID} / this"
                  " | load before the runs |",
                  "|---|---|" + "---:|" * (len(builds) + 6)]
        for mode in MODES:
            for count in COUNTS:
                mine = cases[f"{place}-this-{mode}-{count}"]
                theirs = cases[f"{place}-{BASELINE_ID}-{mode}-{count}"]
                one_mine = cases[f"{place}-this-{mode}-1"]
                one_theirs = cases[f"{place}-{BASELINE_ID}-{mode}-1"]
                versus = ratio_in_rounds(mine, theirs)
                to_one = ratio_in_rounds(mine, one_mine)
                lines.append(
                    f"| {count} x {TOTAL_MIB // count} MiB | {MODES[mode][0]} "
                    f"| {theirs.median():.3f} | {mine.median():.3f} | {versus:.2f} "
                    f"| {to_one:.2f} | {ratio_in_rounds(theirs, one_theirs):.2f} "
                    f"| {cores_busy(theirs):.2f} / {cores_busy(mine):.2f} "
                    f"| {theirs.peak_rss_mib():.1f} / {mine.peak_rss_mib():.1f} "
                    f"| {load_range(theirs, mine)} |")
                if place == "tmpfs" and count == 2:
                    targets.append((f"tmpfs, {MODES[mode][0]}: 2 files / one file (this)",
                                    to_one, 0.6))
                if place == "disk":
                    targets.append((f"disk, {MODES[mode][0]}, {count} files: this / "
                                    f"{BASELINE_ID}", versus, 1.0))
    lines += ["", "- load average at the end: " + " ".join(f"{v:.2f}" for v in os.getloadavg())]
    lines += ["", "| goal | measured | target | |", "|---|---:|---:|---|"]
    lines += [f"| {text} | {value:.2f} | ≤ {limit:.2f} | {'met' if value <= limit else 'MISSED'} |"
              for text, value, limit in targets]
    return "\n".join(lines) + "\n"


def main():
    if not BASELINE or not os.access(BASELINE, os.X_OK):
        sys.exit("set QV_BENCH_BASELINE to the baseline's quillcmd (bench/chains.sh builds it)")
    if not os.access(bench.QUILLCMD, os.X_OK):
        sys.exit(f"quillcmd not found at {bench.QUILLCMD}")
    parents = {"tmpfs": TMPFS, "disk": os.environ.get("QV_BENCH_DIR") or "/var/tmp/quillvane-bench"}
    for place in PLACES:
        os.makedirs(parents[place], exist_ok=True)
        kind = file_system(parents[place])
        expect((kind == "tmpfs") == (place == "tmpfs"), f"{parents[place]} is on {kind}")
    start_load = os.getloadavg()
    started = time.time()
    work = tempfile.mkdtemp(prefix="run-", dir=parents["disk"] if "disk" in PLACES else TMPFS)
    machine = bench.machine_report(work, bench.aesni_probe(work))[:-1]
    machine.append(f"baseline: {BASELINE}")
    places = []
    try:
        places = [Place(name, parents[name], os.path.join(work, "aeslog.txt")) for name in PLACES]
        cases = [place.case(build, program, mode, count)
                 for place in places
                 for build, program in [(BASELINE_ID, BASELINE), ("this", bench.QUILLCMD)]
                 for mode in MODES for count in COUNTS]
        run_group(f"{TOTAL_MIB} MiB in 1, 2 and 4 files", cases)
        print(report({case.key: case for case in cases}, start_load, machine))
        log(f"benchmark took {time.time() - started:.0f} s")
    finally:
        if os.environ.get("QV_BENCH_KEEP") != "1":
            for place in places:
                place.remove()
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
