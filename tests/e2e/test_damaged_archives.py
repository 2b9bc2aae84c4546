"""Damaged archives through the real binary: every fixture cut at every
length (a dense sample for the larger ones) and with seeded random bit
flips, all walked by one tx run per fixture. The run must end (the time-out
is only the safety net), exit with code 0, and still list every entry whose
header lies wholly before the damage, in its place and with the same
table line (name, method, sizes, date) as in the intact archive. How each
walk ended archive_walk_tool tells: the kind's end for every intact
fixture, damage for a copy cut before the end is in sight; tx names on the
console every archive whose walk ended at damage, and only those.

The fixtures are made at test time by zip, arj, lha, arc, gcab,
mscompress, 7z, tar, gzip, compress, bzip2 and xz, and by the generators
of fixtures/ for ZOO, StuffIt, TPZ, PAK, RAR, ACE, cabinets, KWAJ and the
self-extracting programs. A 7z archive's entries all lie in its directory
at its end, and a compressed file's one entry needs its trailer: damage
anywhere may take them all. build_fixtures is also what fuzz/make_seeds.py seeds the fuzzers
with.
"""
import collections
import io
import json
import os
import random
import shutil
import struct
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

from fixtures import UTC, ace, cab, mscompress, pak, rar, sfx, sit, tpz, windows_sfx, zoo
from txrun import TX as TX_PATH
from txrun import TreeCase, run_tx

WALK_TOOL = os.path.join(os.environ.get("TX_BUILD_DIR") or os.path.join(os.path.dirname(TX_PATH)),
                         "tests", "e2e", "archive_walk_tool")
SAFETY = 600  # seconds for one run over a few thousand damaged copies; not a performance assertion
FLIPS = 300   # damaged copies with random bit flips per fixture
FULL_CUT_LIMIT = 2500  # fixtures up to this size are cut at every length

# name: the 8.3 file name; data: the archive's bytes; bounds: per entry, in
# archive order, the offset where its header has ended (its data begins),
# or None where damage behind an entry may rightly change it (a ZIP written
# to a pipe keeps its sizes in the central directory).
Fixture = collections.namedtuple("Fixture", "name data bounds")

SOURCE_FILES = {
    "README.TXT": b"Read me first.\r\nThen the rest.\r\n",
    "DOCS/NOTES.DOC": b"notes notes notes, and more notes\r\n" * 12,
    "DATA.BIN": bytes(random.Random(7).randrange(256) for _ in range(150)),
}


def have(*tools):
    return all(shutil.which(t) for t in tools)


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, env=UTC, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout


def lsar_bounds(path):
    """Where each file entry's data begins, as lsar (unar) finds it."""
    out = subprocess.run(["lsar", "-j", path], stdout=subprocess.PIPE, check=True, env=UTC).stdout
    entries = json.loads(out)["lsarContents"]
    return [e["XADDataOffset"] for e in entries if not e.get("XADIsDirectory")]


