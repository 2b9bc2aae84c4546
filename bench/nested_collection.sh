#!/usr/bin/env bash
# A realistic nested collection, made by the real tools, searched with
# TROVEX_NESTED=enter: how many inner containers tx enters and why the rest
# are not (its "Not entered" lines grouped by reason). A count, not a test:
# nothing here asserts.
#
#   bench/nested_collection.sh [DIR...]   the collection, then each DIR as a drive too
#
# The collection, as BBS uploads, CDs and floppy sets hold them:
#   BBS\UPLOADS  DISK1.ZIP (INSTALL.EXE and PROG.ZIP, deflated by zip) and
#                DISK2.ZIP (the same, zip -0); GAMES.ZIP and GAMES0.ZIP (zip,
#                zip -0) holding an LZH (lha), an ARJ (arj), an ARC (arc)
#                and a ZIP; TOOLS.LZH (lha, -lh5- or -lh0- as lha picks) and
#                TOOLS0.LZH (lha z, stored) holding a ZIP; UTILS.ARJ (arj
#                -m0) and UTILS1.ARJ (arj -m1) holding a ZIP; OLD.ARC (arc,
#                which crunches a ZIP of text) and OLD2.ARC (arc, which
#                stores a ZIP it cannot shrink) holding a ZIP; SECRET.ZIP
#                (zip -e) holding a ZIP; MODERN.ZIP holding a 7Z (7z) and a
#                TAR (tar); DEEP.ZIP, ZIPs stored ten deep
#   CD\SHARE.ISO an ISO 9660 image (genisoimage) whose ZIPs hold LHA
#                self-extractors (an MZ stub before an lha archive, as
#                tests/e2e/fixtures/sfx.py builds them) and LZH and ARJ archives
#   FLOPPY       DISKS.ZIP holding a 1.44 MB floppy image (mformat, mcopy)
#                of ZIPs deflated and one stored (zip -0)
#   WINWORLD     APP.7Z (7z) holding APP.IMZ, a ZIP holding a floppy image
#                holding ZIPs; COPY.7Z (7z -mx0) holding the IMZ and a ZIP
#   MIRROR       SRC.TAR (tar) holding ZIPs, SRC.TGZ (tar z) the same
#   ODD          SELF.ZIP, a ZIP that holds itself; BOMB.ZIP, ten ZIPs
#                deflated one inside the other around 1 GiB of zeros
#                deflated, and ZEROS.ZIP, the zeros one level down (both
#                by tests/e2e/fixtures/packed_zips.py's layout)
# Info-ZIP's zip cannot implode (it writes store and deflate only), so no
# imploded entry is here.
#
# tx runs as `tx '*.*' /lC /f` (programs searched for an archive behind them,
# as by default) with TROVEX_IMAGES=enter, once with TROVEX_NESTED=enter and
# once without; the archives read that the second run does not read are the
# inner ones entered. Needs zip, unzip, lha (jlha-utils), arj, arc, 7z
# (p7zip-full), tar, genisoimage, mtools; builds tx (Release) in $BUILD.
set -euo pipefail
BENCH=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$BENCH/.." && pwd)
WORK=${WORK:-/tmp/txbench-nested-collection}
BUILD=${BUILD:-$REPO/build-bench}
for tool in zip lha arj arc 7z tar genisoimage mformat mcopy python3; do
  command -v "$tool" >/dev/null || { echo "nested_collection.sh: $tool is needed" >&2; exit 2; }
done
source "$BENCH/common.sh"
if [[ -z ${TX:-} ]]; then
  build_tx "$REPO" "$BUILD"
  TX=$BUILD/tx
fi
FIXTURES=$REPO/tests/e2e/fixtures
SFX=$FIXTURES/sfx.py

rm -rf "$WORK" && mkdir -p "$WORK/src" "$WORK/C"
C=$WORK/C
cd "$WORK/src"
export TZ=UTC
# Text and program-like bytes, the same every run.
python3 - <<'PY'
import random
rng = random.Random(25)
words = "the shareware program disk utility release notes readme order form registration version".split()
def text(n):
    return " ".join(rng.choice(words) for _ in range(n)).encode() + b"\r\n"
for name, data in (("README.TXT", text(300)), ("FILE_ID.DIZ", text(20)), ("ORDER.DOC", text(500)),
                   ("HELP.DOC", text(900)), ("NOTES.TXT", text(200))):
    open(name, "wb").write(data)
for name, size in (("PROG.EXE", 30000), ("GAME.EXE", 50000), ("UTIL.COM", 6000), ("DATA.DAT", 20000)):
    open(name, "wb").write(b"MZ" + bytes(rng.getrandbits(8) for _ in range(size)))
