#!/usr/bin/env python3
"""Print the results of bench/run.sh: times, ratios, instruction and system
call counts, peak memory, and the targets they are held against.

Usage: report.py WORK ENTRIES_PER_ARCHIVE STRACE_ARCHIVES_PER_KIND
(run.sh calls it; it only reads WORK/results and WORK/*.json).
"""

import json
import os
import platform
import re
import shutil
import subprocess
import sys

WORK = sys.argv[1]
ENTRIES = int(sys.argv[2])
ST_ARCHIVES = int(sys.argv[3])
RES = os.path.join(WORK, "results")

verdicts = []
# What the Markdown report and the plot are made from, gathered as printed.
machine = ""
instructions = {}  # program -> (startup, per dir entry, per archive entry)
peaks = []         # (tree, program, KiB)

# The trees timed, by letter: (letter, group name, kind).
TREES = (("a", "plain", "plain"), ("b", "archives", "archives"),
         ("c", "plain-big", "plain"), ("d", "archives-big", "archives"))


def load_json(name):
    try:
        with open(os.path.join(RES, name)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def tree_counts(name):
    try:
        with open(os.path.join(WORK, name + ".json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def medians(group):
    data = load_json(group + ".json")
    if data is None:
        return {}
    out = {}
    for r in data["results"]:
        failed = any(code != 0 for code in r.get("exit_codes", []) if code is not None)
        out[r["command"]] = (r["median"], failed)
    return out


def ms(seconds):
    return f"{seconds * 1000:10.1f}"


def verdict(what, ok, detail):
    verdicts.append((what, ok, detail))


def time_table(title, group, peers_of_tx):
    """Medians of one hyperfine group; each peer is set against the tx run
    that does the same work (peers_of_tx names it, "tx" by default)."""
    times = medians(group)
    if not times:
        print(f"\n{title}: no results")
        return times
    print(f"\n{title}")
    print(f"  {'command':34} {'median ms':>10} {'tx / this':>16} {'this / floor':>13}")
    floor = times.get("floor", (None, False))[0]
    for name, (t, failed) in times.items():
        ratio = ""
        tx_name = peers_of_tx.get(name, "tx")
        if not name.startswith("tx") and tx_name in times:
            ratio = f"{times[tx_name][0] / t:.2f} ({tx_name})"
        vs_floor = f"{t / floor:13.2f}" if floor else ""
        mark = "  (non-zero exit)" if failed else ""
        print(f"  {name:34} {ms(t)} {ratio:>16} {vs_floor}{mark}")
    return times


def main():
    cores = os.cpu_count()
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            m = re.search(r"model name\s*:\s*(.*)", f.read())
            cpu = m.group(1) if m else ""
    except OSError:
        pass
    global machine
    machine = f"{cores} cores, {cpu}, Linux {platform.release()}"
    print(f"machine: {machine}")
    for name in ("plain", "archives", "plain-big", "archives-big"):
        c = tree_counts(name)
        if c:
            print(f"tree {name}: {c['dirs']} directories, {c['files']} plain files, "
                  f"{c['archives']} archives ({c['archive_entries']} entries), "
                  f"expected matches {c['plain_docs']} on disk + {c['archive_docs']} in archives")

    plain = time_table("tree (a), plain files (warm cache)", "plain", {})
    arch = time_table("tree (b), archives (warm cache)", "archives",
                      {"floor no archives": "tx /p", "find": "tx /p", "fdfind": "tx /p"})

    listers = medians("listers")
    listers.update(medians("lsar"))
    tx_b = arch.get("tx", (None, False))[0]
    if listers:
        print("\nlister loops over tree (b) (each lister reads only the kinds in brackets)")
        print(f"  {'command':34} {'median ms':>10} {'this / tx':>10}")
        for name, (t, failed) in listers.items():
            speed = f"{t / tx_b:10.1f}" if tx_b else ""
            print(f"  {name:34} {ms(t)} {speed}")

    # targets
    if "tx" in plain and "find" in plain:
        r = plain["tx"][0] / plain["find"][0]
        verdict("tree (a): tx / find <= 1.1", r <= 1.1, f"{r:.2f}")
    if tx_b and listers:
        fastest = min(t for t, _ in listers.values())
        verdict("tree (b): fastest lister loop / tx >= 20", fastest / tx_b >= 20,
                f"{fastest / tx_b:.1f}")
    if tx_b and "floor" in arch:
        r = tx_b / arch["floor"][0]
        verdict("tree (b): tx / floor <= 1.5", r <= 1.5, f"{r:.2f}")

    big_plain = time_table("tree (c), plain files, ten times (a) (warm cache)", "plain-big", {})
    big_arch = time_table("tree (d), archives, ten times (b) (warm cache)", "archives-big",
                          {"floor no archives": "tx /p", "find": "tx /p", "fdfind": "tx /p"})
    ratio_target("tree (a): tx / floor <= 1.10", plain, "tx", "floor", 1.10)
    ratio_target("tree (b): tx / floor <= 1.15", arch, "tx", "floor", 1.15)
    for small, big, a, c in ((plain, big_plain, "plain", "plain-big"), (arch, big_arch, "archives", "archives-big")):
        if "tx" in small and "tx" in big and tree_counts(a) and tree_counts(c):
            r = (big["tx"][0] / entries_of(tree_counts(c))) / (small["tx"][0] / entries_of(tree_counts(a)))
            verdict(f"tree ({letter_of(c)}): tx time per entry / tree ({letter_of(a)})'s <= 1.1", r <= 1.1, f"{r:.2f}")

    for tree in ("plain", "archives", "plain-big", "archives-big"):
        if os.path.exists(os.path.join(RES, f"cold-{tree}.json")):
            time_table(f"tree {tree}, cold cache", "cold-" + tree, {"fdfind": "tx /p"})

    for tree, limit in (("plain", 0.9), ("archives", 0.5)):
        ratio_target(f"tree ({letter_of(tree)}), cold: tx / fdfind <= {limit}", medians("cold-" + tree), "tx", "fdfind", limit)

    callgrind()
    syscalls()
    memory()
    matches()
    markdown(listers)

    if verdicts:
        print("\ntargets")
        for what, ok, detail in verdicts:
            print(f"  {'PASS' if ok else 'FAIL'}  {what:58} {detail}")


def ratio_target(what, times, a, b, limit):
    if a in times and b in times:
        r = times[a][0] / times[b][0]
        verdict(what, r <= limit, f"{r:.2f} ({times[a][0] * 1000:.1f} / {times[b][0] * 1000:.1f} ms)")


def letter_of(group):
    return next(letter for letter, name, _ in TREES if name == group)


def entries_of(counts):
    """Everything a walk of the tree looks at: directories, files, archives
    and the entries inside them."""
    return counts["dirs"] + counts["files"] + counts["archives"] + counts["archive_entries"]


def collected(name):
    try:
        with open(os.path.join(RES, f"cg-{name}.log")) as f:
            m = re.search(r"Collected\s*:\s*(\d+)", f.read())
            return int(m.group(1)) if m else None
    except OSError:
        return None


def callgrind():
    plain = tree_counts("cg-plain")
    arch = tree_counts("cg-archives")
    rows = []
    for who in ("tx", "floor"):
        empty = collected(f"{who}-empty")
        full = collected(f"{who}-plain")
        with_arch = collected(f"{who}-archives")
        without = collected(f"{who}-archives-p")
        per_dir = per_arc = None
        if plain and empty is not None and full is not None:
            per_dir = (full - empty) / (plain["files"] + plain["dirs"])
        if arch and with_arch is not None and without is not None and arch["archive_entries"]:
            per_arc = (with_arch - without) / arch["archive_entries"]
        rows.append((who, empty, per_dir, per_arc))
        instructions[who] = (empty, per_dir, per_arc)
    if all(r[1] is None for r in rows):
        return
    print("\ninstructions (callgrind, user space)")
    if plain and arch:
        print(f"  trees: {plain['files']} files in {plain['dirs']} directories; "
              f"{arch['archives']} archives of {ENTRIES} entries")
    print(f"  {'program':10} {'startup':>12} {'per dir entry':>14} {'per archive entry':>18}")
    for who, empty, per_dir, per_arc in rows:
        fmt = lambda v: f"{v:.0f}" if v is not None else "-"
        print(f"  {who:10} {fmt(empty):>12} {fmt(per_dir):>14} {fmt(per_arc):>18}")
    must_do()
    tx, floor = instructions.get("tx"), instructions.get("floor")
    if tx and floor:
        for what, k, limit in (("per directory entry", 1, 1.15), ("per archive entry", 2, 1.25)):
            if tx[k] is not None and floor[k]:
                r = tx[k] / floor[k]
                verdict(f"instructions {what}: tx / floor <= {limit}", r <= limit,
                        f"{r:.2f} ({tx[k]:.0f} / {floor[k]:.0f})")


_inclusive = {}


def inclusive(name, function):
    """Instructions of FUNCTION and what it calls in the kept profile NAME
    (callgrind_annotate --inclusive=yes), 0 when it never ran."""
    if name not in _inclusive:
        path = os.path.join(RES, f"cg-{name}.out")
        text = ""
        if os.path.exists(path) and shutil.which("callgrind_annotate"):
            text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
                                  capture_output=True, text=True, check=False).stdout
        _inclusive[name] = text
    best = 0
    for line in _inclusive[name].splitlines():
        m = re.match(r"\s*([\d,]+)\s.*[:\s]" + re.escape(function) + r"\s", line + " ")
        if m:
            best = max(best, int(m.group(1).replace(",", "")))
    return best


# What tx must do that the floor does not: poll the keyboard between entries,
# test each entry's date and size against the bounds (with the conversion of
# Unix times that needs), and list its matches in columns, where the floor
# writes a path. Each part as instructions per entry, and what is left.
TX_ONLY = {"keyboard polls": ("PollKeyboard()",),
           "bound tests": ("WithinBounds(int, int)", "PackedLocalTime(long)")}
must_rows = []


def must_do():
    plain, arch = tree_counts("cg-plain"), tree_counts("cg-archives")
    if not plain or not arch:
        return
    for what, n, full, none, base, fbase in (
            ("directory entry", plain["files"] + plain["dirs"], "plain", "plain-none", "empty", "empty"),
            ("archive entry", arch["archive_entries"], "archives", "archives-none", "archives-p", "archives-p")):
        tx = [collected(f"tx-{k}") for k in (full, none, base)]
        fl = [collected(f"floor-{k}") for k in (full, none, fbase)]
        if None in tx or None in fl or not n:
            continue
        parts = {"listing": (tx[0] - tx[1]) / n}
        for part, functions in TX_ONLY.items():
            parts[part] = sum(inclusive(f"tx-{none}", f) - inclusive(f"tx-{base}", f) for f in functions) / n
        total = (tx[0] - tx[2]) / n
        rest = total - sum(parts.values())
        floor_total = (fl[0] - fl[2]) / n
        floor_listing = (fl[0] - fl[1]) / n
        floor_rest = floor_total - floor_listing
        must_rows.append((what, total, parts, rest, floor_total, floor_listing, floor_rest))
    if not must_rows:
        return
    print("\n  what the floor does not do (instructions per entry; listing = the run less one whose mask fits nothing)")
    for what, total, parts, rest, ft, fl_, fr in must_rows:
        detail = ", ".join(f"{k} {v:.0f}" for k, v in parts.items())
        print(f"  {what:16} tx {total:.0f} = {detail}, rest {rest:.0f}; floor {ft:.0f} = listing {fl_:.0f}, "
              f"rest {fr:.0f}; rest / floor's rest {rest / fr:.2f}")
        limit = 1.15 if what == "directory entry" else 1.25
        verdict(f"instructions per {what} beyond what the floor does not do: tx / floor <= {limit}",
                rest / fr <= limit, f"{rest / fr:.2f} ({rest:.0f} / {fr:.0f})")


def strace_total(name):
    """(total calls, {syscall: calls}) from a strace -c summary."""
    try:
        with open(os.path.join(RES, name)) as f:
            lines = f.read().splitlines()
    except OSError:
        return None, {}
    calls = {}
    total = None
    for line in lines:
        parts = line.split()
        if len(parts) < 5 or not parts[3].isdigit():
            continue
        if parts[-1] == "total":
            total = int(parts[3])
        else:
            calls[parts[-1]] = int(parts[3])
    return total, calls


def syscalls():
    rows = []
    for kind in ("zip", "arj", "lzh"):
        for who in ("tx", "floor"):
            full, calls = strace_total(f"st-{who}-{kind}.txt")
            base, base_calls = strace_total(f"st-{who}-{kind}-p.txt")
            if full is None or base is None:
                continue
            entries = ST_ARCHIVES * ENTRIES
            extra = {k: v - base_calls.get(k, 0) for k, v in calls.items()}
            top = sorted(((v, k) for k, v in extra.items() if v > 0), reverse=True)[:4]
            detail = ", ".join(f"{k} {v / ST_ARCHIVES:.1f}" for v, k in top)
            rows.append((kind, who, full, base, (full - base) / entries, detail))
    if not rows:
        return
    print(f"\nsystem calls for archives (strace -c -f; {ST_ARCHIVES} archives of {ENTRIES} entries "
          "per kind; archive calls = run minus the same run with /p)")
    print(f"  {'kind':5} {'program':8} {'calls':>8} {'with /p':>8} {'per entry':>10}  per archive")
    for kind, who, full, base, per, detail in rows:
        print(f"  {kind:5} {who:8} {full:8} {base:8} {per:10.3f}  {detail}")
        if who == "tx":
            verdict(f"{kind.upper()}: system calls per archive entry < 0.2", per < 0.2, f"{per:.3f}")


def peak_kib(name):
    try:
        with open(os.path.join(RES, name)) as f:
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
            return int(m.group(1)) if m else None
    except OSError:
        return None


def memory():
    rows = []
    for tree in ("plain", "archives", "plain-big", "archives-big"):
        for who in ("tx", "tx-helpers", "floor", "find", "fdfind"):
            k = peak_kib(f"rss-{who}-{tree}.txt")
            if k is not None:
                rows.append((tree, who, k))
    peaks.extend(rows)
    if not rows:
        return
    print("\npeak resident memory (/usr/bin/time -v)")
    for tree, who, k in rows:
        print(f"  {tree:12} {who:10} {k / 1024:8.1f} MiB")
        if who.startswith("tx"):
            verdict(f"tree {tree}: {who} peak memory < 16 MiB", k < 16 * 1024, f"{k / 1024:.1f} MiB")


def matches():
    print("\nmatch check (tx's final summary against the floor's counts)")
    for tree in ("plain", "archives", "plain-big", "archives-big"):
        if not os.path.exists(os.path.join(RES, f"tx-{tree}.out")):
            continue
        try:
            with open(os.path.join(RES, f"tx-{tree}.out"), "rb") as f:
                out = f.read().decode("cp437")
            with open(os.path.join(RES, f"floor-{tree}.counts")) as f:
                counts = dict(kv.split("=") for kv in f.read().split()[1:])
        except (OSError, ValueError):
            print(f"  {tree}: no output kept")
            continue
        disk = re.search(r"^\s*(\d+) files? on disk", out, re.M)
        archived = re.search(r"^\s*(\d+) archived files?", out, re.M)
        found = re.search(r"^\s*(\d+) files? founds?", out, re.M)
        want_disk = int(counts["plain_matches"])
        want_arch = int(counts["archive_matches"])
        got = []
        ok = True
        if disk or archived:
            got_disk = int(disk.group(1)) if disk else 0
            got_arch = int(archived.group(1)) if archived else 0
            ok = got_disk == want_disk and got_arch == want_arch
            got.append(f"tx {got_disk} on disk + {got_arch} archived")
        elif found:
            ok = int(found.group(1)) == want_disk + want_arch
            got.append(f"tx {found.group(1)} found")
        else:
            ok = False
            got.append("no summary line in tx's output")
        print(f"  {tree:12} {'same' if ok else 'DIFFERENT'}: {'; '.join(got)}; "
              f"floor {want_disk} on disk + {want_arch} archived")


def fastest_lister(group_times, listers):
    """The fastest lister loop timed over an archive tree: (name, seconds)."""
    loops = {n: t for n, (t, _) in group_times.items() if "loop" in n}
    loops.update(listers)
    return min(loops.items(), key=lambda kv: kv[1]) if loops else None


def markdown(listers):
    """The results as Markdown tables (results.md) and a plot of time against
    the number of entries (results.svg, when gnuplot is installed)."""
    lister_times = {n: t for n, (t, _) in listers.items()}
    md = ["# Benchmark results", "", f"Machine: {machine}."]
    commit = os.environ.get("TXBENCH_COMMIT")
    if commit:
        md[-1] += f" tx at commit {commit}."
    md += ["", "## Warm cache (median ms)", "",
           "| tree | entries | tx | tx /p | find | fdfind | floor | fastest lister loop | tx / floor | tx ns per entry |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    plot = []  # (kind, entries, series, ms)
    cell = lambda t: f"{t * 1000:.1f}" if t is not None else "-"
    for letter, group, kind in TREES:
        times = {n: t for n, (t, _) in medians(group).items()}
        counts = tree_counts(group)
        if not times or not counts:
            continue
        n = entries_of(counts)
        lister = fastest_lister(medians(group), lister_times if group == "archives" else {})
        tx, floor = times.get("tx"), times.get("floor")
        md.append(f"| ({letter}) {group} | {n:,} | {cell(tx)} | {cell(times.get('tx /p'))} | {cell(times.get('find'))} | "
                  f"{cell(times.get('fdfind'))} | {cell(floor)} | "
                  + (f"{lister[1] * 1000:.0f} ({lister[0]})" if lister else "-") + " | "
                  + (f"{tx / floor:.2f}" if tx and floor else "-") + " | "
                  + (f"{tx * 1e9 / n:.0f}" if tx else "-") + " |")
        for series in ("tx", "find", "fdfind", "floor"):
            if series in times:
                plot.append((kind, n, series, times[series] * 1000))
        if lister:
            plot.append((kind, n, "fastest lister loop", lister[1] * 1000))
    cold_rows = []
    for letter, group, _ in TREES:
        times = {n: t for n, (t, _) in medians("cold-" + group).items()}
        if times:
            tx, fd = times.get("tx"), times.get("fdfind")
            cold_rows.append(f"| ({letter}) {group} | {cell(tx)} | {cell(times.get('tx no read-ahead'))} | "
                             f"{cell(times.get('tx /p'))} | {cell(times.get('floor'))} | {cell(fd)} | "
                             + (f"{tx / fd:.2f}" if tx and fd else "-") + " |")
    if cold_rows:
        md += ["", "## Cold cache (median ms, caches dropped before each run)", "",
               "| tree | tx | tx no read-ahead | tx /p | floor | fdfind | tx / fdfind |",
               "|---|---:|---:|---:|---:|---:|---:|"] + cold_rows
    if instructions:
        md += ["", "## Instructions (callgrind, user space)", "",
               "| program | start-up | per directory entry | per archive entry |", "|---|---:|---:|---:|"]
        for who, vals in instructions.items():
            md.append(f"| {who} | " + " | ".join(f"{v:,.0f}" if v is not None else "-" for v in vals) + " |")
    if must_rows:
        md += ["", "### What the floor does not do (instructions per entry)", "",
               "Listing: the run with its matches less a run whose mask fits no name.", "",
               "| entry | tx | listing | keyboard polls | bound tests | tx rest | floor | floor listing | floor rest | rest / floor's rest |",
               "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for what, total, parts, rest, ft, fl_, fr in must_rows:
            md.append(f"| {what} | {total:.0f} | {parts['listing']:.0f} | {parts['keyboard polls']:.0f} | "
                      f"{parts['bound tests']:.0f} | {rest:.0f} | {ft:.0f} | {fl_:.0f} | {fr:.0f} | {rest / fr:.2f} |")
    if peaks:
        md += ["", "## Peak resident memory (MiB)", "", "| tree | program | MiB |", "|---|---|---:|"]
        md += [f"| {tree} | {who} | {k / 1024:.1f} |" for tree, who, k in peaks]
    if verdicts:
        md += ["", "## Targets", "", "| target | measured | |", "|---|---|---|"]
        md += [f"| {what} | {detail} | {'PASS' if ok else 'FAIL'} |" for what, ok, detail in verdicts]
    with open(os.path.join(RES, "results.md"), "w") as f:
        f.write("\n".join(md) + "\n")
    if plot and shutil.which("gnuplot"):
        draw(plot)


def draw(points):
    """Two panels, plain trees and archive trees, time against entries, both
    axes logarithmic; one line per program through the trees it ran on."""
    series = ("tx", "find", "fdfind", "floor", "fastest lister loop")
    script = ["set terminal svg size 900,460 dynamic font 'sans,11'",
              f"set output '{os.path.join(RES, 'results.svg')}'",
              "set multiplot layout 1,2 title 'time against entries (warm cache, median)'",
              "set logscale xy", "set grid", "set xlabel 'entries'",
              "set ylabel 'ms'", "set format x '%.0s%c'"]
    for kind, title, key in (("plain", "plain trees (a), (c)", "below horizontal"),
                             ("archives", "archive trees (b), (d)", "below horizontal")):
        mine = [p for p in points if p[0] == kind]
        if not mine:
            continue
        plots, data = [], []
        for name in series:
            rows = sorted((n, t) for k, n, s, t in mine if s == name)
            if not rows:
                continue
            plots.append(f"'-' using 1:2 with linespoints lw 2 pt 7 ps 0.6 title '{name}'")
            data.append("\n".join(f"{n} {t:.3f}" for n, t in rows) + "\ne")
        script += [f"set title '{title}'", f"set key {key}", "plot " + ", ".join(plots)] + data
    script.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True, check=False)


if __name__ == "__main__":
    main()
