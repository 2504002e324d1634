#!/usr/bin/env python3
"""Sums up a proof run's results.json: per scenario the passes, the door's
exit codes, how long a validation took and how long the door outlived a
hang-up.

usage: summarize.py WORK_DIR [...]
"""

import collections
import json
import os
import re
import statistics
import sys


def fill_in(r):
    """Results of an older run of the script lack the derived fields."""
    if "gone_after_hangup" not in r:
        hung = next((t for t, w in r["events"] if w.startswith("caller hung up")), None)
        ended = next((t for t, w in r["events"] if w == "door ended"), None)
        r["gone_after_hangup"] = round(ended - hung, 2) if hung is not None and ended is not None else None
    doors = {str(p) for p, cmd, _ in r.get("procs") or [] if "/bin/vtvr" in cmd.split()[0]}
    r["strace"] = [(t, re.sub(r"^\[(\d+)\]", lambda m: "[vtvr]" if m.group(1) in doors else "[run-door]", w))
                   for t, w in r.get("strace") or []]


def main():
    for work in sys.argv[1:]:
        results = json.load(open(os.path.join(work, "results.json")))
        by = collections.OrderedDict()
        for r in results:
            by.setdefault(r["scenario"], []).append(r)
        print(f"{work}:")
        for rs in by.values():
            for r in rs:
                fill_in(r)
        for name, rs in by.items():
            ok = sum(r["ok"] for r in rs)
            codes = collections.Counter()
            for r in rs:
                for _, w in r.get("strace") or []:
                    m = re.match(r"\[vtvr\] \+\+\+ (exited with \d+|killed by \w+)", w)
                    if m:
                        codes[m.group(1).replace("exited with ", "")] += 1
            line = f"  {name}: {ok}/{len(rs)} passed; door exits {dict(codes)}"
            if name == "validate":
                took = [t for r in rs for t, w in r["events"] if w.startswith("door's verdict")]
                if took:
                    line += f"; verdict after {min(took):.1f}-{max(took):.1f} s (median {statistics.median(took):.1f})"
            else:
                gone = [r["gone_after_hangup"] for r in rs if r.get("gone_after_hangup") is not None]
                if gone:
                    line += (f"; door gone {min(gone):.1f}-{max(gone):.1f} s after the hang-up"
                             f" (median {statistics.median(gone):.1f})")
                fast = sum(g <= 3.0 for g in gone)
                line += f"; within 3 s: {fast}/{len(rs)}"
                late = [r for r in rs if r.get("gone_after_hangup") is None]
                if late:
                    line += f"; {len(late)} still running 40 s after it"
                if all("dials_after_hangup" in r for r in rs):
                    line += f"; dials after the hang-up per run {[r['dials_after_hangup'] for r in rs]}"
            print(line)


if __name__ == "__main__":
    main()
