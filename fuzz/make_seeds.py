"""Writes the seed corpora of the fuzz targets, one directory per target:

    python3 fuzz/make_seeds.py OUTDIR

The archive targets get the fixtures of the damaged-archive test (archives
made by zip, arj, lha and arc where installed, and the generated ZOO, StuffIt,
TPZ, PAK, RAR, ACE, cabinet, KWAJ and self-extracting ones); the nested target
the archives of archives of that test and a few more (nested_seeds); the
other targets get a few inputs of their own form.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import test_damaged_archives  # noqa: E402

MASKS = [(b"*.DOC", b"README.DOC"), (b"R*D*.T?T", b"READ.TXT"), (b"*#.*", b"FILE1.ZIP"), (b"*", b""),
         (b"**?*.", b"NOEXT."), (b"A*B*C*D*E*F*G*H*I*", b"AXBXCXDXEXFXGXHXIX"), (b"?????????", b"ABCDEFGH")]
COMMAND_LINES = [[b"*.DOC"], [b"/s-", b"/rC:\\UTIL", b"*.TXT", b"R*.*"], [b"-cgmFREE*.ZIP", b"-tC"],
                 [b"/d+1.1.93", b"/d-31.12.94", b"/i+100", b"/i-5000"], [b"/a", b"/f", b"/w", b"/u", b"/n"],
                 [b"/lCDE", b"/m*.ARJ", b"/x+", b"/#", b"/*"], [b"/p", b"/g"], [b"/t0", b"/e", b"/b"]]
HOST_NAMES = [[b"readme.txt", b"README.TXT", b"Long File Name.document", b"a.b.c", b"x" * 40],
              [b"caf\xc3\xa9.txt", b".hidden", b"-dash", b"with space.doc", b"TEN~1.TXT", b"ten.txt.bak"],
              [b"name%d.txt" % i for i in range(12)] + [b"longname%d.txt" % i for i in range(12)]]
KEYS = [b" ", b"\x1b", b"\x13", b"\x03", b"\x1b[A\x1b[B\x1b[C\x1b[D", b"\x1bOP\x1bOQ\x1b[15~\x1b[24~",
        b"\x1b[1;5A", b"\x1b[H\x1b[F\x1b[2~\x1b[3~\x1b[5~\x1b[6~", b"\x1b[Z", b"\xc3\xa9\xe2\x82\xac", b"\x1b[[A"]


def write(directory, name, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def disk_images(work):
    """Small FAT12 and ISO images holding a file, a subdirectory and a ZIP,
    made by mkfs.fat, mtools and genisoimage where they are installed."""
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "SUB"))
    for name, data in (("README.TXT", b"read me\n"), ("SUB/INNER.TXT", b"x" * 1500),
                       ("Long File Name.doc", b"long")):
        with open(os.path.join(tree, name), "wb") as f:
            f.write(data)
    subprocess.run(["zip", "-q", "-j", os.path.join(tree, "A.ZIP"), os.path.join(tree, "README.TXT")], check=False)
    images = {}
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    fat = os.path.join(work, "seed.img")
    if shutil.which("mkfs.fat") and shutil.which("mcopy"):
        subprocess.run(["mkfs.fat", "-C", "-F", "12", "-s", "1", "-r", "32", "-n", "SEED", fat, "64"],
                       check=True, capture_output=True)
        subprocess.run(["mcopy", "-s", "-i", fat] + [os.path.join(tree, n) for n in sorted(os.listdir(tree))] + ["::/"],
                       check=True, env=env, capture_output=True)
        images["fuzz_fat_image"] = fat
    iso = os.path.join(work, "seed.iso")
    if shutil.which("genisoimage"):
        subprocess.run(["genisoimage", "-quiet", "-no-pad", "-iso-level", "2", "-hidden", "README.TXT", "-o", iso, tree],
                       check=True, capture_output=True)
        images["fuzz_iso_image"] = iso
    return {target: open(path, "rb").read() for target, path in images.items()}


def stored_in_every_kind(src, inner):
    """A stored ZIP inside an archive of every other kind (and a 7z of
    LZMA2): made by arc, 7z, tar and gcab where installed, from the layouts
    of the fixtures where Debian has no archiver."""
    from fixtures import ace, pak, rar, sit, tpz, zoo
    with open(os.path.join(src, inner), "rb") as f:
        data = f.read()
    entry = [{"name": inner, "data": data}]
    made = {"RAR": rar.build(entry), "RAR5.RAR": rar.build5(entry), "ACE": ace.build(entry),
            "PAK": pak.build(entry), "ZOO": zoo.build(entry), "TPZ": tpz.build(entry),
            "SIT": sit.build([dict(entry[0], rsrc=b"\1" * 9)])}
    for ext, command in (("ARC", ["arc", "as"]), ("7Z", ["7z", "a", "-mx0"]), ("LZMA2.7Z", ["7z", "a"]),
                         ("LZMA.7Z", ["7z", "a", "-m0=LZMA"]),
                         ("TAR", ["tar", "-b1", "-cf"]), ("CAB", ["gcab", "-c"])):
        out = os.path.join(src, "IN" + ext.replace(".", "") + "." + ext.split(".")[-1])
        if shutil.which(command[0]):
            subprocess.run(command + [out, inner], cwd=src, check=True, capture_output=True)
            with open(out, "rb") as f:
                made[ext] = f.read()
    return [test_damaged_archives.Fixture("SEEDIN" + (ext if "." in ext else "." + ext), data, None)
            for ext, data in made.items()]


def packed_seeds(work):
    """The packed data of each method a library here unpacks, behind the
    stated size and CRC that fuzz_unpack reads first; and, for
    fuzz_nested_scan, a ZIP and LZHs holding an inner ZIP by the methods
    nested_seeds has not, and a ZIP that holds itself."""
    import bz2
    import gzip
    import io
    import lzma
    import struct
    import zipfile
    import zlib
    from fixtures import packed_zips

    inner = packed_zips.archive([packed_zips.deflated("README.TXT", b"read me\r\n" * 40)])
    lead = struct.pack("<II", len(inner), zlib.crc32(inner))
    raw = zlib.compressobj(9, zlib.DEFLATED, -15)
    unpack = {"deflate": raw.compress(inner) + raw.flush(), "gzip": gzip.compress(inner), "bzip2": bz2.compress(inner),
              "xz": lzma.compress(inner, format=lzma.FORMAT_XZ)}
    # nested_seeds has the bzip2, LZMA and -lh5- ones already.
    nested = {"XZ": packed_zips.archive([packed_zips.xz("INNER.ZIP", inner)])}
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_LZMA) as z:
        z.writestr("INNER.ZIP", inner)
    local = out.getvalue()  # the data behind the one local header
    at = 30 + sum(struct.unpack_from("<HH", local, 26))
    unpack["lzma"] = local[at:at + struct.unpack_from("<I", local, 18)[0]]
    if shutil.which("lha"):
        src = os.path.join(work, "lzh")
        os.makedirs(src)
        with open(os.path.join(src, "INNER.ZIP"), "wb") as f:
            f.write(inner)
        for level in "567":
            subprocess.run(["lha", "aqo" + level, f"LH{level}.LZH", "INNER.ZIP"], cwd=src, check=True,
                           capture_output=True)
            with open(os.path.join(src, f"LH{level}.LZH"), "rb") as f:
                data = f.read()
            if level != "5":
                nested[f"LH{level}"] = data
            # A level-2 header counts its own size first; the data follows it.
            header, packed = struct.unpack_from("<H", data, 0)[0], struct.unpack_from("<I", data, 7)[0]
            crc = struct.unpack_from("<H", data, 21)[0] if data[20] == 2 else 0
            unpack[f"lh{level}"] = struct.pack("<II", len(inner), crc) + data[header:header + packed]
    seeds = {"fuzz_unpack": {name: (data if name.startswith("lh") else lead + data) for name, data in unpack.items()},
             "fuzz_nested_scan": {f"PACKED{name}.{'LZH' if name.startswith('LH') else 'ZIP'}": data
                                  for name, data in nested.items()}}
    seeds["fuzz_nested_scan"]["SELF.ZIP"] = packed_zips.quine()
    return seeds


def nested_seeds(work):
    """Small archives whose entries are archives, with every method of the
    outer entry: by zip, arj and lha where installed, a stored and a
    deflated ZIP of ZIP, ARJ and LZH archives, three levels of stored ZIPs,
    an ARJ (method 1) and an LZH (-lh5-) holding a ZIP; by Python's zipfile a
    ZIP holding ZIPs by bzip2 and LZMA; a stored ZIP in an archive of every
    other kind."""
    src = os.path.join(work, "seeds")
    os.makedirs(src)
    with open(os.path.join(src, "README.TXT"), "wb") as f:
        f.write(b"read me\r\n" * 20)

    def make(command, name):
        if shutil.which(command[0]):
            subprocess.run(command, cwd=src, check=True, capture_output=True)
        return os.path.exists(os.path.join(src, name))

    names = []
    if make(["zip", "-q", "-X", "A.ZIP", "README.TXT"], "A.ZIP"):
        make(["arj", "a", "-m1", "A.ARJ", "README.TXT"], "A.ARJ")
        make(["lha", "aq", "A.LZH", "README.TXT"], "A.LZH")
        inner = [n for n in ("A.ZIP", "A.ARJ", "A.LZH") if os.path.exists(os.path.join(src, n))]
        make(["zip", "-q", "-X", "-0", "STORED.ZIP"] + inner, "STORED.ZIP")
        make(["zip", "-q", "-X", "-9", "DEFLATED.ZIP"] + inner, "DEFLATED.ZIP")
        make(["zip", "-q", "-X", "-0", "MID.ZIP", "STORED.ZIP", "DEFLATED.ZIP"], "MID.ZIP")
        make(["zip", "-q", "-X", "-0", "DEEP.ZIP", "MID.ZIP", "README.TXT"], "DEEP.ZIP")
        make(["arj", "a", "-m1", "HOLDS.ARJ", "A.ZIP"], "HOLDS.ARJ")
        make(["lha", "aq", "HOLDS.LZH", "A.ZIP"], "HOLDS.LZH")
        with open(os.path.join(src, "A.ZIP"), "rb") as f:
            zipped = f.read()
        with zipfile.ZipFile(os.path.join(src, "METHODS.ZIP"), "w") as z:
            for method in (zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA, zipfile.ZIP_DEFLATED):
                z.writestr(zipfile.ZipInfo("M%d.ZIP" % method, date_time=(1996, 8, 14, 9, 5, 0)), zipped,
                           compress_type=method)
        names = ["STORED.ZIP", "DEFLATED.ZIP", "DEEP.ZIP", "HOLDS.ARJ", "HOLDS.LZH", "METHODS.ZIP"]
    made = []
    for name in names:
        if os.path.exists(os.path.join(src, name)):
            with open(os.path.join(src, name), "rb") as f:
                made.append(test_damaged_archives.Fixture("SEED" + name, f.read(), None))
    if names:
        made += stored_in_every_kind(src, "A.ZIP")
    return made


def raw_sectors(iso):
    """The ISO's sectors as raw 2352-byte mode 1 frames, as a BIN holds them."""
    sync = b"\x00" + b"\xff" * 10 + b"\x00"
    return b"".join(sync + bytes([0, 2, 0, 1]) + iso[k:k + 2048] + bytes(288) for k in range(0, len(iso), 2048))


