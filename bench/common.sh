# Sourced by the bench/run-* scripts: installs what the benchmarks need, builds
# the given targets in the benchmark build directory, and waits (bounded) for
# a quiet machine.
#   CORVANE_BENCH_BUILD   build directory (default: build-bench)
#   CORVANE_BENCH_QUIET   load average to wait for (default 0.7); 0 skips the wait
#   CORVANE_BENCH_WAIT    at most this many minutes of waiting (default 10)

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build=${CORVANE_BENCH_BUILD:-$bench_root/build-bench}
bench_bin=$bench_build/bench
source "$bench_root/scripts/deps.sh"

bench_prepare() {
    ensure_packages "${corvane_build_packages[@]}" rsyslog rsyslog-gnutls openssl libbenchmark-dev xvfb libx11-dev iproute2
    cmake -S "$bench_root" -B "$bench_build" -G Ninja -DCORVANE_BUILD_BENCH=ON >/dev/null
    cmake --build "$bench_build" --target "$@" -j2
}

# Benchmarks on a busy machine measure the other jobs: wait for the one-minute
# load average to drop, a bounded number of times, then run all the same.
bench_wait_for_quiet() {
    local quiet=${CORVANE_BENCH_QUIET:-0.7}
    local minutes=${CORVANE_BENCH_WAIT:-10}
    local waited=0 load
    while :; do
        load=$(cut -d' ' -f1 /proc/loadavg)
        if awk -v l="$load" -v q="$quiet" 'BEGIN { exit !(q == 0 || l < q) }'; then
            echo "load average $load: starting"
            return 0
        fi
        if [ "$waited" -ge "$minutes" ]; then
            echo "load average $load is still above $quiet after $minutes min: running anyway (figures are noisy)"
            return 0
        fi
        echo "load average $load is above $quiet: waiting a minute ($waited of $minutes)"
        sleep 60
        waited=$((waited + 1))
    done
}
