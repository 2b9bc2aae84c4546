#!/usr/bin/env python3
"""The figures of bench/nested.sh as Markdown, each target PASS or FAIL.

    nested_report.py WORK ARCHIVES ENTRIES CG_ARCHIVES COMMIT BASE

Reads the hyperfine, callgrind, floor and match files nested.sh left in
WORK/results and the tree counts in WORK/*.json.
"""

import json
import os
import platform
import sys

work, archives, entries, cg_archives, commit, base = sys.argv[1:7]
archives, entries, cg_archives = int(archives), int(entries), int(cg_archives)
res = os.path.join(work, "results")


def timings(name):
    """{command name: (median s, user + system s)} of one hyperfine export."""
    out = {}
    for r in json.load(open(os.path.join(res, name + ".json")))["results"]:
        out[r["command"]] = (r["median"], r["user"] + r["system"])
    return out


def number(name):
    return int(open(os.path.join(res, name + ".txt")).read().split()[0])


def pairs(name):
    return {k: int(v) for k, v in (line.split() for line in open(os.path.join(res, name + ".txt")) if len(line.split()) == 2)}


def counts(tree):
    return json.load(open(os.path.join(work, tree + ".json")))


def verdict(ok):
    return "PASS" if ok else "FAIL"


tx = timings("tx")
med = {k: v[0] for k, v in tx.items()}
# The fastest run of each, the least disturbed by other work on a shared
# machine: the per-entry ratios from them stand beside the medians'.
fastest = {r["command"]: min(r["times"]) for r in json.load(open(os.path.join(res, "tx.json")))["results"]}
inner = archives * entries  # the inner entries of one kind in its tree
deflated_entered = number("matches-deflated") == counts("deflated")["docs"]

