#!/usr/bin/env python3
"""quilldesk beside quillcmd: the time from a drop to the summary box, and
the longest time the window's event loop went without a turn, against
quillcmd's whole run on the same data with the same options.

Run through bench/desk.sh, which installs what it needs, builds both
programs and the harness (desk_bench) and runs this under Xvfb. Each group
runs in interleaved rounds; every run starts from the same state (its input
restored, written to the disk). The table shows the median and the fastest
of the rounds (the disk is shared: the fastest is the run least disturbed),
the CPU time both programs took (all threads; for quilldesk from the drop to
the summary), and the share of it that quilldesk's window thread took: what
showing the run costs, which other jobs on the machine hardly change.

Settings (environment variables, besides those bench.py reads):
  QV_DESK_RUNS         rounds per group [7]
  QV_DESK_BIG_MIB      size of the one large file [512]
  QV_DESK_SMALL_FILES  number of small files [2000], in 20 folders, 4 KiB each
  QV_BENCH_DIR         parent folder of the data [/var/tmp/quillvane-bench]
  DESK_BENCH           the harness [build/bench/desk_bench]
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402  (its helpers: timing, data, checks)

RUNS = max(1, bench.env_int("QV_DESK_RUNS", 7))
BIG_MIB = bench.env_int("QV_DESK_BIG_MIB", 512)
SMALL_FILES = bench.env_int("QV_DESK_SMALL_FILES", 2000)
HARNESS = os.environ.get("DESK_BENCH") or os.path.join(bench.ROOT, "build", "bench", "desk_bench")
PASSWORD = bench.PASSWORD


class Group:
    """One data set: a master copy, and a folder restored from it before each run."""

    def __init__(self, work, name, make):
        self.master = os.path.join(work, name + "-master")
        self.folder = os.path.join(work, name)
        make(self.master)
        self.count = len(bench.tree_files(self.master))

    def restore(self):
        if os.path.lexists(self.folder):
            shutil.rmtree(self.folder)
        shutil.copytree(self.master, self.folder)
        os.sync()

    def items(self):
        """What is dropped or named: the master's top-level entries, in the folder."""
        return [os.path.join(self.folder, name) for name in sorted(os.listdir(self.master))]

    def check(self):
        files = bench.tree_files(self.folder)
        bench.expect(len(files) == self.count and all(f.endswith(".aes") for f in files),
                     f"{self.folder}: not every file was encrypted")


def console_run(group, log_file):
    argv = [bench.QUILLCMD, "e", "-p", PASSWORD, "-r", "-q", "-lo", log_file, *group.items()]
    wall, user, system, _ = bench.execute(argv)
    return {"seconds": wall, "cpu": user + system}


def desk_run(group, config, temp):
    env = dict(os.environ, XDG_CONFIG_HOME=config, TMP=temp, QT_QPA_PLATFORM="xcb")
    result = subprocess.run([HARNESS, PASSWORD, *group.items()], env=env, check=True,
                            capture_output=True, text=True)
    measured = json.loads(result.stdout.strip().splitlines()[-1])
    bench.expect(", 0 error(s)" in measured["summary"] and not measured["boxes"],
                 f"quilldesk: {measured['summary']} {measured['boxes']}")
    return measured


def main():
    parent = os.environ.get("QV_BENCH_DIR", "/var/tmp/quillvane-bench")
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix="desk-", dir=parent)
    try:
        log_file = os.path.join(work, "aeslog.txt")
        config = os.path.join(work, "config")
        os.makedirs(os.path.join(config, "Quillvane Solutions"))
        # The desktop program's defaults are the console's (256-bit CBC,
        # ".aes", originals deleted, log at "Minimal"); only the log's place differs.
        with open(os.path.join(config, "Quillvane Solutions", "Quillvane Lite.ini"), "w") as out:
            out.write(f"[1.3]\neditLogFilename={log_file}\ncheckLogOpenOnError=false\n")

        def big(master):
            os.makedirs(master)
            bench.make_random_file(os.path.join(master, "big.bin"), BIG_MIB * bench.MIB)

        def small(master):
            os.makedirs(master)
            for number in range(SMALL_FILES):
                folder = os.path.join(master, f"folder{number % 20:02}")
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, f"file{number:05}.dat"), "wb") as out:
                    out.write(os.urandom(4096))

        bench.log("-- making the data")
        groups = {f"one {BIG_MIB} MiB file": Group(work, "big", big),
                  f"{SMALL_FILES} files of 4 KiB": Group(work, "small", small)}
        rows = []
        for title, group in groups.items():
            samples = {"quillcmd": [], "quilldesk": []}
            gaps = []
            window = []  # the window thread's share of quilldesk's CPU time
            bench.log(f"== {title}: {RUNS} rounds, interleaved")
            for round_number in range(RUNS):
                order = ["quillcmd", "quilldesk"]
                if round_number % 2:
                    order.reverse()
                for program in order:
                    group.restore()
                    if program == "quillcmd":
                        measured = console_run(group, log_file)
                    else:
                        measured = desk_run(group, config, work)
                        gaps.append(measured["max_gap_ms"])
                        window.append(measured["window_cpu"] / measured["cpu"])
                    group.check()
                    samples[program].append((measured["seconds"], measured["cpu"]))
                    bench.log(f"   round {round_number + 1}  {program:<10} "
                              f"{measured['seconds']:8.3f} s, cpu {measured['cpu']:6.3f} s")

            def summary(program):
                walls = [wall for wall, _ in samples[program]]
                return (statistics.median(walls), min(walls),
                        statistics.median(cpu for _, cpu in samples[program]))

            console, desk = summary("quillcmd"), summary("quilldesk")
            cells = [f"{c:.2f} / {d:.2f} ({(d / c - 1) * 100:+.0f}%)" for c, d in zip(console, desk)]
            rows.append(f"| {title} | {' | '.join(cells)} | {statistics.median(window) * 100:.1f}% "
                        f"| {max(gaps):.0f} ms |")
        load = open("/proc/loadavg").read().split()[:3]
        print(f"date: {time.strftime('%Y-%m-%d %H:%M %Z')}; {os.cpu_count()} cores; "
              f"load average before the end: {' '.join(load)}; {RUNS} rounds, medians")
        print()
        print("| data | median s, quillcmd / quilldesk | fastest s | CPU s (median) "
              "| window thread's share of quilldesk's CPU | longest gap of the window's loop |")
        print("|---|---:|---:|---:|---:|---:|")
        for row in rows:
            print(row)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
