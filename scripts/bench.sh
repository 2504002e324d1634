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

echo "== a board's history: peak memory of each scan, nodes granting at once =="
# VTVR.IDX, VTVR.VAL, VTVR.LST and VTVR.BAD of N entries each (generated
# here, removed at the end); BENCH_HISTORY_MAX lowers the largest N.
hist="$out/history"
rm -rf "$hist"
mkdir -p "$hist/empty"
trap 'rm -rf "$hist"' EXIT
: > "$out/history.txt"
"$out/history_probe" --rss none "$hist/empty" | sed 's/^/rss none 0 /' >> "$out/history.txt"
for n in 100000 1000000 10000000; do
  [ "$n" -le "${BENCH_HISTORY_MAX:-10000000}" ] || continue
  mkdir -p "$hist/$n"
  "$out/history_probe" --make "$hist/$n" "$n"
  for kind in val index lst bad; do
    "$out/history_probe" --rss "$kind" "$hist/$n" | sed "s/^/rss $kind $n /" >> "$out/history.txt"
  done
  "$out/history_probe" --grants "$hist/$n" 32 10 | sed "s/^/grants 32 $n /" >> "$out/history.txt"
  rm -rf "$hist/$n"
done
cat "$out/history.txt"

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

two = ("<= 2.0", lambda r: r <= 2.0)
one_half = ("<= 1.5", lambda r: r <= 1.5)
goals = {"user_scan": two, "index_lookup": one_half, "index_lookup_no_area": one_half, "val_scan": two,
         "lst_load": two, "bad_scan": two, "ansi": ("<= 1.0", lambda r: r <= 1.0)}
labels = {"user_scan": "plain read, 1 MiB reads", "index_lookup": "plain read, 1 MiB reads",
          "index_lookup_no_area": "plain read, 1 MiB reads", "val_scan": "plain read, 1 MiB blocks",
          "lst_load": "plain read, 1 MiB blocks", "bad_scan": "plain read, 1 MiB blocks",
          "grant_locked": "plain read of the index", "ini_load": "read + split into views",
          "ini_lookup": "linear lookup over views", "ansi": "libvterm, same bytes"}
order = ["user_scan", "index_lookup", "index_lookup_no_area", "val_scan", "lst_load", "bad_scan", "grant_locked",
         "ini_load", "ini_lookup", "ansi"]
rows = []
def size(name):
    part = name.split(":")[0].split("/")
    return int(part[1]) if len(part) > 1 and part[1].isdigit() else 0

for name, ms in sorted(median.items(), key=lambda kv: (order.index(kv[0].split("/")[0]), size(kv[0]), kv[0])):
    if ":" in name:
        continue
    ref = median.get(name + ":ref")
    if ref is None:
        continue
    kind = name.split("/")[0]
    goal, test = goals.get(kind, ("", None))
    if kind == "grant_locked":
        goal, test = "< 1 ms", None
        verdict = "met" if ms < 1 else "MISSED"
        rows.append((name, f"{ms:.3f} ms", labels[kind], f"{ref:.3f} ms", f"{ms / ref:.3f}", goal, verdict))
        continue
    verdict = "" if test is None else ("met" if test(ms / ref) else "MISSED")
    rows.append((name, f"{ms:.3f} ms", labels[kind], f"{ref:.3f} ms", f"{ms / ref:.2f}", goal, verdict))
    for suffix, label in ((":ref5040", "plain read, 5040-byte reads"), (":ref4096", "plain read, 4096-byte reads")):
        floor = median.get(name + suffix)
        if floor is not None:
            rows.append((name, f"{ms:.3f} ms", label, f"{floor:.3f} ms", f"{ms / floor:.2f}", "", ""))

door_ms, door_kb = probe(sys.argv[2])
ref_ms, ref_kb = probe(sys.argv[3])
rows.append(("startup/greeting", f"{door_ms:.3f} ms", "C++ program printing one line", f"{ref_ms:.3f} ms",
             f"{door_ms / ref_ms:.2f}", "<= 5 ms", "met" if door_ms <= 5 else "MISSED"))
rows.append(("startup/peak memory", f"{door_kb / 1024:.2f} MiB", "C++ program printing one line", f"{ref_kb / 1024:.2f} MiB",
             f"{door_kb / ref_kb:.2f}", "<= 8 MiB", "met" if door_kb <= 8 * 1024 else "MISSED"))

# Peak memory of each scan against the door at an empty board, and the
# longest wait for the index lock with 32 nodes granting.
hist = {}
for line in open(sys.argv[1].rsplit("/", 1)[0] + "/history.txt"):
    what, kind, n, *fields = line.split()
    hist[(what, kind, int(n))] = dict(kv.split("=") for kv in fields)
empty_kb = int(hist[("rss", "none", 0)]["peak_kb"])
for (what, kind, n), f in sorted(hist.items(), key=lambda kv: (kv[0][0], kv[0][2], kv[0][1])):
    if what == "rss" and n > 0:
        kb = int(f["peak_kb"])
        rows.append((f"rss_{kind}/{n}", f"{kb / 1024:.2f} MiB", "the door at an empty board", f"{empty_kb / 1024:.2f} MiB",
                     f"{kb / empty_kb:.2f}", "<= +16 MiB", "met" if kb - empty_kb <= 16 * 1024 else "MISSED"))
    elif what == "grants":
        wait, cpu = float(f["wait_ms_max"]), float(f["held_cpu_ms_max"])
        rows.append((f"ixl_wait_max/{n}", f"{wait:.3f} ms", "held on the processor, max", f"{cpu:.3f} ms",
                     f"load {f['load']}", "< 5 ms", "met" if wait < 5 else "MISSED"))

head = ("case", "door", "reference", "ref", "ratio", "goal", "")
widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
for r in [head] + rows:
    print("  ".join(str(c).ljust(w) if i in (0, 2, 6) else str(c).rjust(w) for i, (c, w) in enumerate(zip(r, widths))))
PY