try:
    cpu_model = next(l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name"))
except (OSError, StopIteration):
    cpu_model = platform.processor()
print("# Archives inside archives: benchmark results\n")
print(f"Machine: {os.cpu_count()} cores, {cpu_model}, Linux {platform.release()}. "
      f"tx at commit {commit}; the base (before inner archives were read) at {base}.")
try:
    load = open(os.path.join(res, "load.txt")).read().split()
    print(f"Load average (one minute) when the timings began and when they ended: {' and '.join(load)}.\n")
except OSError:
    print()

print(f"## Tree (e): {archives:,} ZIPs, each a stored and a deflated inner ZIP of {entries} entries\n")
print("Warm cache, median ms of the runs (hyperfine); tx as `tx '*.DOC' /lC`.\n")
print("| tree | tx, TROVEX_NESTED=enter | tx, unset | difference | matches found (nested) | expected | \"Not entered\" lines |")
print("|---|---:|---:|---:|---:|---:|---:|")
for tree, prefix, label in (("both", "e", "(e) stored + deflated"), ("stored", "stored", "stored inner only"),
                            ("deflated", "deflated", "deflated inner only")):
    n, u = med[prefix + " nested"], med[prefix + " unset"]
    print(f"| {label} | {n * 1000:.1f} | {u * 1000:.1f} | {(n - u) * 1000:.1f} | {number('matches-' + tree):,} "
          f"| {counts(tree)['docs']:,} | {number('not-entered-' + tree):,} |")
print(f"| flat: the inner entries as outer ones | {med['flat'] * 1000:.1f} (/p {med['flat /p'] * 1000:.1f}) | | "
      f"{(med['flat'] - med['flat /p']) * 1000:.1f} | {number('matches-flat'):,} | {counts('flat')['docs']:,} | |")

outer_ns = (med["flat"] - med["flat /p"]) / inner * 1e9
stored_ns = (med["stored nested"] - med["stored unset"]) / inner * 1e9
floor = dict(zip(*[iter(open(os.path.join(res, "floor.txt")).read().split())] * 2))
floor_s = int(floor["median_ns"]) / 1e9
targets = []
print("\n### Per inner entry (time)\n")
print("| what | ns per entry | ratio | target |")
print("|---|---:|---:|---|")
print(f"| outer entry: (flat − flat /p) / entries | {outer_ns:.0f} | | |")
ratio = stored_ns / outer_ns
targets.append((ratio <= 1.2, f"stored inner entry / outer entry {ratio:.2f} <= 1.2 (time)"))
print(f"| stored inner entry: (nested − unset) / entries | {stored_ns:.0f} | {ratio:.2f} × outer | <= 1.2 |")
fast_stored = (fastest["stored nested"] - fastest["stored unset"]) / (fastest["flat"] - fastest["flat /p"])
print(f"| the same from the fastest runs | | {fast_stored:.2f} × outer | |")
print(f"| zlib alone inflating the deflated inner ZIPs ({int(floor['members']):,} members, "
      f"{int(floor['packed']) / 2**20:.1f} MiB to {int(floor['unpacked']) / 2**20:.1f} MiB) | "
      f"{floor_s / inner * 1e9:.0f} | | |")
if deflated_entered:
    deflated_s = med["deflated nested"] - med["deflated unset"]
    ratio = deflated_s / floor_s
    extra = (deflated_s - (med["stored nested"] - med["stored unset"])) / floor_s
    targets.append((ratio <= 1.5, f"deflated inner entry / zlib alone {ratio:.2f} <= 1.5 (time)"))
    print(f"| deflated inner entry: (nested − unset) / entries | {deflated_s / inner * 1e9:.0f} | "
          f"{ratio:.2f} × zlib | <= 1.5 |")
    fast_deflated = (fastest["deflated nested"] - fastest["deflated unset"]) / (int(floor["fastest_ns"]) / 1e9)
    print(f"| the same from the fastest runs (zlib's fastest pass) | | {fast_deflated:.2f} × zlib | |")
    print(f"| deflated less stored (the decompression's share) | "
          f"{(deflated_s / inner * 1e9) - stored_ns:.0f} | {extra:.2f} × zlib | |")
else:
    targets.append((False, "deflated inner entry: not entered by this tx"))
    print(f"| deflated inner entry | not entered ({number('not-entered-deflated'):,} \"Not entered\" lines) | | <= 1.5 |")

ins = pairs("instructions")
cg_inner = cg_archives * entries
print(f"\n### Per inner entry (callgrind instructions, user space, {cg_archives} archives)\n")
print("| what | instructions per entry | ratio |")
print("|---|---:|---:|")
outer_i = (ins["flat"] - ins["flat_p"]) / cg_inner
stored_i = (ins["stored_nested"] - ins["stored_unset"]) / cg_inner
print(f"| outer entry | {outer_i:.0f} | |")
print(f"| stored inner entry | {stored_i:.0f} | {stored_i / outer_i:.2f} × outer |")
targets.append((stored_i / outer_i <= 1.2, f"stored inner entry / outer entry {stored_i / outer_i:.2f} <= 1.2 (instructions)"))
print(f"| zlib alone (inside `inflate`) | {ins['floor_inflate'] / cg_inner:.0f} | |")
if deflated_entered:
    deflated_i = (ins["deflated_nested"] - ins["deflated_unset"]) / cg_inner
    print(f"| deflated inner entry | {deflated_i:.0f} | {deflated_i / (ins['floor_inflate'] / cg_inner):.2f} × zlib |")
    print(f"| of which inside tx's `inflate` | {ins['deflated_inflate'] / cg_inner:.0f} | "
          f"{ins['deflated_inflate'] / ins['floor_inflate']:.2f} × zlib |")

peers = {**timings("peers-ugrep"), **timings("peers-loop")}
print("\n## Peers that find names at depth, tree (e)\n")
print("| program | median ms | CPU ms (user + system) | this / tx (time) | this / tx (CPU) | matches |")
print("|---|---:|---:|---:|---:|---:|")
tx_time, tx_cpu = tx["e nested"]
print(f"| tx, TROVEX_NESTED=enter | {tx_time * 1000:.1f} | {tx_cpu * 1000:.1f} | | | {number('matches-both'):,} |")
labels = {"ugrep": "`ugrep -z --zmax=2 -rl -g '*.DOC' ''`", "ugrep -J1": "the same, one thread (`-J1`)",
          "loop": "`find -exec sh` loop: `unzip -Z1`, each inner ZIP `unzip -p \\| bsdtar -tf -`"}
for name in ("ugrep", "ugrep -J1", "loop"):
    t, c = peers[name]
    found = number("matches-ugrep") if name.startswith("ugrep") else number("matches-loop")
    print(f"| {labels[name]} | {t * 1000:.1f} | {c * 1000:.1f} | {t / tx_time:.1f} | {c / tx_cpu:.1f} | {found:,} |")
fastest_peer = min(peers.values(), key=lambda v: v[0])
fastest_cpu = min(v[1] for v in peers.values())
targets.append((fastest_peer[0] / tx_time >= 10, f"fastest peer / tx {fastest_peer[0] / tx_time:.1f} >= 10 (wall time)"))
targets.append((fastest_cpu / tx_cpu >= 10, f"fastest peer / tx {fastest_cpu / tx_cpu:.1f} >= 10 (CPU time)"))
print(f"\nExpected matches (the generator's count): {counts('both')['docs']:,}.")

un = timings("unset")
print(f"\n## TROVEX_NESTED unset: tx now against the tx of {base}\n")
print("| tree | now ms | base ms | now / base |")
print("|---|---:|---:|---:|")
for tree, label in (("b", "(b) 5,000 archives ZIP, ARJ, LZH, ARC" if archives == 5000 else f"(b) {archives:,} archives"),
                    ("e", "(e)")):
    now, then = un[f"{tree} now"][0], un[f"{tree} base"][0]
    print(f"| {label} | {now * 1000:.1f} | {then * 1000:.1f} | {now / then:.3f} |")
    if tree == "b":
        targets.append((now / then <= 1.05, f"unset, tree (b): now / base {now / then:.3f} <= 1.05 (time)"))
print("\n| callgrind tree | now | base | now / base |")
print("|---|---:|---:|---:|")
for tree in ("archives", "plain"):
    now, then = ins[f"{tree}_now"], ins[f"{tree}_base"]
    print(f"| {tree} | {now:,} | {then:,} | {now / then:.4f} |")
    targets.append((now / then <= 1.01, f"unset, {tree} instructions now / base {now / then:.4f} <= 1.01"))

peak = pairs("peak")
print("\n## Peak resident memory, tree (e) (`/usr/bin/time`)\n")
print(f"| TROVEX_NESTED=enter | {peak['e_nested'] / 1024:.1f} MiB |\n|---|---:|\n| unset | {peak['e_unset'] / 1024:.1f} MiB |")
targets.append((peak["e_nested"] < 64 * 1024, f"peak resident memory {peak['e_nested'] / 1024:.1f} MiB < 64 MiB"))

print("\n## Targets\n")
for ok, text in targets:
    print(f"- {verdict(ok)} {text}")
