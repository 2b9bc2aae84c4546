#!/usr/bin/env python3
"""The cost of a streamed ZIP whose central directory is in another order
than its local headers, against the same archive in order.

zip writing into a pipe leaves every local header's sizes to the central
directory; tx then takes them from there. The directory in order is read
header by header as the walk goes; in any other order it is indexed once.
Timed here, not asserted anywhere: the figure goes to
bench/results/zip_order.md.

    bench/zip_order.py [TX] [ENTRIES]

TX defaults to build/tx, ENTRIES to 60000.
"""
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "fixtures"))
import zip_order  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))


def main():
    tx = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "tx"))
    entries = int(sys.argv[2]) if len(sys.argv) > 2 else 60000
    work = f"/tmp/txbench/zip-order-{entries}"
    src, drive = os.path.join(work, "src"), os.path.join(work, "c")
    names = [f"F{i:06d}.TXT" for i in range(entries)]
    if not os.path.exists(os.path.join(drive, "INORDER.ZIP")):
        os.makedirs(src, exist_ok=True)
        os.makedirs(drive, exist_ok=True)
        for i, name in enumerate(names):
            with open(os.path.join(src, name), "wb") as f:
                f.write(b"entry %d\n" % i)
        listed = os.path.join(work, "names")
        with open(listed, "w") as f:
            f.write("\n".join(names) + "\n")
        with open(listed) as names_in:
            data = subprocess.run(["zip", "-q", "-", "-@"], cwd=src, stdin=names_in, stdout=subprocess.PIPE,
                                  check=True).stdout
        shuffled = list(range(entries))
        random.Random(1).shuffle(shuffled)
        for archive, order in (("INORDER.ZIP", range(entries)), ("REVERSED.ZIP", range(entries - 1, -1, -1)),
                               ("SHUFFLED.ZIP", shuffled)):
            with open(os.path.join(drive, archive), "wb") as f:
                f.write(zip_order.reordered(data, order))
    env = dict(os.environ, TROVEX_DRIVES="C=" + drive)
    times = {}
    for archive in ("INORDER.ZIP", "REVERSED.ZIP", "SHUFFLED.ZIP"):
        runs = []
        for _ in range(RUNS):
            start = time.perf_counter()
            out = subprocess.run([tx, "*.TXT", "/n", "/m" + archive, "/lC"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, check=True).stdout
            runs.append(time.perf_counter() - start)
        listed = sum(1 for line in out.split(b"\r\n") if line.endswith(b".TXT"))
        if listed != entries:
            sys.exit(f"{archive}: {listed} entries listed of {entries}")
        times[archive] = statistics.median(runs)
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=HERE, stdout=subprocess.PIPE,
                            text=True).stdout.strip()
    lines = [f"# A streamed ZIP of {entries:,} entries, its central directory in three orders",
             "", f"`bench/zip_order.py` at commit {commit}, on {os.cpu_count()} cores; median of {RUNS} runs of "
             f"`tx '*.TXT' /n` over the one archive (every entry listed).", "",
             "| central directory | time (s) | against in order |", "| --- | ---: | ---: |"]
    for archive, what in (("INORDER.ZIP", "in the order of the local headers"), ("REVERSED.ZIP", "reversed"),
                          ("SHUFFLED.ZIP", "shuffled")):
        lines.append(f"| {what} | {times[archive]:.3f} | {times[archive] / times['INORDER.ZIP']:.2f} |")
    report = "\n".join(lines) + "\n"
    print(report)
    with open(os.path.join(HERE, "results", "zip_order.md"), "w") as f:
        f.write(report)


if __name__ == "__main__":
    main()
