#!/usr/bin/env python3
"""The figures of bench/catalog.sh as a table with its targets (printed and
written to OUT/catalog.md) and a plot of the query times (OUT/catalog.svg,
when gnuplot is installed).

    catalog_report.py OUT QUERY_TREE_C QUERY_TREE_D
"""
import json
import os
import platform
import re
import shutil
import subprocess
import sys

OUT, TREE_C, TREE_D = sys.argv[1], sys.argv[2], sys.argv[3]


CPU = {}  # median seconds -> mean user + system seconds of the same command, for the table


def medians(name):
    """{command name: median seconds} of one hyperfine group."""
    path = os.path.join(OUT, name + ".json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        results = json.load(f)["results"]
    CPU.update({r["median"]: r["user"] + r["system"] for r in results})
    return {r["command"]: r["median"] for r in results}


def number(name, default=0.0):
    path = os.path.join(OUT, name + ".txt")
    if not os.path.exists(path):
        return default
    with open(path) as f:
        return float(f.read().split()[0])


def peak_kib(name):
    path = os.path.join(OUT, f"rss-{name}.txt")
    if not os.path.exists(path):
        return 0
    with open(path) as f:
        found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
    return int(found.group(1)) if found else 0


rows, targets = [], []


def ms(seconds):
    return f"{seconds * 1000:.1f}"


def row(what, seconds, against=None, against_name=""):
    ratio = f"{seconds / against:.3f} x {against_name}" if against else ""
    cpu = ms(CPU[seconds]) if seconds in CPU else ""
    rows.append((what, ms(seconds), cpu, ratio))


def target(ok, text):
    targets.append(("PASS" if ok else "FAIL") + "  " + text)


for tree, label in (("plain", "(a)"), ("archives", "(b)")):
    for cold in ("", "cold-"):
        m = medians(f"{cold}build-{tree}")
        if not m:
            continue
        state = "cold" if cold else "warm"
        row(f"tree {label} walk tx '*.*' ({state})", m["walk"])
        row(f"tree {label} build ({state})", m["build"], m["walk"], "walk")
        target(m["build"] <= 1.3 * m["walk"], f"build {label} {state} <= 1.3 x walk ({m['build'] / m['walk']:.2f})")

walk_b = medians("refresh-none").get("walk")
none = medians("refresh-none").get("refresh, nothing changed")
changed = medians("refresh-changed").get("refresh, 1 % changed")
own = medians("changed-walk").get("walk of the changed archives")
if walk_b and none:
    row("tree (b) walk tx '*.*' (warm)", walk_b)
    row("tree (b) refresh, nothing changed", none, walk_b, "walk")
    target(none <= 0.3 * walk_b, f"refresh (b) nothing changed <= 0.3 x walk ({none / walk_b:.3f})")
if not none:
    rows.append(("tree (b) refresh", "", "", "not timed: this tx-catalog has no refresh"))
if changed and none and own:
    row("tree (b) walk of the 1 % changed archives alone", own)
    row("tree (b) refresh, 1 % of the archives changed", changed, none + own, "(refresh unchanged + their walk)")
    target(changed <= 1.3 * (none + own),
           f"refresh (b) 1 % changed <= 1.3 x (refresh unchanged + their own walk) ({changed / (none + own):.2f})")

readme, readme_walk = medians("query-readme"), medians("query-readme-walk")
doc, doc_walk = medians("query-doc"), medians("query-doc-walk")
if readme:
    row(f"README.1ST walk of {TREE_C} + {TREE_D}", readme_walk.get("walk", 0))
    row("README.1ST from the catalog", readme["catalog"], readme_walk.get("walk"), "walk")
    row("README.1ST plocate (names only)", readme["plocate"], readme["catalog"], "catalog")
    target(readme["catalog"] < 0.020, f"README.1ST from the catalog < 20 ms ({ms(readme['catalog'])} ms)")
    if readme_walk:
        speedup = readme_walk["walk"] / readme["catalog"]
        target(speedup >= 50, f"README.1ST from the catalog >= 50 x faster than the walk ({speedup:.0f} x)")
if doc:
    row(f"*.DOC walk of {TREE_C} + {TREE_D}", doc_walk.get("walk", 0))
    row("*.DOC from the catalog", doc["catalog"], doc_walk.get("walk"), "walk")
    row("*.DOC cat of the same output", doc["cat of its output"], doc["catalog"], "catalog")
    row("*.DOC plocate (names only)", doc["plocate"], doc["catalog"], "catalog")
    floor = doc["cat of its output"]
    target(doc["catalog"] <= 1.3 * floor,
           f"*.DOC from the catalog <= 1.3 x writing its output ({doc['catalog'] / floor:.1f} x)")

with open(os.path.join(OUT, "doc-same.txt")) as f:
    same = f.read().strip()
target(same == "same", f"*.DOC from the catalog gives the walk's output byte for byte ({same})")
files, entries = (int(v) for v in open(os.path.join(OUT, "rows.txt")).read().strip().split("|"))
size = number("query-db-bytes")
per_entry = size / max(files + entries, 1)
plocate_bytes, plocate_names = number("plocate-bytes"), number("plocate-names")
sizes = [("catalog of the query trees", f"{size / 2**20:.1f} MiB", f"{files} files rows + {entries} entries rows",
          f"{per_entry:.1f} bytes per entry"),
         ("plocate of the same trees' host names", f"{plocate_bytes / 2**20:.1f} MiB", f"{plocate_names:.0f} names",
          f"{plocate_bytes / max(plocate_names, 1):.1f} bytes per name")]
target(per_entry <= 40, f"catalog <= 40 bytes per entry ({per_entry:.1f})")
memory = [(mask, peak_kib(name)) for mask, name in (("README.1ST", "README1ST"), ("*.DOC", "DOC"))]
for mask, kib in memory:
    target(0 < kib < 32 * 1024, f"peak memory of the {mask} query < 32 MiB ({kib / 1024:.1f} MiB)")
build_big = number("query-build-seconds")

machine = f"{os.cpu_count()} cores, {platform.platform()}"
commit = os.environ.get("TXBENCH_COMMIT", "")
lines = [f"# The catalog against the walk and plocate (bench/catalog.sh{' at ' + commit if commit else ''})", "",
         f"machine: {machine}; warm cache unless marked cold; medians of hyperfine runs.", "",
         "| what | ms (median wall) | ms CPU (user + system) | ratio of the walls |", "| --- | ---: | ---: | --- |"]
lines += [f"| {what} | {t} | {cpu} | {ratio} |" for what, t, cpu, ratio in rows]
lines += ["", f"Build of the catalog of {TREE_C} + {TREE_D} (the query trees), one run: {build_big:.1f} s.", "",
          "| store | size | holds | per entry |", "| --- | ---: | --- | ---: |"]
lines += [f"| {a} | {b} | {c} | {d} |" for a, b, c, d in sizes]
lines += ["", "| query | peak resident memory |", "| --- | ---: |"]
lines += [f"| {mask} | {kib / 1024:.1f} MiB |" for mask, kib in memory]
lines += ["", "Targets:", ""] + [f"    {t}" for t in targets] + [""]
text = "\n".join(lines)
print(text)
with open(os.path.join(OUT, "catalog.md"), "w") as f:
    f.write(text)

# The query times side by side, on a logarithmic axis.
if shutil.which("gnuplot") and readme and doc:
    data = os.path.join(OUT, "catalog.dat")
    with open(data, "w") as f:
        for i, (label, r, d) in enumerate([("walk", readme_walk.get("walk", 0), doc_walk.get("walk", 0)),
                                           ("catalog", readme["catalog"], doc["catalog"]),
                                           ("plocate", readme["plocate"], doc["plocate"]),
                                           ("cat", 0, doc["cat of its output"])]):
            f.write(f'{i} "{label}" {r * 1000 or "NaN"} {d * 1000}\n')
    script = f"""set terminal svg size 720,420
set output '{os.path.join(OUT, "catalog.svg")}'
set title 'Queries on {TREE_C} + {TREE_D}: wall time (ms, warm cache)'
set logscale y
set ylabel 'ms'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set key top right
plot '{data}' using 3:xtic(2) title 'README.1ST', '' using 4 title '*.DOC'
"""
    subprocess.run(["gnuplot"], input=script.encode(), check=False)