def zip_bounds(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        bounds = []
        for info in sorted(z.infolist(), key=lambda i: i.header_offset):
            at = info.header_offset
            name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
            bounds.append(at + 30 + name_length + extra_length)
        return bounds


def sit_bounds(data, base=0):
    count, = struct.unpack_from(">H", data, base + 4)
    position, bounds = base + sit.ARCHIVE_HEADER_SIZE, []
    for _ in range(count):
        rsrc_packed, data_packed = struct.unpack_from(">II", data, position + 92)
        bounds.append(position + sit.FILE_HEADER_SIZE)
        position += sit.FILE_HEADER_SIZE + rsrc_packed + data_packed
    return bounds


def arc_bounds(data):
    """ARC and PAK: a 29-byte header (25 for method 1) before each entry's data,
    and at least the 26 bytes the walk needs to read a header."""
    position, bounds = 0, []
    while position + 2 <= len(data) and data[position] == 0x1A and data[position + 1] != 0:
        header = 25 if data[position + 1] == 1 else 29
        packed, = struct.unpack_from("<i", data, position + 15)
        bounds.append(position + max(header, 26))
        position += header + packed
    return bounds


def tpz_bounds(data):
    position, bounds = 0, []
    while position + tpz.HEADER_SIZE <= len(data):
        packed, = struct.unpack_from("<i", data, position + 29)
        bounds.append(position + tpz.HEADER_SIZE)
        position += tpz.HEADER_SIZE + packed
    return bounds


def end_in_sight(fixture):
    """The least length of a cut copy whose walk still meets the kind's end:
    its end mark, a cabinet's last file record, the first central-directory header (4 bytes of it) or the
    closing ZOO entry (26 bytes of it), the size and type of RAR 5's end of
    archive header (6 of its 8 bytes, the last of the fixture); for StuffIt
    the last file header up to its packed sizes, which step to the stated
    length that ends the walk. None for TPZ, ACE, MS COMPRESS files and RAR 1.5 to 4.x, whose
    walks end wherever the bytes do (RAR 1.5 and 2.x write no end block)."""
    data, (stem, ext) = fixture.data, fixture.name.split(".")
    kind = {"ZIPSFX": "ZIP", "ARJSFX": "ARJ", "LZHSFX": "LZH", "RAR5SFX": "RAR5", "PELZHSFX": "LZH",
            "CABSFX": "CAB"}.get(stem, ext)
    if kind == "ZIP":
        record = data.rfind(b"PK\x05\x06")
        size, = struct.unpack_from("<I", data, record + 12)
        return record - size + 4
    if kind in ("ARJ", "LZH"):
        assert data.endswith(b"\x60\xEA\x00\x00" if kind == "ARJ" else b"\x00"), fixture.name
        return len(data)
    if kind in ("ARC", "PAK"):
        position = 0
        while data[position + 1] != 0:
            packed, = struct.unpack_from("<i", data, position + 15)
            position += (25 if data[position + 1] == 1 else 29) + packed
        return position + 2
    if kind == "ZOO":
        position, = struct.unpack_from("<I", data, 24)
        while struct.unpack_from("<I", data, position + 6)[0] != 0:
            position, = struct.unpack_from("<I", data, position + 6)
        return position + 26
    if kind == "RAR5" or (kind == "RAR" and data.startswith(rar.MARKER5)):
        return len(data) - 8 + 6
    if kind == "SIT":
        return fixture.bounds[-1] - sit.FILE_HEADER_SIZE + 100
    if kind == "CAB":  # its last file record, read to the count the header gives
        return fixture.bounds[-1]
    if kind == "7Z":
        return len(data)
    if kind == "TAR":
        return tar_end_block(data) + 1
    return None


def header_starts(fixture):
    """For the kinds whose walk ends wherever the bytes do (TPZ, ACE, RAR 1.5
    to 4.x): the offsets where a header begins behind a whole one; a copy
    cut anywhere else leaves a header or an entry's data cut short. None for
    every other fixture."""
    data = fixture.data
    if fixture.name == "TPZ.TPZ":
        position, starts = 0, [0]
        while position + tpz.HEADER_SIZE <= len(data):
            position += tpz.HEADER_SIZE + struct.unpack_from("<i", data, position + 29)[0]
            starts.append(position)
        return starts
    if fixture.name == "ACE.ACE":
        position, starts = 0, []
        while position + 7 <= len(data):
            size, _, flags = struct.unpack_from("<HBH", data, position + 2)
            position += 4 + size + (struct.unpack_from("<I", data, position + 7)[0] if flags & 0x0001 else 0)
            starts.append(position)
        return starts
    if fixture.name == "RAR.RAR" and data.startswith(rar.MARKER):
        position, starts = len(rar.MARKER), [len(rar.MARKER)]
        while position + 7 <= len(data):
            _, flags, size = struct.unpack_from("<BHH", data, position + 2)
            position += size + (struct.unpack_from("<I", data, position + 7)[0] if flags & rar.ADD_SIZE else 0)
            starts.append(position)
        return starts
    return None


def tar_bounds(data):
    """The end of each entry's header (where its data begins), as tarfile reads it."""
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return [m.offset_data for m in archive.getmembers()]


def tar_end_block(data):
    """Where the block of zeros that ends the archive begins."""
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        last = archive.getmembers()[-1]
        return last.offset_data + -(-last.size // 512) * 512


def rar_bounds(data):
    """RAR 1.5 to 4.x: the end of each file header, stepping over every block."""
    position, bounds = len(rar.MARKER), []
    while position + 7 <= len(data) and data[position + 2] != 0x7B:
        kind, flags, size = struct.unpack_from("<BHH", data, position + 2)
        add = struct.unpack_from("<I", data, position + 7)[0] if flags & rar.ADD_SIZE else 0
        if kind == 0x74:
            bounds.append(position + size)
        position += size + add
    return bounds


def rar5_bounds(data):
    """RAR 5: the end of each file header (type 2)."""
    def vint(at):
        value, shift = 0, 0
        while True:
            value |= (data[at] & 0x7F) << shift
            shift += 7
            at += 1
            if not data[at - 1] & 0x80:
                return value, at

    position, bounds = len(rar.MARKER5), []
    while position + 5 <= len(data):
        size, counted = vint(position + 4)
        kind, at = vint(counted)
        flags, at = vint(at)
        if flags & 0x0001:
            _, at = vint(at)
        data_size = vint(at)[0] if flags & 0x0002 else 0
        if kind == 2:
            bounds.append(counted + size)
        if kind == 5:
            break
        position = counted + size + data_size
    return bounds


def ace_bounds(data):
    """ACE: the end of each file header, and at least the 26 bytes the walk reads."""
    position, bounds = 0, []
    while position + 7 <= len(data):
        size, kind, flags = struct.unpack_from("<HBH", data, position + 2)
        add = struct.unpack_from("<I", data, position + 7)[0] if flags & 0x0001 else 0
        if kind == 1:
            bounds.append(position + max(4 + size, 26))
        position += 4 + size + add
    return bounds


def cab_bounds(data, base=0):
    """Where each file record ends, and at least the 26 bytes the walk reads."""
    files_at, = struct.unpack_from("<I", data, base + 16)
    return [max(end, start + 26) for start, end in
            zip([base + files_at] + [base + e for e in cab.records_end(data[base:])], [base + e for e in cab.records_end(data[base:])])]


def archiver_fixtures(work):
    """Archives made by the archivers that are installed, with lsar for the bounds."""
    src = os.path.join(work, "src")
    for rel, content in SOURCE_FILES.items():
        os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
        with open(os.path.join(src, rel), "wb") as f:
            f.write(content)
    files = list(SOURCE_FILES)
    made = []

    def make(name, command, tool="lsar"):
        path = os.path.join(work, name)
        run(command(path), src)
        with open(path, "rb") as f:
            data = f.read()
        bounds = {"zip": zip_bounds, "arc": arc_bounds, "cab": cab_bounds}.get(tool)
        made.append(Fixture(name, data, bounds(data) if bounds else lsar_bounds(path)))

    if have("zip"):
        make("DEFLATE.ZIP", lambda p: ["zip", "-q", "-D", p] + files, "zip")
        make("STORED.ZIP", lambda p: ["zip", "-q", "-0", "-D", p] + files, "zip")
        # Written to a pipe, zip leaves the sizes of the local headers 0 and
        # keeps them in data descriptors and the central directory.
        made.append(Fixture("PIPED.ZIP", run(["zip", "-q", "-fz-", "-", "-D"] + files, src), None))
    if have("7z"):
        sevenz = ["7z", "a", "-bd", "-y"]
        for name, options in (("SOLID.7Z", ["-ms=on"]), ("APART.7Z", ["-ms=off", "-m0=Copy", "-mhc=off"])):
            path = os.path.join(work, name)
            run(sevenz + options + [path] + files, src)
            with open(path, "rb") as f:
                data = f.read()
            made.append(Fixture(name, data, [len(data)] * len(files)))
    if have("tar"):
        for name, form in (("GNU.TAR", "gnu"), ("PAX.TAR", "pax")):
            data = run(["tar", "--format=" + form, "-cf", "-", "--sort=name"] + files, src)
            made.append(Fixture(name, data, tar_bounds(data)))
    for name, command in (("GZIP.GZ", ["gzip", "-c"]), ("OLD.Z", ["compress", "-c"]), ("BZIP2.BZ2", ["bzip2", "-c"]),
                          ("XZ.XZ", ["xz", "-c"])):
        if have(command[0]):
            data = run(command + ["DOCS/NOTES.DOC"], src)
            # Without a stored name the entry takes the file's, which a copy changes.
            made.append(Fixture(name, data, [len(data)] if name == "GZIP.GZ" else None))
    if have("lsar"):
        if have("arj"):
            make("ARJ1.ARJ", lambda p: ["arj", "a", "-m1", p] + files)
            make("ARJ0.ARJ", lambda p: ["arj", "a", "-m0", p] + files)
        if have("lha"):
            for level in "012":
                make(f"LEVEL{level}.LZH", lambda p, level=level: ["lha", "a" + level, p] + files)
        if have("arc"):
            make("ARC.ARC", lambda p: ["arc", "a", p] + files, "arc")
    if have("gcab"):
        make("GCAB.CAB", lambda p: ["gcab", "-c", "-z", p] + files, "cab")
    if have("mscompress"):
        host = os.path.join(src, "README.TXT")
        run(["mscompress", host], src)
        with open(host + "_", "rb") as f:
            data = f.read()
        os.remove(host + "_")
        # Its one entry is named after the file, its packed size the file's
        # less the header: no copy lists it as the intact one does.
        made.append(Fixture("SZDD.TX_", data, None))
    return made


KWAJ = mscompress.kwaj(b"kwaj data\r\n" * 9, b"driver", b"dll")


def generated_fixtures():
    made = [Fixture("ZOO.ZOO", zoo.default(), None), Fixture("PAK.PAK", pak.default(), arc_bounds(pak.default())),
            Fixture("SIT.SIT", sit.default(), sit_bounds(sit.default())),
            Fixture("MACBIN.SIT", sit.default_macbinary(), sit_bounds(sit.default_macbinary(), 128)),
            Fixture("TPZ.TPZ", tpz.default(), tpz_bounds(tpz.default())),
            Fixture("RAR.RAR", rar.default(), rar_bounds(rar.default())),
            Fixture("RAR5.RAR", rar.default5(), rar5_bounds(rar.default5())),
            Fixture("ACE.ACE", ace.default(), ace_bounds(ace.default())),
            Fixture("CAB.CAB", cab.default(), cab_bounds(cab.default())),
            Fixture("KWAJ.DL_", KWAJ, None)]
    # The ZOO bounds from lsar, which reads it.
    if have("lsar"):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "ZOO.ZOO")
            with open(path, "wb") as out:
                out.write(made[0].data)
            made[0] = made[0]._replace(bounds=lsar_bounds(path))
    return made


def sfx_fixtures(archives):
    """Self-extracting programs around the LZH, ARJ, ZIP, RAR, ACE and cabinet fixtures."""
    made = []
    by_name = {f.name: f for f in archives}
    for inner, name, wrap, shift in [("LEVEL1.LZH", "LZHSFX.EXE", sfx.lha_sfx, 1124),
                                     ("ARJ1.ARJ", "ARJSFX.EXE", sfx.arj_sfx, 1126),
                                     ("STORED.ZIP", "ZIPSFX.EXE", sfx.zip_sfx, 1124),
                                     ("RAR.RAR", "RARSFX.EXE", sfx.program, 1124),
                                     ("RAR5.RAR", "RAR5SFX.EXE", sfx.program, 1124),
                                     ("ACE.ACE", "ACESFX.EXE", sfx.program, 1124),
                                     # Windows programs, the archive in the overlay.
                                     ("LEVEL1.LZH", "PELZHSFX.EXE", windows_sfx.pe, len(windows_sfx.pe())),
                                     ("CAB.CAB", "CABSFX.EXE", windows_sfx.pe, len(windows_sfx.pe()))]:
        if inner in by_name:
            f = by_name[inner]
            made.append(Fixture(name, wrap(f.data), [b + shift for b in f.bounds]))
    return made


def stored_zip(members, deflated=()):
    """A ZIP of (name, bytes) members, each stored as it is but those named
    in deflated, and where each member's bytes lie in it."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(1996, 8, 14, 9, 5, 0))
            info.compress_type = zipfile.ZIP_DEFLATED if name in deflated else zipfile.ZIP_STORED
            z.writestr(info, data)
    data = out.getvalue()
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        regions = {}
        for info in z.infolist():
            name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
            start = info.header_offset + 30 + name_length + extra_length
            regions[info.filename] = (start, start + info.compress_size)
    return data, regions


def nested_fixture(archives, name="NESTED.ZIP", deflated=()):
    """NESTED.ZIP holds MID.ZIP between two files, MID.ZIP every archive
    fixture but the programs between two more, all stored (but MID.ZIP where
    deflated names it): with TROVEX_NESTED=enter each is searched, two
    levels deep. Also where the bytes of MID.ZIP and of each inner archive
    of a stored MID.ZIP lie in the outer file."""
    inner = [f for f in archives if not f.name.endswith(".EXE")]
    mid, mid_regions = stored_zip([("FIRST.TXT", b"first\r\n")] + [(f.name, f.data) for f in inner] +
                                  [("LAST.TXT", b"last\r\n")])
    outer, outer_regions = stored_zip([("README.TXT", b"outer\r\n"), ("MID.ZIP", mid), ("AFTER.TXT", b"after\r\n")],
                                      deflated)
    base = outer_regions["MID.ZIP"][0]
    regions = {"MID.ZIP": outer_regions["MID.ZIP"]}
    if "MID.ZIP" not in deflated:
        regions.update({f.name: (base + mid_regions[f.name][0], base + mid_regions[f.name][1]) for f in inner})
    return Fixture(name, outer, zip_bounds(outer)), regions


def nested_fixtures(work, archives):
    """Archives holding archives: NESTED.ZIP (above), PACKED.ZIP (the same
    with MID.ZIP deflated), and an ARJ and an LZH archive holding a stored
    ZIP, made by arj and lha where installed."""
    made = [nested_fixture(archives)[0], nested_fixture(archives, "PACKED.ZIP", ("MID.ZIP",))[0]]
    by_name = {f.name: f for f in archives}
    src = os.path.join(work, "nested")
    os.makedirs(src, exist_ok=True)
    if "STORED.ZIP" in by_name:
        with open(os.path.join(src, "INNER.ZIP"), "wb") as f:
            f.write(by_name["STORED.ZIP"].data)
        with open(os.path.join(src, "AFTER.TXT"), "wb") as f:
            f.write(b"after\r\n")
        for name, command, tool in (("NESTARJ.ARJ", ["arj", "a", "-m0"], "arj"), ("NESTLZH.LZH", ["lha", "az"], "lha")):
            if have(tool, "lsar"):
                path = os.path.join(work, name)
                run(command + [path, "INNER.ZIP", "AFTER.TXT"], src)
                with open(path, "rb") as f:
                    made.append(Fixture(name, f.read(), lsar_bounds(path)))
    return made


def build_fixtures(work):
    archives = archiver_fixtures(work) + generated_fixtures()
    return archives + sfx_fixtures(archives)


def cut_lengths(fixture):
    size = len(fixture.data)
    if size <= FULL_CUT_LIMIT:
        return list(range(size + 1))
    # Every length near the start and around each header, a stride between.
    lengths = set(range(0, 600)) | set(range(600, size + 1, 7)) | {size}
    for bound in fixture.bounds or []:
        lengths |= set(range(max(0, bound - 160), min(size, bound + 4) + 1))
    return sorted(lengths)


def flipped(fixture, rng):
    """A copy with one to three bits flipped, and the first damaged offset."""
    data = bytearray(fixture.data)
    offsets = [rng.randrange(len(data)) for _ in range(rng.randint(1, 3))]
    for at in offsets:
        data[at] ^= 1 << rng.randrange(8)
    return bytes(data), min(offsets)


def archive_blocks(result):
    """The table lines of the entries per archive heading."""
    blocks, current = {}, None
    for line in result.text().split("\r\n"):
        if line.startswith("Archive C:\\"):
            current = blocks.setdefault(line[len("Archive "):], [])
        elif current is not None and line == "":
            current = None
        elif current is not None and not line.startswith(("File name   ", "-----")):
            current.append(line)
    return blocks


NESTED = {"TROVEX_NESTED": "enter"}


class DamagedArchives(TreeCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tx-damaged-")
        cls.fixtures = build_fixtures(cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    env = None  # the settings of every run

    def walk(self, root):
        r = run_tx(["*", "/lC", "/x+", "/s+"], drives={"C": root}, timeout=SAFETY, env=self.env)
        self.assertEqual(r.code, 0, r.text()[-500:])
        return archive_blocks(r)

    def intact_lines(self, fixture):
        root = os.path.join(self.tmp, "intact", fixture.name.split(".")[0])
        os.makedirs(root)
        with open(os.path.join(root, fixture.name), "wb") as f:
            f.write(fixture.data)
        lines = self.walk(root).get("C:\\" + fixture.name, [])
        if fixture.bounds is not None:
            self.assertEqual(len(lines), len(fixture.bounds), fixture.name)
        return lines

    def check_damage(self, fixture, copies):
        """copies: {8.3 name: (bytes, first damaged offset)}; all walked in one run."""
        lines = self.intact_lines(fixture)
        root = os.path.join(self.tmp, "damaged", fixture.name.split(".")[0])
        os.makedirs(root)
        for name, (data, _) in copies.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        blocks = self.walk(root)
        if fixture.bounds is None:
            return
        for name, (_, damaged_at) in copies.items():
            kept = sum(1 for bound in fixture.bounds if bound <= damaged_at)
            listed = blocks.get("C:\\" + name, [])
            self.assertEqual(listed[:kept], lines[:kept],
                             f"{fixture.name} as {name}, damaged from offset {damaged_at}")

    def test_every_fixture_is_made(self):
        kinds = {f.name.split(".")[1] for f in self.fixtures}
        self.assertTrue({"ZOO", "PAK", "SIT", "TPZ", "RAR", "ACE", "CAB", "DL_"} <= kinds)
        for f in self.fixtures:
            with self.subTest(f.name):
                self.assertTrue(self.intact_lines(f), f.name + " lists nothing when intact")
                shutil.rmtree(os.path.join(self.tmp, "intact"))

    def test_cut_at_every_length(self):
        for fixture in self.fixtures:
            with self.subTest(fixture.name):
                ext = fixture.name.split(".")[1]
                copies = {f"C{n:07d}.{ext}": (fixture.data[:n], n) for n in cut_lengths(fixture)}
                self.check_damage(fixture, copies)

    @unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
    def test_memcheck_finds_no_fault_and_no_leak(self):
        """One run under valgrind's memcheck over every fixture, a tenth of
        the cuts and some flipped copies, in the table and the wide form."""
        with open(TX_PATH, "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("tx is built with AddressSanitizer")
        rng = random.Random(5)
        root = os.path.join(self.tmp, "memcheck")
        for fixture in self.fixtures:
            stem, ext = fixture.name.split(".")
            os.makedirs(os.path.join(root, stem))
            copies = {fixture.name: fixture.data}
            copies.update({f"C{n:07d}.{ext}": fixture.data[:n] for n in cut_lengths(fixture)[::10]})
            copies.update({f"F{i:07d}.{ext}": flipped(fixture, rng)[0] for i in range(20)})
            for name, data in copies.items():
                with open(os.path.join(root, stem, name), "wb") as f:
                    f.write(data)
        for form in ([], ["/w", "/f"]):
            proc = subprocess.run(["valgrind", "-q", "--leak-check=full", "--error-exitcode=99",
                                   "--errors-for-leak-kinds=definite,indirect,possible",
                                   TX_PATH, "*", "/lC", "/x+", "/s+"] + form,
                                  env=dict(os.environ, TROVEX_DRIVES="C=" + root, TZ="UTC"),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=SAFETY, start_new_session=True)
            self.assertEqual(proc.returncode, 0, proc.stderr.decode("latin-1")[-3000:])

    @unittest.skipUnless(os.path.exists(WALK_TOOL), "archive_walk_tool is not built")
    def test_walk_tells_the_end_from_damage(self):
        """Every intact fixture ends its walk at its kind's end. A copy cut
        before that end is in sight ends it as damaged (a self-extractor cut
        within its image is no archive); one cut behind it, where the walk
        needs nothing beyond (not the piped ZIP, whose sizes stand in the
        central directory), still meets the end."""
        for fixture in self.fixtures:
            with self.subTest(fixture.name):
                ext = fixture.name.split(".")[1]
                root = os.path.join(self.tmp, "ends", fixture.name.split(".")[0])
                os.makedirs(root)
                lengths = cut_lengths(fixture)
                for n in lengths:
                    with open(os.path.join(root, f"C{n:07d}.{ext}"), "wb") as f:
                        f.write(fixture.data[:n])
                proc = subprocess.run([WALK_TOOL] + [f"C:\\C{n:07d}.{ext}" for n in lengths],
                                      env=dict(os.environ, TROVEX_DRIVES="C=" + root, TZ="UTC"),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      timeout=SAFETY, start_new_session=True, check=True)
                ends = dict(zip(lengths, proc.stdout.decode().split()))
                self.assertEqual(ends[len(fixture.data)], "END")
                # tx names on the console each archive whose walk ended at
                # damage, and no other; never a program, whatever it holds.
                console = run_tx(["*", "/lC", "/x+", "/s+"], drives={"C": root}, timeout=SAFETY).console
                reported = {line[len("Damaged archive C:\\"):] for line in
                            console.decode("latin-1").replace("\r", "\n").split("\n")
                            if line.startswith("Damaged archive ")}
                damaged = set() if ext == "EXE" else {f"C{n:07d}.{ext}" for n, end in ends.items() if end == "DAMAGED"}
                self.assertEqual(reported, damaged)
                starts = header_starts(fixture)
                if starts is not None:
                    # A header or data cut short is damage even where no end
                    # mark is to be met.
                    for n, end in ends.items():
                        if n not in starts and n != len(fixture.data):
                            self.assertEqual(end, "DAMAGED", f"{fixture.name} cut at {n}")
                in_sight = end_in_sight(fixture)
                if in_sight is None:
                    continue
                short = {"DAMAGED", "UNREAD"} if ext == "EXE" else {"DAMAGED"}
                for n, end in ends.items():
                    if n < in_sight:
                        self.assertIn(end, short, f"{fixture.name} cut at {n}")
                    elif fixture.bounds is not None:
                        self.assertEqual(end, "END", f"{fixture.name} cut at {n}")

    def test_random_bit_flips(self):
        rng = random.Random(20261222)
        for fixture in self.fixtures:
            with self.subTest(fixture.name):
                ext = fixture.name.split(".")[1]
                copies = {f"F{i:07d}.{ext}": flipped(fixture, rng) for i in range(FLIPS)}
                self.check_damage(fixture, copies)


class DamagedNestedArchives(DamagedArchives):
    """Archives inside archives searched (TROVEX_NESTED=enter): the outer
    archive cut or flipped as above, its inner ones searched through what is
    left of them; and damage inside an inner archive, which ends its own
    listing only: the outer walk and every other inner archive are listed
    as when intact."""

    env = NESTED

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tx-damaged-nested-")
        archives = archiver_fixtures(cls.work) + generated_fixtures()
        cls.nested, cls.regions = nested_fixture(archives)
        cls.packed, cls.packed_regions = nested_fixture(archives, "PACKED.ZIP", ("MID.ZIP",))
        cls.fixtures = nested_fixtures(cls.work, archives)

    test_every_fixture_is_made = None
    test_walk_tells_the_end_from_damage = None
    test_memcheck_finds_no_fault_and_no_leak = None

    def test_damage_inside_an_inner_archive_ends_its_own_walk_only(self):
        intact = self.check_inner_damage(self.nested, self.regions)
        self.assertEqual(len(intact), 1 + len(self.regions), sorted(intact))  # every inner one entered
        # MID.ZIP deflated: its damage is met while it is unpacked.
        self.check_inner_damage(self.packed, self.packed_regions)

    def check_inner_damage(self, fixture, regions):
        """Copies of the fixture, each with one inner archive cut (the rest
        of its bytes zeros, its place in the outer file kept) or with bits
        flipped in it, all walked in one run: every block but those of the
        damaged archive and of the archives inside it is listed as intact."""
        stem = fixture.name.split(".")[0]
        root = os.path.join(self.tmp, "intact-" + stem)
        os.makedirs(root)
        with open(os.path.join(root, fixture.name), "wb") as f:
            f.write(fixture.data)
        intact = self.walk(root)
        rng = random.Random(20270101)
        root = os.path.join(self.tmp, "inner-" + stem)
        os.makedirs(root)
        damaged = {}
        for i in range(FLIPS):
            name = rng.choice(sorted(regions))
            start, end = regions[name]
            data = bytearray(fixture.data)
            if i % 3 == 0:
                at = rng.randrange(start, end)
                data[at:end] = bytes(end - at)
            else:
                for _ in range(rng.randint(1, 3)):
                    data[rng.randrange(start, end)] ^= 1 << rng.randrange(8)
            copy = f"F{i:07d}.ZIP"
            damaged[copy] = name
            with open(os.path.join(root, copy), "wb") as f:
                f.write(data)
        blocks = self.walk(root)
        for copy, name in damaged.items():
            for heading, lines in intact.items():
                if "\\" + name + "\\" in heading + "\\":
                    continue
                self.assertEqual(blocks.get("C:\\" + copy + heading[len("C:\\" + fixture.name):]), lines,
                                 f"{heading} with {name} damaged in {copy}")
        return intact


if __name__ == "__main__":
    unittest.main()
