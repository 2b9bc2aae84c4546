#!/usr/bin/env python3
"""Generate a synthetic shareware-mirror tree for the tx benchmarks.

The tree has DIRS directories (a balanced tree under the root, FANOUT
children per directory), FILES plain files with 8.3 upper-case names (a
share of them *.DOC) spread over the directories, and ARCHIVES archives of
the kinds named by --kinds, each holding ENTRIES small entries.  One
archive per kind is made with the real archiver (zip, arj, lha, arc) and
copied (not linked: every copy is its own inode, as on a real mirror) under
fresh names, so generation stays fast at any scale.

Everything is drawn from one seeded generator: the same parameters give the
same names, sizes and places.  The script prints one summary line with the
counts that run.sh needs (entries and expected *.DOC matches).
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

# Extensions of the plain files; none of them is an archive kind for tx
# (no EXE, no .A00-.A99), so the plain tree holds no archive by accident.
PLAIN_EXTS = ["TXT", "DAT", "BAS", "PAS", "C", "H", "BMP", "GIF", "COM",
              "BAT", "INI", "NFO", "DIZ", "ME", "LST", ""]
NAME_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
WORDS = ("the shareware program disk utility release notes readme file "
         "order form registration version fixed bug added support for "
         "mouse printer modem baud drive directory archive").split()
FIXED_TIME = 812_345_678  # 1995-09-28: a plausible date for the whole tree

KIND_EXT = {"zip": "ZIP", "arj": "ARJ", "lzh": "LZH", "arc": "ARC", "7z": "7Z", "tar": "TAR"}


def base_name(rng, lo=3, hi=8):
    return "".join(rng.choice(NAME_CHARS) for _ in range(rng.randint(lo, hi)))


def unique_name(rng, taken, ext):
    while True:
        name = base_name(rng) + ("." + ext if ext else "")
        if name not in taken:
            taken.add(name)
            return name


def plain_ext(rng, doc_ratio):
    return "DOC" if rng.random() < doc_ratio else rng.choice(PLAIN_EXTS)


def text_bytes(rng, lo, hi):
    size = rng.randint(lo, hi)
    out = []
    length = 0
    while length < size:
        word = rng.choice(WORDS)
        out.append(word)
        length += len(word) + 1
    return (" ".join(out)[:size]).encode("ascii")


def run_quiet(argv, cwd):
    result = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit(f"make_tree: {' '.join(argv[:3])} failed: "
                 f"{result.stderr.decode(errors='replace')}")


def make_archive(kind, src_dir, names, out_path):
    """Pack the files `names` of src_dir into out_path with the real archiver."""
    if kind == "zip":
        run_quiet(["zip", "-q", "-X", out_path] + names, src_dir)
    elif kind == "arj":
        run_quiet(["arj", "a", "-y", out_path] + names, src_dir)
    elif kind == "lzh":
        run_quiet(["lha", "aq", out_path] + names, src_dir)
    elif kind == "arc":
        run_quiet(["arc", "a", out_path] + names, src_dir)
    elif kind == "7z":  # one solid LZMA2 folder, its directory packed: 7-Zip's defaults
        run_quiet(["7z", "a", "-bd", "-y", out_path] + names, src_dir)
    elif kind == "tar":
        run_quiet(["tar", "--format=gnu", "-cf", out_path] + names, src_dir)
    else:
        sys.exit(f"make_tree: unknown kind {kind}")
    if not os.path.exists(out_path):
        # arj and lha append their own extension when it is missing
        for cand in (out_path + ".arj", out_path + ".lzh"):
            if os.path.exists(cand):
                os.rename(cand, out_path)
    os.chmod(out_path, 0o644)


def build_models(rng, kinds, entries, doc_ratio, work):
    """One archive per kind; returns {kind: (path, doc_entries)}."""
    models = {}
    for kind in kinds:
        src = os.path.join(work, "src-" + kind)
        os.mkdir(src)
        taken = set()
        names = []
        docs = 0
        for _ in range(entries):
            ext = plain_ext(rng, doc_ratio)
            name = unique_name(rng, taken, ext)
            docs += ext == "DOC"
            path = os.path.join(src, name)
            with open(path, "wb") as f:
                f.write(text_bytes(rng, 40, 1500))
            os.utime(path, (FIXED_TIME, FIXED_TIME))
            names.append(name)
        out = os.path.join(work, "MODEL." + KIND_EXT[kind])
        make_archive(kind, src, names, out)
        models[kind] = (out, docs)
    return models


def directory_paths(root, dirs, fanout):
    """Balanced tree: directory i (1-based) sits under directory (i-1)//fanout."""
    paths = [root]
    taken = {}
    for i in range(1, dirs + 1):
        parent = paths[(i - 1) // fanout]
        siblings = taken.setdefault(parent, set())
        n = len(siblings)
        name = f"D{n:07d}"[:8] if n < 10_000_000 else f"E{n}"[:8]
        siblings.add(name)
        paths.append(os.path.join(parent, name))
    return paths


def print_counts(counts, json_path):
    """The counts as one JSON line, and in the file json_path too when given."""
    if json_path:
        with open(json_path, "w") as f:
            json.dump(counts, f)
    print(json.dumps(counts))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out", help="directory to create (must not exist)")
    ap.add_argument("--dirs", type=int, default=1000)
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--archives", type=int, default=0)
    ap.add_argument("--entries", type=int, default=50)
    ap.add_argument("--kinds", default="zip,arj,lzh,arc",
                    help="comma list of zip, arj, lzh, arc, 7z, tar")
    ap.add_argument("--doc-ratio", type=float, default=0.05)
    ap.add_argument("--fanout", type=int, default=10)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--json", help="write the counts to this file too")
    args = ap.parse_args()

    kinds = [k for k in args.kinds.split(",") if k]
    if os.path.exists(args.out):
        sys.exit(f"make_tree: {args.out} exists")
    rng = random.Random(args.seed)
    os.makedirs(args.out)
    root = os.path.abspath(args.out)

    dirs = directory_paths(root, max(args.dirs, 1), args.fanout)
    for d in dirs[1:]:
        os.mkdir(d)
    leaf_dirs = dirs[1:] if len(dirs) > 1 else dirs
    taken = {d: set(os.listdir(d)) for d in dirs}

    plain_docs = 0
    content = text_bytes(rng, 600, 600)
    for _ in range(args.files):
        d = rng.choice(leaf_dirs)
        ext = plain_ext(rng, args.doc_ratio)
        plain_docs += ext == "DOC"
        name = unique_name(rng, taken[d], ext)
        size = rng.randint(0, 600)
        path = os.path.join(d, name)
        with open(path, "wb") as f:
            f.write(content[:size])
        os.utime(path, (FIXED_TIME, FIXED_TIME))

    archive_docs = 0
    per_kind = {}
    if args.archives and kinds:
        with tempfile.TemporaryDirectory(prefix="txbench-") as work:
            models = build_models(rng, kinds, args.entries, args.doc_ratio, work)
            for i in range(args.archives):
                kind = kinds[i % len(kinds)]
                model, docs = models[kind]
                d = rng.choice(leaf_dirs)
                name = unique_name(rng, taken[d], KIND_EXT[kind])
                dest = os.path.join(d, name)
                shutil.copyfile(model, dest)
                os.utime(dest, (FIXED_TIME, FIXED_TIME))
                archive_docs += docs
                per_kind[kind] = per_kind.get(kind, 0) + 1

    counts = {
        "dirs": len(dirs) - 1,
        "files": args.files,
        "archives": args.archives,
        "archive_entries": args.archives * args.entries,
        "plain_docs": plain_docs,
        "archive_docs": archive_docs,
        "per_kind": per_kind,
    }
    print_counts(counts, args.json)


if __name__ == "__main__":
    main()