PY
touch -d '1995-09-28 12:00' ./*
quiet() { "$@" >/dev/null 2>&1; }
zipq() { quiet zip -q -X "$@"; }

# The inner archives, each of a few files.
zipq PROG.ZIP PROG.EXE README.TXT HELP.DOC
zipq GAME4.ZIP GAME.EXE README.TXT
zipq UTIL.ZIP UTIL.COM NOTES.TXT
zipq -0 TEXT0.ZIP README.TXT HELP.DOC ORDER.DOC  # text stored: arc crunches it
quiet lha aq GAME1.LZH GAME.EXE README.TXT
quiet arj a -y GAME2.ARJ GAME.EXE README.TXT
quiet arc a GAME3.ARC GAME.EXE README.TXT
quiet 7z a -bd -y APP.7Z PROG.EXE HELP.DOC
quiet tar --format=gnu -cf SRC.TAR README.TXT NOTES.TXT
cp README.TXT INSTALL.TXT && python3 "$SFX" INSTALL.EXE /dev/null none  # a plain installer program
python3 - <<'PY'
open("INSTALL.EXE", "wb").write(open("INSTALL.EXE", "rb").read()[:1124])
PY
touch -d '1995-09-28 12:00' ./*

mkdir -p "$C/BBS/UPLOADS" "$C/BBS/PRIVATE" "$C/CD" "$C/FLOPPY" "$C/WINWORLD" "$C/MIRROR" "$C/ODD"
U=$C/BBS/UPLOADS
zipq "$U/DISK1.ZIP" INSTALL.EXE PROG.ZIP FILE_ID.DIZ
zipq -0 "$U/DISK2.ZIP" INSTALL.EXE PROG.ZIP FILE_ID.DIZ
zipq "$U/GAMES.ZIP" GAME1.LZH GAME2.ARJ GAME3.ARC GAME4.ZIP
zipq -0 "$U/GAMES0.ZIP" GAME1.LZH GAME2.ARJ GAME3.ARC GAME4.ZIP
quiet lha aq "$U/TOOLS.LZH" UTIL.ZIP README.TXT
quiet lha azq "$U/TOOLS0.LZH" UTIL.ZIP README.TXT
quiet arj a -y -m0 "$U/UTILS.ARJ" UTIL.ZIP FILE_ID.DIZ
quiet arj a -y -m1 "$U/UTILS1.ARJ" UTIL.ZIP FILE_ID.DIZ
quiet arc a "$U/OLD.ARC" TEXT0.ZIP README.TXT
quiet arc a "$U/OLD2.ARC" PROG.ZIP README.TXT
zipq -e -P bbs "$C/BBS/PRIVATE/SECRET.ZIP" PROG.ZIP
zipq -0 "$U/MODERN.ZIP" APP.7Z SRC.TAR
cp README.TXT LEVEL.TXT
zipq -0 L10.ZIP LEVEL.TXT
for level in 9 8 7 6 5 4 3 2 1; do zipq -0 "L$level.ZIP" "L$((level + 1)).ZIP"; done
cp L1.ZIP "$U/DEEP.ZIP"

# The CD: ZIPs of LHA self-extractors and of LZH and ARJ archives.
mkdir -p cd/UTIL cd/GAMES
for n in 1 2 3; do
  quiet lha aq "SFX$n.LZH" UTIL.COM NOTES.TXT
  python3 "$SFX" "LHAUTIL$n.EXE" "SFX$n.LZH" vemka
  touch -d '1995-09-28 12:00' "LHAUTIL$n.EXE"
  zipq "cd/UTIL/UTIL$n.ZIP" "LHAUTIL$n.EXE" FILE_ID.DIZ
done
zipq cd/GAMES/LZHGAMES.ZIP GAME1.LZH FILE_ID.DIZ
zipq cd/GAMES/ARJGAMES.ZIP GAME2.ARJ FILE_ID.DIZ
zipq -0 cd/GAMES/STORED.ZIP GAME1.LZH GAME2.ARJ
quiet genisoimage -quiet -o "$C/CD/SHARE.ISO" cd

# Floppy images holding ZIPs, inside a ZIP.
floppy() {  # floppy IMAGE FILES...: a 1.44 MB FAT12 image holding FILES
  local image=$1; shift
  quiet mformat -C -f 1440 -i "$image" ::
  MTOOLS_SKIP_CHECK=1 quiet mcopy -m -i "$image" "$@" ::/
}
floppy DISK1.IMA PROG.ZIP UTIL.ZIP README.TXT
zipq "$C/FLOPPY/DISKS.ZIP" DISK1.IMA
zipq -0 "$C/FLOPPY/DISKS0.ZIP" DISK1.IMA
# WinWorld's way: a 7z holding an IMZ (a ZIP of the image) holding ZIPs.
floppy APP.IMA PROG.ZIP GAME4.ZIP
zipq APP.IMZ APP.IMA
quiet 7z a -bd -y "$C/WINWORLD/APP.7Z" APP.IMZ
quiet 7z a -bd -y -mx0 "$C/WINWORLD/COPY.7Z" APP.IMZ PROG.ZIP
quiet tar --format=gnu -cf "$C/MIRROR/SRC.TAR" PROG.ZIP UTIL.ZIP README.TXT
quiet tar --format=gnu -czf "$C/MIRROR/SRC.TGZ" PROG.ZIP UTIL.ZIP README.TXT
# The quine and the bomb: 1 GiB of zeros deflated as ZEROS.ZIP (no ZIP: only
# unpacking it tells), in nine ZIPs more, each deflated in the next.
python3 - "$FIXTURES" "$C/ODD" <<'PY'
import sys, zlib
sys.path.insert(0, sys.argv[1])
import packed_zips as z
open(sys.argv[2] + "/SELF.ZIP", "wb").write(z.quine())
packer, crc, packed, chunk = zlib.compressobj(9, zlib.DEFLATED, -15), 0, [], bytes(1 << 20)
for _ in range(1024):
    packed.append(packer.compress(chunk))
    crc = zlib.crc32(chunk, crc)
packed.append(packer.flush())
level = z.archive([z.member("ZEROS.ZIP", 8, b"".join(packed), 1 << 30, crc)])
open(sys.argv[2] + "/ZEROS.ZIP", "wb").write(level)
for n in range(1, 10):
    level = z.archive([z.deflated(f"Z{n}.ZIP", level)])
open(sys.argv[2] + "/BOMB.ZIP", "wb").write(level)
PY
find "$C" -exec touch -d '1995-09-28 12:00' {} +

count() {  # count DRIVE LABEL N: the figures of one drive, as Markdown; its files WORK/out-N.*
  local drive=$1 label=$2
  local out=$WORK/out-$3
  TROVEX_IMAGES=enter TROVEX_DRIVES=C=$drive "$TX" '*.*' /lC /f >"$out.unset" 2>"$out.unset.err" || true
  TROVEX_IMAGES=enter TROVEX_NESTED=enter TROVEX_DRIVES=C=$drive "$TX" '*.*' /lC /f >"$out.nested" \
    2>"$out.nested.err" || true
  python3 - "$out" "$label" <<'PY'
import collections, re, sys
out, label = sys.argv[1], sys.argv[2]
def read(path):
    return open(path, encoding="latin-1").read().replace("\r", "")
def archives(text):  # the archives read, from the summary of /f
    found = re.findall(r"(\d+) archives\s*$", text, re.M)
    return int(found[-1]) if found else 0
def headings(text):
    return set(re.findall(r"^Archive (.*)$", text, re.M))
unset, nested = read(out + ".unset"), read(out + ".nested")
console = read(out + ".nested.err")
entered = archives(nested) - archives(unset)
new = headings(nested) - headings(unset)
by_kind = collections.Counter(path.rsplit(".", 1)[-1] if "." in path.rsplit("\\", 1)[-1] else "(none)" for path in new)
reasons = collections.Counter(m.group(2) for m in re.finditer(r"^Not entered (.*) \((.*)\)$", console, re.M))
# The damage lines the nested run adds are those of inner containers.
damaged = sorted(set(l for l in console.splitlines() if l.startswith("Damaged archive"))
                 - set(read(out + ".unset.err").splitlines()))
print(f"### {label}\n")
print(f"- archives read: {archives(unset)} without TROVEX_NESTED, {archives(nested)} with it: "
      f"**{entered} inner containers entered** (a program among them when it is read for an archive behind it)")
print(f"- entered and listed under a heading of their own: **{len(new)}**, by kind: "
      + (", ".join(f"{k} {n}" for k, n in sorted(by_kind.items())) or "none"))
with open(out + ".entered.txt", "w") as f:  # the chains, for a closer look
    f.write("".join(path + "\n" for path in sorted(new)))
# Images walked as directories: the paths through one that only the nested
# run shows (an image on the drive is walked in both).
def images(text):
    return set(m.group(1).upper() for m in re.finditer(r"(C:\\\S*?\.(?:IMA|IMG|ISO|VFD))\\", text, re.I))
inner_images = sorted(images(nested) - images(unset))
print(f"- images inside archives walked as directories: **{len(inner_images)}**"
      + "".join(f"\n  - `{path}`" for path in inner_images))
print(f"- \"Not entered\" lines: **{sum(reasons.values())}**")
if reasons:
    print("\n| reason | inner containers | for instance |\n|---|---:|---|")
    for reason, n in reasons.most_common():
        example = next(m.group(1) for m in re.finditer(r"^Not entered (.*) \((.*)\)$", console, re.M)
                       if m.group(2) == reason)
        print(f"| {reason} | {n} | `{example}` |")
if damaged:
    print(f"\n- damage lines of inner containers: {len(damaged)}")
    for l in damaged:
        print(f"  - `{l}`")
others = [l for l in console.splitlines() if l and not l.startswith(("Not entered", "Damaged archive", "Trovex"))]
if others:
    print("\n- other console lines: " + "; ".join(f"`{l}`" for l in sorted(set(others))[:8]))
print()
PY
}
{
  echo "## Inner containers entered (tx at $(git -C "$REPO" rev-parse --short HEAD))"
  echo
  count "$C" "The nested collection ($(find "$C" -type f | wc -l) files)" 0
  n=0
  for dir in "$@"; do count "$dir" "$dir" $((++n)); done
} | tee "$WORK/counts.md"
