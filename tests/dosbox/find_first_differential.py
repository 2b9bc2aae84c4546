#!/usr/bin/env python3
"""Find first / find next of our host layer, checked against DOS itself.

Builds a seeded random tree of valid 8.3 names (files and directories, in
random host case), a list of random DOS patterns of '?', '*', letters and
dots, and runs every pattern with several attribute sets twice: once through
PROBE.COM, a DOS program that calls int 21h AH=4Eh/4Fh under DOSBox, and once
through dos_find_tool, which calls our FindFirst / FindNext on the same tree.
The names found per directory, attribute set and pattern must be the same
sets (order is not compared: ours is sorted by DOS name, DOSBox lists in its
cache order); for the names both find, attribute, size and time must agree.

The same probe then runs on disk images made by the real tools and mounted
with DOSBox's imgmount, against our layer reading the same image file as a
drive: a FAT12 floppy image and a FAT16 hard-disk image (mkfs.fat, mcopy,
mattrib; hidden, system and read-only files among them) and an ISO 9660
image (genisoimage; hidden files among them). Where those tools are
missing, the image comparisons are skipped with their reason.

Exit codes: 0 all agree, 1 a disagreement (listed), 77 skipped: DOSBox or
the probe is not available or DOSBox cannot start here (the reason is
printed).
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77

# Characters DOS allows in a short name besides letters and digits.
DOS_SPECIALS = "`!#$%&'()-@^_{}~"
# A small alphabet makes patterns with letters match often; the rest of what
# DOS allows turns up now and then.
COMMON = "AAABBBCCCDE0123"
RARE = "FGHKMXYZ456789" + DOS_SPECIALS

ATTRIBUTE_SETS = (0x37, 0x10, 0x00)
IMAGE_ATTRIBUTE_SETS = (0x00, 0x10, 0x16, 0x37)
IMAGE_TOOLS = ("mkfs.fat", "mcopy", "mattrib", "genisoimage")
PROBE_INPUT_LIMIT = 0xC000  # the probe's buffer for PATTERNS.TXT

FIXED_PATTERNS = [
    "*.*", "*", "*.", "?", "??", "????????", "????????.???", "?.?", "*.?",
    "*.??", "A*", "A*.*", "*A.*", "A?", "A?.*", "AB*C.*", "A*B", "*.A*",
    "*.*A", "????????X.???", "ABCDEFGHIJ.*", "A.BCDE", "*.ABCD", "A.B.C",
    "*.*.*", "A..B", ".*", ".A", "**", "?*", "*?", "???.*", "AAAAAAAA.AAA",
]


def short_name(rng):
    def part(lo, hi):
        n = rng.randint(lo, hi)
        return "".join(rng.choice(COMMON) if rng.random() < 0.85 else rng.choice(RARE)
                       for _ in range(n))
    base = part(1, 8)
    ext = part(0, 3) if rng.random() < 0.8 else ""
    return base + ("." + ext if ext else "")


def host_case(rng, name):
    """The same DOS name in a random host case (all upper, all lower or mixed)."""
    mode = rng.random()
    if mode < 0.4:
        return name
    if mode < 0.7:
        return name.lower()
    return "".join(c.lower() if rng.random() < 0.5 else c for c in name)


def random_pattern(rng):
    def field(lo, hi):
        out = []
        for _ in range(rng.randint(lo, hi)):
            r = rng.random()
            letter = rng.choice(COMMON)
            # DOS takes a pattern in any case; now and then one comes in lower.
            out.append("?" if r < 0.3 else "*" if r < 0.45 else
                       letter.lower() if r > 0.95 else letter)
        return "".join(out)
    dots = rng.choices((0, 1, 2), weights=(25, 70, 5))[0]
    pattern = field(1, 9)
    for _ in range(dots):
        pattern += "." + field(0, 4)
    return pattern


def random_time(rng):
    # Inside the DOS range, so no clamping is involved.
    return rng.randint(315964800 + 86400 * 2, 2114380800)


def make_directory(rng, path, files, dirs, taken_dirs, case=True, largest=200000):
    """Fills path with the given number of files and directories (in random
    host case unless case is off); returns the host names of the directories
    made."""
    names = set()
    made = []
    while len(names) < files + dirs:
        name = short_name(rng)
        if name in names:
            continue
        names.add(name)
        host = os.path.join(path, host_case(rng, name) if case else name)
        if len(names) <= dirs:
            os.mkdir(host)
            made.append(host)
        else:
            with open(host, "wb") as f:
                f.truncate(rng.randint(0, largest))
            t = random_time(rng)
            os.utime(host, (t, t))
    taken_dirs.extend(made)
    return made


def make_tree(rng, root):
    """A root of 300 names and, in its first directory, 130 more; returns the
    DOS name of that directory and the count of names."""
    dirs = []
    top = make_directory(rng, root, files=230, dirs=70, taken_dirs=dirs)
    sub = top[0]
    make_directory(rng, sub, files=110, dirs=20, taken_dirs=dirs)
    names = 230 + 70 + 110 + 20
    # Directory times last: making their entries moved them.
    for d in reversed(dirs):
        t = random_time(rng)
        os.utime(d, (t, t))
    return os.path.basename(sub).upper(), names


def make_commands(rng, subdir, count, attribute_sets=ATTRIBUTE_SETS):
    """The patterns and PATTERNS.TXT: every pattern with every attribute set
    in the root and in the subdirectory, and a few of them behind a path
    (relative, absolute, with the drive letter) into the other directory."""
    patterns = list(FIXED_PATTERNS)
    seen = set(patterns)
    while len(patterns) < count:
        p = random_pattern(rng)
        if p not in seen:
            seen.add(p)
            patterns.append(p)
    with_path = rng.sample([p for p in patterns if p.count(".") <= 1], 12)
    prefixes = {"\\": (subdir + "\\", "C:\\" + subdir + "\\", "C:"),
                "\\" + subdir: ("..\\", "\\", "C:\\", "C:")}
    lines = []
    for directory in ("\\", "\\" + subdir):
        lines.append("C " + directory)
        for pattern in patterns + [prefix + p for prefix in prefixes[directory] for p in with_path]:
            for attributes in attribute_sets:
                lines.append("F %02X %s" % (attributes, pattern))
    return patterns, "".join(line + "\r\n" for line in lines)


def file_name_part(pattern):
    """The pattern without its drive and directory: "C:\\SUB\\*.?" -> "*.?"."""
    path = pattern[2:] if pattern.startswith("C:") else pattern
    return path.rpartition("\\")[2]


def listed_directory(current, pattern):
    """The directory a pattern lists, "\\" or "\\SUB", from the current one."""
    path = pattern[2:] if pattern.startswith("C:") else pattern
    if "\\" not in path:
        return current
    directory = "\\" if path.startswith("\\") else current
    for part in path.split("\\")[:-1]:
        if part == "..":
            directory = "\\"
        elif part:
            directory = "\\" + part
    return directory


def dosbox_config(mount, work):
    return "\n".join([
        "[sdl]", "fullscreen=false", "output=surface",
        "[dosbox]", "memsize=4",
        "[cpu]", "core=normal", "cycles=max",
        "[mixer]", "nosound=true",
        "[speaker]", "pcspeaker=false", "tandy=off", "disney=false",
        "[sblaster]", "sbtype=none",
        "[gus]", "gus=false",
        "[midi]", "mpu401=none",
        "[autoexec]",
        mount,
        'mount d "%s"' % work,
        "c:",
        "d:\\probe.com",
        "exit",
        "",
    ])


def parse_results(text):
    """{(directory, attributes, pattern): {name: (attr, size, time)}}, the
    change-directory statuses and whether the END line came, from OUT.TXT or
    our tool's output. Entry lines are told apart by position (after an F
    line, up to its status), as a name such as C or F may start one."""
    results, cd_status = {}, {}
    directory, find_key, complete = None, None, False
    for line in text.split("\r\n"):
        if not line:
            continue
        if find_key is not None:
            if line.startswith("= "):
                find_key = None
            else:
                name, attr, size, stamp = line.rsplit(" ", 3)
                results[find_key][name] = (int(attr, 16), int(size, 16), int(stamp, 16))
        elif line == "END":
            complete = True
        elif line.startswith("C "):
            directory = line[2:]
        elif line.startswith("F "):
            find_key = (directory, int(line[2:4], 16), line[5:])
            results[find_key] = {}
        elif line.startswith("= "):
            cd_status[directory] = line[2:]
    return results, cd_status, complete


def pattern_fields(pattern):
    """The 11 characters DOS matches a pattern of at most one dot as: name and
    extension cut to 8 and 3, '*' filling its field with '?', blank padded."""
    def field(text, width):
        star = text.find("*")
        if star >= 0:
            text = text[:star] + "?" * (width - star)
        return text[:width].ljust(width)
    base, _, ext = pattern.partition(".")
    return field(base, 8) + field(ext, 3)


def fields_match(fields, base, ext):
    name = base.ljust(8) + ext.ljust(3)
    return all(p == "?" or p == c for p, c in zip(fields, name))


# DOS keeps "." and ".." as names of one and two dots with a blank extension
# (so does our layer); DOSBox splits them at their last dot, as if they were
# an empty name with an empty extension and a name "." with an empty one.
DOS_SPLIT = {".": (".", ""), "..": ("..", "")}
DOSBOX_SPLIT = {".": ("", ""), "..": (".", "")}


def leave_out_known_differences(dosbox, ours):
    """Takes out what differs for a reason we chose or a fault of DOSBox's
    own; returns how many names were left out, by reason."""
    left_out = {"root dot entries": 0, "dot entries split by DOSBox": 0}
    for key, names in dosbox.items():
        directory, _, pattern = key
        directory = listed_directory(directory, pattern)
        if directory == "\\":
            # DOSBox lists "." and ".." in a drive's root as well; DOS does
            # not, and neither do we.
            for dots in (".", ".."):
                if names.pop(dots, None) is not None:
                    left_out["root dot entries"] += 1
            continue
        name = file_name_part(pattern)
        if name.count(".") > 1:
            continue  # DOS refuses such patterns: nothing to leave out
        fields = pattern_fields(name)
        for dots in (".", ".."):
            if fields_match(fields, *DOS_SPLIT[dots]) != fields_match(fields, *DOSBOX_SPLIT[dots]):
                # Only here does DOSBox's split give another answer than DOS.
                names.pop(dots, None)
                ours.get(key, {}).pop(dots, None)
                left_out["dot entries split by DOSBox"] += 1
    # Dot-files are hidden by us and listed by DOSBox; the tree holds none
    # (every host name is a valid 8.3 name), so that class never shows here.
    return left_out


def entry_differences(key, ours, theirs, iso=False):
    out = []
    for name in sorted(set(ours) & set(theirs)):
        o_attr, o_size, o_time = ours[name]
        d_attr, d_size, d_time = theirs[name]
        if iso and not o_attr & 0x10:
            # DOSBox 0.74 reports a file of a CD-ROM as 0x20; DOS's CD-ROM
            # extensions showed every file read-only (0x01), as we do.
            d_attr = (d_attr & ~0x20) | 0x01
        if o_attr != d_attr:
            out.append("%s %s: attribute ours %02X, DOS %02X" % (describe(key), name, o_attr, d_attr))
        # DOSBox hands a directory's host size through (4096 and the like);
        # DOS reports 0 for a directory, as we do.
        if not o_attr & 0x10 and o_size != d_size:
            out.append("%s %s: size ours %d, DOS %d" % (describe(key), name, o_size, d_size))
        if o_time != d_time:
            out.append("%s %s: time ours %08X, DOS %08X" % (describe(key), name, o_time, d_time))
    return out


def some(names, shown=12):
    text = " ".join(names[:shown])
    return text + (" ... (%d in all)" % len(names) if len(names) > shown else "")


def describe(key):
    directory, attributes, pattern = key
    return "C:%s attr %02X pattern %r" % (directory, attributes, pattern)


def run_dosbox(dosbox, probe, mount, commands, timeout):
    """OUT.TXT's text, or None with the reason to skip (DOSBox cannot start
    here) or the reason to fail (it started, but the probe did not do its
    work)."""
    work = tempfile.mkdtemp(prefix="txdosbox-work-")
    home = tempfile.mkdtemp(prefix="txdosbox-home-")
    try:
        shutil.copy(probe, os.path.join(work, "PROBE.COM"))
        with open(os.path.join(work, "PATTERNS.TXT"), "w", newline="") as f:
            f.write(commands)
        config = os.path.join(home, "dosbox.conf")
        with open(config, "w") as f:
            f.write(dosbox_config(mount, work))
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        try:
            proc = subprocess.run([dosbox, "-conf", config, "-exit"], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=timeout)
            log = proc.stdout.decode("latin-1", "replace")
        except subprocess.TimeoutExpired as e:
            log = (e.stdout or b"").decode("latin-1", "replace")
            proc = None
        out = os.path.join(work, "OUT.TXT")
        if os.path.exists(out):
            with open(out, "rb") as f:
                return f.read().decode("latin-1"), None, None
        tail = "\n".join(log.strip().splitlines()[-8:])
        tail = ":\n" + tail if tail else ""
        if proc is None:
            return None, None, "DOSBox did not finish within %d s and the probe wrote nothing%s" % (timeout, tail)
        if proc.returncode != 0:
            return None, "DOSBox exited with %d before the probe ran%s" % (proc.returncode, tail), None
        # DOSBox reports a failed start (no video or audio device) with exit
        # code 0 and this line; any other stop of its own is the probe's fault.
        if any(line.startswith("Exit to error") and "SDL" in line for line in log.splitlines()):
            return None, "DOSBox could not set up SDL%s" % tail, None
        # DOSBox came up and went down cleanly: the probe itself failed.
        return None, None, "DOSBox ran, but the probe wrote no OUT.TXT%s" % tail
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)


def without_final_dots(results):
    """DOSBox 0.74 names a file of a FAT image that has no extension with a
    final dot ("README."); DOS gives the name alone, as we do."""
    for key, names in results.items():
        results[key] = {(n if n in (".", "..") else n.rstrip(".")): v for n, v in names.items()}


def compare(args, label, mount, drive, commands, iso=False, fat=False):
    """Runs the commands through DOSBox with drive C mounted by the mount
    line and through our tool with drive C on the given source; prints what
    was compared and every disagreement. 0, 1, or SKIP when DOSBox cannot
    start here."""
    started = time.monotonic()
    dos_text, skip, failure = run_dosbox(args.dosbox, args.probe, mount, commands, args.timeout)
    if skip:
        print("SKIPPED: DOSBox cannot start here: " + skip)
        return SKIP
    if failure:
        print(label + ": " + failure)
        return 1
    dosbox_seconds = time.monotonic() - started

    handle, commands_file = tempfile.mkstemp(prefix="txdosbox-patterns-")
    with os.fdopen(handle, "w", newline="") as f:
        f.write(commands)
    env = dict(os.environ, TROVEX_DRIVES="C=" + drive)
    proc = subprocess.run([args.tool, commands_file], cwd="/", env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    os.unlink(commands_file)
    if proc.returncode != 0:
        print("%s: dos_find_tool failed with %d:\n%s" % (label, proc.returncode, proc.stderr.decode("latin-1")))
        return 1
    our_text = proc.stdout.decode("latin-1")
    if args.keep:
        keep = os.path.join(tempfile.gettempdir(), "txdosbox-" + label.replace(" ", "-"))
        for name, text in (("dosbox", dos_text), ("ours", our_text)):
            with open(keep + "-" + name + ".txt", "w", newline="") as f:
                f.write(text)
        print("kept: %s-{dosbox,ours}.txt" % keep)

    dosbox, dos_cd, dos_complete = parse_results(dos_text)
    ours, our_cd, our_complete = parse_results(our_text)
    if not dos_complete:
        print(label + ": the probe's OUT.TXT is cut off (no END line)")
        return 1
    if not our_complete:
        print(label + ": dos_find_tool's output is cut off (no END line)")
        return 1
    if fat:
        without_final_dots(dosbox)
    left_out = leave_out_known_differences(dosbox, ours)

    faults = []
    for directory in dos_cd:
        if dos_cd[directory] != our_cd.get(directory):
            faults.append("change into C:%s: ours %s, DOS %s" %
                          (directory, our_cd.get(directory), dos_cd[directory]))
    for key in sorted(set(dosbox) | set(ours), key=str):
        d = dosbox.get(key, {})
        o = ours.get(key, {})
        only_dos = sorted(set(d) - set(o))
        only_ours = sorted(set(o) - set(d))
        if only_dos:
            faults.append("%s: only DOS finds %s" % (describe(key), some(only_dos)))
        if only_ours:
            faults.append("%s: only we find %s" % (describe(key), some(only_ours)))
        faults.extend(entry_differences(key, o, d, iso))

    found = sum(len(v) for v in dosbox.values())
    print("%s: %d enumerations, %d entries found by DOS (DOSBox run %.1f s)" %
          (label, len(dosbox), found, dosbox_seconds))
    print("  left out: " + ", ".join("%d %s" % (n, why) for why, n in left_out.items()))
    if faults:
        print("  %d disagreements:" % len(faults))
        for line in faults[:200]:
            print("    " + line)
        if len(faults) > 200:
            print("    ... and %d more" % (len(faults) - 200))
        return 1
    print("  all agree")
    return 0


def run_tool(*command, env=None):
    subprocess.run(list(command), env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_image_tree(rng, root):
    """A smaller tree for the images, every name in capitals (so mcopy
    stores short names only), small files; returns the DOS name of the
    subdirectory searched and the count of names."""
    dirs = []
    top = make_directory(rng, root, files=90, dirs=30, taken_dirs=dirs, case=False, largest=3000)
    sub = top[0]
    make_directory(rng, sub, files=50, dirs=10, taken_dirs=dirs, case=False, largest=3000)
    for d in reversed(dirs):
        t = random_time(rng)
        os.utime(d, (t, t))
    return os.path.basename(sub), 90 + 30 + 50 + 10


def mark_attributes(rng, image, tree, subdir):
    """Hidden, system and read-only bits on a fifth of the files, and hidden
    on a few directories of the root. The subdirectory searched stays plain:
    DOSBox 0.74 cannot search inside a hidden directory of a FAT image."""
    marks = {}
    for directory in ("", subdir):
        for name in sorted(os.listdir(os.path.join(tree, directory))):
            path = os.path.join(directory, name)
            is_dir = os.path.isdir(os.path.join(tree, path))
            if is_dir and (directory or name == subdir or rng.random() > 0.2):
                continue
            if not is_dir and rng.random() > 0.2:
                continue
            bits = ("+h",) if is_dir else tuple(b for b in ("+h", "+s", "+r") if rng.random() < 0.5) or ("+h",)
            marks.setdefault(bits, []).append("::/" + path.replace(os.sep, "/"))
    for bits, paths in marks.items():
        run_tool("mattrib", "-i", image, *bits, *paths, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))


def image_comparisons(args, rng):
    """The probe against our layer on a floppy, a hard-disk and an ISO image."""
    missing = [t for t in IMAGE_TOOLS if not shutil.which(t)]
    if missing:
        print("SKIPPED the images: needs " + ", ".join(missing))
        return 0
    work = tempfile.mkdtemp(prefix="txdosbox-images-")
    try:
        tree = os.path.join(work, "tree")
        os.mkdir(tree)
        subdir, names = make_image_tree(rng, tree)
        _, commands = make_commands(rng, subdir, args.patterns // 2, IMAGE_ATTRIBUTE_SETS)
        if len(commands) >= PROBE_INPUT_LIMIT:
            print("PATTERNS.TXT for the images has %d bytes, the probe takes fewer than %d" %
                  (len(commands), PROBE_INPUT_LIMIT))
            return 1
        print("images: %d names in 2 directories, %d commands" % (names, commands.count("\r\n")))
        mtools = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        sources = [os.path.join(tree, n) for n in sorted(os.listdir(tree))]

        floppy = os.path.join(work, "FLOPPY.IMA")
        run_tool("mkfs.fat", "-C", "-F", "12", floppy, "1440")
        run_tool("mcopy", "-s", "-m", "-i", floppy, *sources, "::/", env=mtools)
        mark_attributes(rng, floppy, tree, subdir)

        # A hard disk of 20 cylinders, 16 heads, 63 sectors: its one FAT16
        # partition from sector 63 on, as DOS's FDISK laid them out.
        hard = os.path.join(work, "HARD.IMG")
        sectors = 20 * 16 * 63
        with open(hard, "wb") as f:
            f.truncate(sectors * 512)
            f.seek(446)
            f.write(struct.pack("<B3sB3sII", 0x80, b"\x01\x01\x00", 0x06, b"\xff\xff\xff", 63, sectors - 63))
            f.seek(510)
            f.write(b"\x55\xaa")
        run_tool("mkfs.fat", "--offset=63", "-F", "16", "-s", "1", hard, str((sectors - 63) // 2))
        run_tool("mcopy", "-s", "-m", "-i", hard + "@@32256", *sources, "::/", env=mtools)
        mark_attributes(rng, hard + "@@32256", tree, subdir)

        # Level 1: names of 8.3 already, as DOSBox cuts longer ones where we
        # give aliases. A few files hidden.
        iso = os.path.join(work, "CD.ISO")
        hidden = [n for n in sorted(os.listdir(tree)) if os.path.isfile(os.path.join(tree, n))][::7]
        run_tool("genisoimage", "-quiet", *[a for n in hidden for a in ("-hidden", n)], "-o", iso, tree)

        results = []
        for label, mount, image, is_iso in (
                ("FAT floppy image", 'imgmount c "%s" -t floppy' % floppy, floppy, False),
                ("FAT hard-disk image", 'imgmount c "%s" -t hdd -size 512,63,16,20' % hard, hard, False),
                ("ISO image", 'imgmount c "%s" -t iso' % iso, iso, True)):
            results.append(compare(args, label, mount, image, commands, iso=is_iso, fat=not is_iso))
        if 1 in results:
            return 1
        return SKIP if SKIP in results else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True, help="PROBE.COM")
    ap.add_argument("--tool", required=True, help="dos_find_tool")
    ap.add_argument("--dosbox", default=os.environ.get("DOSBOX") or shutil.which("dosbox"))
    ap.add_argument("--seed", type=int, default=int(os.environ.get("DOSBOX_DIFF_SEED", "1994")))
    ap.add_argument("--patterns", type=int, default=260)
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--keep", action="store_true", help="keep the trees and both outputs")
    args = ap.parse_args()
    args.tool = os.path.abspath(args.tool)

    if not args.dosbox:
        print("SKIPPED: dosbox is not installed (Debian package dosbox)")
        return SKIP
    if not os.path.exists(args.probe):
        print("SKIPPED: PROBE.COM was not built (needs GNU as and ld for x86)")
        return SKIP

    rng = random.Random(args.seed)
    tree = tempfile.mkdtemp(prefix="txdosbox-tree-")
    try:
        subdir, names = make_tree(rng, tree)
        patterns, commands = make_commands(rng, subdir, args.patterns)
        if len(commands) >= PROBE_INPUT_LIMIT:
            print("PATTERNS.TXT has %d bytes, the probe takes fewer than %d" %
                  (len(commands), PROBE_INPUT_LIMIT))
            return 1
        # Both sides turn host times into local time: the same zone for both.
        os.environ["TZ"] = os.environ.get("TX_TEST_TZ", "Europe/Berlin"
                                          if os.path.exists("/usr/share/zoneinfo/Europe/Berlin")
                                          else "UTC")
        print("seed %d: %d names in 2 directories, %d patterns x %d attribute sets" %
              (args.seed, names, len(patterns), len(ATTRIBUTE_SETS)))
        host = compare(args, "host directory", 'mount c "%s"' % tree, tree, commands)
    finally:
        if not args.keep:
            shutil.rmtree(tree, ignore_errors=True)
    if host == SKIP:
        return SKIP
    images = image_comparisons(args, rng)
    return 1 if 1 in (host, images) else 0


if __name__ == "__main__":
    sys.exit(main())