def main(out):
    with tempfile.TemporaryDirectory() as work:
        fixtures = test_damaged_archives.build_fixtures(work)
        archives = [f for f in fixtures if not f.name.endswith(".EXE")]
        nested = test_damaged_archives.nested_fixtures(work, archives) + nested_seeds(work)
    for f in nested:
        write(os.path.join(out, "fuzz_nested_scan"), f.name, f.data)
    with tempfile.TemporaryDirectory() as work:
        for target, seeds in packed_seeds(work).items():
            for name, data in seeds.items():
                write(os.path.join(out, target), name, data)
    for f in fixtures:
        ext = f.name.split(".")[1]
        write(os.path.join(out, "fuzz_archive_scan"), f.name, f.data)
        if ext == "EXE":
            write(os.path.join(out, "fuzz_self_extractor"), f.name, f.data)
        write(os.path.join(out, "fuzz_entry_header"), f.name, f.data)
    for i, (mask, name) in enumerate(MASKS):
        write(os.path.join(out, "fuzz_mask"), f"mask{i}", mask + b"\0" + name)
    for i, words in enumerate(COMMAND_LINES):
        write(os.path.join(out, "fuzz_command_line"), f"args{i}", b"\0".join(words))
    for i, names in enumerate(HOST_NAMES):
        write(os.path.join(out, "fuzz_dos_names"), f"names{i}", b"\0".join(names))
    with tempfile.TemporaryDirectory() as work:
        for target, data in disk_images(work).items():
            write(os.path.join(out, target), "image", data)
            if target == "fuzz_iso_image":
                write(os.path.join(out, target), "raw", raw_sectors(data))
            # The image held in a ZIP, deflated (and the small FAT one stored
            # too), as the nested walk enters it: its ZIP one level below.
            name = "DISK.IMA" if target == "fuzz_fat_image" else "DISK.ISO"
            kinds = ("stored", "deflated") if target == "fuzz_fat_image" else ("deflated",)
            for kind in kinds:
                held, _ = test_damaged_archives.stored_zip([(name, data)], (name,) if kind == "deflated" else ())
                write(os.path.join(out, "fuzz_nested_scan"), f"HELD{kind.upper()}{name[-3:]}.ZIP", held)
    for i, keys in enumerate(KEYS):
        write(os.path.join(out, "fuzz_keyboard"), f"keys{i}", keys)


if __name__ == "__main__":
    main(sys.argv[1])
