#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (installing clang and
# its runtime libraries when missing) and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds-per-target (60)] [target ...]
# Targets: decrypt command_line match read_line password_rating (default: all).
# Corpora grow in build-fuzz/corpus/<target>; a crash, leak or hang leaves its
# input in build-fuzz/findings/<target>/ and makes the script fail. Reproduce
# one with: build-fuzz/tests/fuzz/fuzz_<target> <input file>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(decrypt command_line match read_line password_rating)

# The sanitizer and libFuzzer runtimes come with the clang release in use.
"$root/scripts/install-deps.sh" clang
major=$(clang -dumpversion | cut -d. -f1)
"$root/scripts/install-deps.sh" "libclang-rt-${major}-dev"

CC=clang CXX=clang++ QV_BUILD_DIR=$build QV_BUILD_TYPE=RelWithDebInfo \
    "$root/scripts/build.sh" -DQV_FUZZ=ON -DBUILD_TESTING=OFF

# The targets write their files on a memory file system where there is one.
scratch=$(mktemp -d -p /dev/shm qvfuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
export QV_FUZZ_SCRATCH=$scratch

# Starting points deep inside decryption: well-formed files with gzip and
# bzip2 bodies (shape 2 of fuzz_decrypt), and files quillcmd encrypted in two
# modes (shape 0). The first byte is the target's control byte.
seed_decrypt() {
    local corpus=$1 work
    work=$(mktemp -d -p "$scratch")
    for i in $(seq 40); do printf 'The quick brown fox jumps over the lazy dog %d. ' "$i"; done \
        >"$work/text"
    gzip -9 -n -c "$work/text" >"$work/text.gz"
    bzip2 -9 -c "$work/text" >"$work/text.bz"
    { printf '\x20\x05\x07text.gz'; cat "$work/text.gz"; } >"$corpus/seed-gzip"
    { printf '\x20\x06\x07text.bz'; cat "$work/text.bz"; } >"$corpus/seed-bzip2"
    # control byte, then -k and -m: 0x00 is 128-bit ECB, 0x0b 256-bit OFB.
    for seed in "00 128 ecb null" "0b 256 ofb gzip" "01 128 cbc bzip2"; do
        read -r control bits mode format <<<"$seed"
        mkdir -p "$work/$control"
        cp "$work/text" "$work/$control/text"
        "$build/src/cli/quillcmd" e -p fuzz-password -k "$bits" -m "$mode" -cf "$format" -lx -q \
            "$work/$control/text"
        { printf "\\x$control"; cat "$work/$control"/*.aes; } >"$corpus/seed-$mode-$format"
    done
}

declare -A options=(
    [decrypt]="-max_len=8192 -dict=$root/tests/fuzz/decrypt.dict"
    [command_line]="-max_len=512 -dict=$root/tests/fuzz/command_line.dict"
    [match]="-max_len=600"
    [read_line]="-max_len=12000"
    [password_rating]="-max_len=256"
)

failed=()
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    log=$build/fuzz-$target.log
    mkdir -p "$corpus" "$findings"
    if [ "$target" = decrypt ] && ! ls "$corpus"/seed-* >/dev/null 2>&1; then
        seed_decrypt "$corpus"
    fi
    echo "fuzz_$target: ${seconds}s"
    # shellcheck disable=SC2086 # the options are separate words
    if ! "$build/tests/fuzz/fuzz_$target" ${options[$target]} -max_total_time="$seconds" \
        -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" >"$log" 2>&1; then
        failed+=("$target")
        tail -n 40 "$log"
    fi
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$log" | sed 's/^/    /'
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Findings in: ${failed[*]} (inputs under $build/findings)"
    exit 1
fi
echo "No findings."
