#!/usr/bin/env bash
# Compares quillcmd with the floors of what it does (bench/bare_ops.cpp for
# many small files; the serial cipher alone, a direct durable copy and a
# deletion for one large file) and with peer tools (openssl, age, gpg, ccrypt,
# 7-Zip, gzip, bzip2), prints Markdown tables.
# Installs the tools it needs with apt-get, builds quillcmd (RelWithDebInfo),
# then runs bench/bench.py; its header lists the settings (QV_BENCH_DIR,
# QV_BENCH_RUNS, QV_BENCH_ONLY, sizes). A quick trial:
#   QV_BENCH_RUNS=1 QV_BENCH_BIG_MIB=64 QV_BENCH_SMALL_FILES=500 \
#   QV_BENCH_TEXT_MIB=16 QV_BENCH_SPARSE_MIB=128 bench/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh" age gnupg ccrypt 7zip time coreutils util-linux e2fsprogs g++
if [ -z "${QUILLCMD:-}" ]; then
    "$root/scripts/build.sh" -DQV_SANITIZE=OFF >&2
fi
exec python3 "$root/bench/bench.py"
