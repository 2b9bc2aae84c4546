#!/usr/bin/env python3
"""Generate the nested trees of bench/nested.sh: ZIPs holding ZIPs.

One seeded generator draws MODELS inner ZIPs of ENTRIES small text entries
each (8.3 upper-case names, a share of them *.DOC, every entry deflated as
zip would), written by python's zipfile with fixed dates, so the same
arguments give the same bytes. ARCHIVES outer ZIPs go into DIRS directories
(the layout of bench/make_tree.py), each in every tree under the same name
and in the same place; what an outer ZIP holds depends on the tree:

  both      one inner ZIP stored (method 0) and one deflated (method 8): tree (e)
  stored    the stored one only
  deflated  the deflated one only
  flat      no inner ZIP: the stored one's entries as its own (it is the
            inner ZIP's bytes), to set an outer entry against an inner one

The counts (archives, outer and inner entries, expected *.DOC matches) go
to standard output as one JSON line, and with --json to a file too.
"""

import argparse
import io
import os
import random
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from make_tree import FIXED_TIME, directory_paths, plain_ext, print_counts, text_bytes, unique_name

FIXED_DATE = (1995, 9, 28, 3, 34, 38)  # FIXED_TIME in UTC
TREES = ("both", "stored", "deflated", "flat")


def zip_bytes(members):
    """A ZIP of (name, data, method) members, every date the same."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data, method in members:
            info = zipfile.ZipInfo(name, FIXED_DATE)
            info.compress_type = method
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)
    return out.getvalue()


def inner_model(rng, entries, doc_ratio):
    """An inner ZIP of `entries` deflated text entries and how many are *.DOC."""
    taken = set()
    members = []
    docs = 0
    for _ in range(entries):
        ext = plain_ext(rng, doc_ratio)
        docs += ext == "DOC"
        members.append((unique_name(rng, taken, ext), text_bytes(rng, 40, 1500), zipfile.ZIP_DEFLATED))
    return zip_bytes(members), docs


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out", help="directory to create (must not exist)")
    ap.add_argument("--tree", choices=TREES, default="both")
    ap.add_argument("--dirs", type=int, default=250)
    ap.add_argument("--archives", type=int, default=5000)
    ap.add_argument("--entries", type=int, default=50)
    ap.add_argument("--models", type=int, default=64, help="distinct inner ZIPs, shared out in turn")
    ap.add_argument("--doc-ratio", type=float, default=0.05)
    ap.add_argument("--fanout", type=int, default=10)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--json", help="write the counts to this file too")
    args = ap.parse_args()
    if os.path.exists(args.out):
        sys.exit(f"make_nested_tree: {args.out} exists")

    rng = random.Random(args.seed)
    models = [inner_model(rng, args.entries, args.doc_ratio) for _ in range(args.models)]
    dirs = directory_paths(os.path.abspath(args.out), max(args.dirs, 1), args.fanout)
    for d in dirs:
        os.makedirs(d)
    leaves = dirs[1:] if len(dirs) > 1 else dirs
    taken = {d: set() for d in dirs}

    docs = outer_entries = inner_entries = inner_archives = 0
    for i in range(args.archives):
        # Every draw is made in every tree, so the names and places agree.
        d = rng.choice(leaves)
        name = unique_name(rng, taken[d], "ZIP")
        stored, stored_docs = models[i % len(models)]
        deflated, deflated_docs = models[(i * 7 + 3) % len(models)]
        inner_taken = set()
        stored_name = unique_name(rng, inner_taken, "ZIP")
        deflated_name = unique_name(rng, inner_taken, "ZIP")
        members = []
        if args.tree in ("both", "stored"):
            members.append((stored_name, stored, zipfile.ZIP_STORED))
            docs += stored_docs
        if args.tree in ("both", "deflated"):
            members.append((deflated_name, deflated, zipfile.ZIP_DEFLATED))
            docs += deflated_docs
        if args.tree == "flat":
            data = stored
            docs += stored_docs
            outer_entries += args.entries
        else:
            data = zip_bytes(members)
            outer_entries += len(members)
            inner_entries += len(members) * args.entries
            inner_archives += len(members)
        path = os.path.join(d, name)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (FIXED_TIME, FIXED_TIME))

    counts = {"tree": args.tree, "dirs": len(dirs) - 1, "archives": args.archives, "outer_entries": outer_entries,
              "inner_archives": inner_archives, "inner_entries": inner_entries, "docs": docs}
    print_counts(counts, args.json)


if __name__ == "__main__":
    main()
