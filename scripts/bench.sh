#!/usr/bin/env bash
# Builds the benchmarks (bench/, a project of its own) into build-bench/
# with -O2 and runs every case beside its reference in one run: the
# in-process cases under Google Benchmark, then the whole-process start-up
# of the door against a program that only prints one line. Prints a table
# of case / reference / ratio; the raw figures stay in build-bench/.
# Not part of the tests. Extra arguments go to the benchmark binary
# (--benchmark_filter=ansi, for instance).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench
command -v python3 >/dev/null 2>&1 || { echo "python3 is needed for the table" >&2; exit 1; }

out=build-bench
cmake -S bench -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVTVR_BENCH_WERROR=ON >/dev/null
cmake --build "$out" -j "$(nproc)"

echo "== in-process cases =="
"$out/vtvr_bench" \
  --benchmark_repetitions="${BENCH_REPETITIONS:-5}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json "$@"

echo "== start-up to the greeting =="
runs="${BENCH_STARTUP_RUNS:-50}"
"$out/startup_probe" --node --runs "$runs" "Validating user on" "$out/vtvr" | tee "$out/startup_door.txt"
"$out/startup_probe" --runs "$runs" "one line" "$out/one_line" | tee "$out/startup_ref.txt"

echo "== voice call-back (baresip at both ends, loopback) =="
"$out/voice_probe" --runs "${BENCH_VOICE_RUNS:-5}" | tee "$out/voice.txt"

echo
python3 - "$out/bench.json" "$out/startup_door.txt" "$out/startup_ref.txt" <<'PY'
import json, re, sys

bench = json.load(open(sys.argv[1]))
median = {}
for b in bench["benchmarks"]:
    if b.get("aggregate_name") == "median":
        name = b["run_name"].removesuffix("/real_time")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        median[name] = b["real_time"] * scale  # milliseconds

def probe(path):
    fields = dict(kv.split("=") for kv in open(path).read().split())
    return float(fields["ms_median"]), int(fields["peak_kb_max"])

goals = {"user_scan": ("<= 2.0", lambda r: r <= 2.0), "index_lookup": ("<= 2.0", lambda r: r <= 2.0),
         "ansi": ("<= 1.0", lambda r: r <= 1.0)}
labels = {"user_scan": "plain read, 1 MiB reads", "index_lookup": "plain read, 1 MiB reads",
          "ini_load": "read + split into views", "ini_lookup": "linear lookup over views",
          "ansi": "libvterm, same bytes"}
order = ["user_scan", "index_lookup", "ini_load", "ini_lookup", "ansi"]
rows = []
for name, ms in sorted(median.items(), key=lambda kv: (order.index(kv[0].split("/")[0]), kv[0])):
    if ":" in name:
        continue
    ref = median.get(name + ":ref")
    if ref is None:
        continue
    kind = name.split("/")[0]
    goal, test = goals.get(kind, ("", None))
    verdict = "" if test is None else ("met" if test(ms / ref) else "MISSED")
    rows.append((name, f"{ms:.3f} ms", labels[kind], f"{ref:.3f} ms", f"{ms / ref:.2f}", goal, verdict))
    floor = median.get(name + ":ref5040")
    if floor is not None:
        rows.append((name, f"{ms:.3f} ms", "plain read, 5040-byte reads", f"{floor:.3f} ms", f"{ms / floor:.2f}",
                     "", ""))

door_ms, door_kb = probe(sys.argv[2])
ref_ms, ref_kb = probe(sys.argv[3])
rows.append(("startup/greeting", f"{door_ms:.3f} ms", "C++ program printing one line", f"{ref_ms:.3f} ms",
             f"{door_ms / ref_ms:.2f}", "<= 5 ms", "met" if door_ms <= 5 else "MISSED"))
rows.append(("startup/peak memory", f"{door_kb / 1024:.2f} MiB", "C++ program printing one line", f"{ref_kb / 1024:.2f} MiB",
             f"{door_kb / ref_kb:.2f}", "<= 8 MiB", "met" if door_kb <= 8 * 1024 else "MISSED"))

head = ("case", "door", "reference", "ref", "ratio", "goal", "")
widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
for r in [head] + rows:
    print("  ".join(str(c).ljust(w) if i in (0, 2, 6) else str(c).rjust(w) for i, (c, w) in enumerate(zip(r, widths))))
PY
