"""Disk images as drives, through the real tx: a FAT floppy image and a FAT
hard-disk image (mkfs.fat, mcopy, mattrib), a CD-ROM image (genisoimage),
raw sectors and a cue sheet, each searched with the archives inside it, and
images met on a host drive with TROVEX_IMAGES=enter.

The tree on every image is also searched as a host directory: with the
same names, times and sizes, every layout must come out byte for byte the
same, so the layouts tested for host drives hold for images too.
"""
import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest

from fixtures import sfx
from txrun import TX, TreeCase, crlf, make_tree, run_tx, set_time

FAIL_READS = os.path.join(os.environ.get("TX_BUILD_DIR", ""), "tests", "faults", "libtx_fail_reads.so")
TOOLS = ("mkfs.fat", "mcopy", "mattrib", "genisoimage", "zip", "arj", "lha")
UTC = dict(os.environ, TZ="UTC", MTOOLS_SKIP_CHECK="1")
WHEN = "1994-03-07 10:20:30"


def have_tools():
    return all(shutil.which(t) for t in TOOLS)


def run(*args, cwd=None):
    subprocess.run(list(args), cwd=cwd, env=UTC, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_source(base):
    """The tree every image holds: plain files, a subdirectory, a ZIP, an ARJ,
    an ARJ volume set and an LZH made by the real archivers, and a program
    with the LZH appended, all at one time."""
    make_tree(base, {"README.TXT": b"Read me.\r\n", "DOCS/LETTER.DOC": 1500, "DOCS/NOTES.TXT": 26,
                     "GAMES/INSTALL.DOC": 37})
    work = os.path.join(base, "..", "archived")
    make_tree(work, {"MANUAL.DOC": 700, "SRC/MAIN.C": 300,
                     "BIG.DOC": random.Random(3).randbytes(70000)})
    for rel in ("MANUAL.DOC", "SRC/MAIN.C", "BIG.DOC"):
        set_time(os.path.join(work, rel), WHEN)
    run("zip", "-q", "-X", os.path.join(base, "DOCS", "PACK.ZIP"), "MANUAL.DOC", "SRC/MAIN.C", cwd=work)
    run("arj", "a", "-y", os.path.join(base, "GAMES", "GAME.ARJ"), "MANUAL.DOC", cwd=work)
    run("arj", "a", "-v30k", "-y", os.path.join(base, "GAMES", "SET.ARJ"), "BIG.DOC", "MANUAL.DOC", cwd=work)
    run("lha", "a", os.path.join(base, "TOOLS.LZH"), "MANUAL.DOC", "SRC/MAIN.C", cwd=work)
    with open(os.path.join(base, "TOOLS.LZH"), "rb") as f, open(os.path.join(base, "TOOLSSFX.EXE"), "wb") as out:
        out.write(sfx.lha_sfx(f.read()))
    for dirpath, _, files in os.walk(base):
        for f in files:
            set_time(os.path.join(dirpath, f), WHEN)


def fat_image(path, source, kib, *format_args, offset=None):
    """A FAT image of the tree; at offset (in sectors) behind a master boot
    record whose first entry is a Linux partition and second the FAT one."""
    target = path
    if offset is None:
        run("mkfs.fat", "-C", *format_args, path, str(kib))
    else:
        with open(path, "wb") as f:
            f.truncate((offset + kib * 2) * 512)
            f.seek(446)
            f.write(struct.pack("<4xB3xII", 0x83, offset + kib * 2 - 8, 8))
            f.write(struct.pack("<4xB3xII", 0x06, offset, kib * 2))
            f.seek(510)
            f.write(b"\x55\xaa")
        run("mkfs.fat", f"--offset={offset}", *format_args, path, str(kib))
        target = f"{path}@@{offset * 512}"
    names = sorted(os.listdir(source))
    run("mcopy", "-s", "-m", "-i", target, *[os.path.join(source, n) for n in names], "::/")
    return target


def raw_copy(iso, binary):
    """The ISO's sectors as raw 2352-byte mode 1 frames."""
    with open(iso, "rb") as src, open(binary, "wb") as out:
        while True:
            sector = src.read(2048)
            if len(sector) < 2048:
                break
            out.write(b"\x00" + b"\xff" * 10 + b"\x00" + bytes([0, 2, 0, 1]) + sector + bytes(288))


@unittest.skipUnless(have_tools(), "needs " + ", ".join(TOOLS))
class Images(TreeCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tx-images-")
        cls.tree = os.path.join(cls.work, "tree")
        make_source(cls.tree)
        w = lambda name: os.path.join(cls.work, name)  # noqa: E731
        fat_image(w("FLOPPY.IMA"), cls.tree, 1440, "-F", "12")
        fat_image(w("HARD.IMG"), cls.tree, 20480, "-F", "16", "-s", "4", offset=2048)
        run("genisoimage", "-quiet", "-o", w("CD.ISO"), cls.tree)
        raw_copy(w("CD.ISO"), w("CD.BIN"))
        with open(w("CD.CUE"), "w") as f:
            f.write('FILE "CD.BIN" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def image(self, name):
        return os.path.join(self.work, name)

    def tx(self, source, *args, env=None):
        return run_tx(list(args) + ["/lD"], drives={"D": source}, env=env)

    def test_every_layout_as_on_a_host_directory(self):
        # (/u takes the unit of the first drive, which differs: see the test of /t.)
        layouts = [("*.*",), ("*.DOC", "/b-"), ("*.*", "/n"), ("*.DOC", "*.C", "/f"),
                   ("/a", "*.C"), ("*.*", "/w"), ("M*.*", "/s-", "/rD:\\DOCS")]
        for args in layouts:
            host = self.tx(self.tree, *args)
            self.assertEqual(host.code, 0)
            self.assertTrue(host.out)
            for name in ("FLOPPY.IMA", "HARD.IMG", "CD.ISO", "CD.BIN", "CD.CUE"):
                with self.subTest(image=name, args=args):
                    r = self.tx(self.image(name), *args)
                    self.assertEqual(r.code, 0, r.console[-300:])
                    self.assertEqual(r.out, host.out)

    def test_names_and_archive_entries_found_inside(self):
        r = self.tx(self.image("CD.ISO"), "*.C", "*.DOC", "/n")
        self.assertEqual(r.out, crlf(
            "D:\\TOOLS.LZH", "MANUAL.DOC", "SRC\\MAIN.C", "",
            "D:\\TOOLSSFX.EXE", "MANUAL.DOC", "SRC\\MAIN.C", "",
            "D:\\DOCS\\PACK.ZIP", "MANUAL.DOC", "SRC\\MAIN.C", "",
            "D:\\DOCS\\LETTER.DOC",
            "D:\\GAMES\\GAME.ARJ", "MANUAL.DOC", "",
            "D:\\GAMES\\SET.A01", "BIG.DOC", "",
            "D:\\GAMES\\SET.A02", "BIG.DOC", "MANUAL.DOC", "",
            "D:\\GAMES\\SET.ARJ", "BIG.DOC", "",
            "D:\\GAMES\\INSTALL.DOC",
            "  13 files founds           "))

    def test_true_size_uses_the_cluster_of_the_image(self):
        # LETTER.DOC holds 1500 bytes: one unit of 2048 on the CD and on the
        # hard disk made with 4 sectors per cluster, three of 512 on the floppy.
        for name, unit, alloc in (("CD.ISO", 2048, 2048), ("HARD.IMG", 2048, 2048), ("FLOPPY.IMA", 512, 1536)):
            with self.subTest(image=name):
                r = self.tx(self.image(name), "LETTER.DOC", "/f", "/tD")
                self.assertIn(crlf("1 file" + " " * 8 + "1500".rjust(7) + f"  ({alloc})"), r.out)

    def test_hidden_and_system_files_and_directories_found(self):
        img = os.path.join(self.tmp, "ATTR.IMA")
        source = make_tree(self.path("src"), {"SHOWN.TXT": 5, "HIDDEN.TXT": 6, "SYSTEM.TXT": 7, "PRIVATE/IN.TXT": 8})
        for dirpath, _, files in os.walk(source):
            for f in files:
                set_time(os.path.join(dirpath, f), WHEN)
        fat_image(img, source, 360, "-F", "12")
        run("mattrib", "-i", img, "+h", "::/HIDDEN.TXT")
        run("mattrib", "-i", img, "+s", "+r", "::/SYSTEM.TXT")
        run("mattrib", "-i", img, "+h", "::/PRIVATE")
        r = self.tx(img, "*.TXT", "/n")
        self.assertEqual(r.code, 0)
        self.assertEqual(r.out, crlf("D:\\HIDDEN.TXT", "D:\\SHOWN.TXT", "D:\\SYSTEM.TXT", "D:\\PRIVATE\\IN.TXT"))
        # A hidden directory can be where the walk begins.
        r = self.tx(img, "*.TXT", "/n", "/s-", "/rD:\\PRIVATE")
        self.assertEqual(r.out, crlf("D:\\PRIVATE\\IN.TXT"))

    def test_images_on_a_host_drive_entered_on_request(self):
        host = self.path("bbs")
        make_tree(host, {"CDS/NOTIMG.ISO": b"just text\r\n", "README.DOC": 3})
        shutil.copy(self.image("CD.ISO"), os.path.join(host, "CDS", "SIMTEL.ISO"))
        shutil.copy(self.image("FLOPPY.IMA"), os.path.join(host, "CDS", "DISK1.IMA"))
        # An image inside an image is a file there.
        nested = os.path.join(self.tmp, "nested")
        make_tree(nested, {"A.TXT": 1})
        shutil.copy(self.image("CD.ISO"), os.path.join(nested, "INNER.ISO"))
        run("genisoimage", "-quiet", "-o", os.path.join(host, "OUTER.ISO"), nested)

        off = run_tx(["*.ISO", "*.IMA", "INSTALL.DOC", "/n", "/lC"], drives={"C": host})
        self.assertEqual(off.out, crlf("C:\\OUTER.ISO", "C:\\CDS\\DISK1.IMA", "C:\\CDS\\NOTIMG.ISO", "C:\\CDS\\SIMTEL.ISO"))
        on = run_tx(["*.ISO", "*.IMA", "INSTALL.DOC", "A.TXT", "/n", "/lC"], drives={"C": host},
                    env={"TROVEX_IMAGES": "enter"})
        self.assertEqual(on.code, 0)
        self.assertEqual(on.out, crlf(
            "C:\\CDS\\NOTIMG.ISO",
            "C:\\CDS\\DISK1.IMA\\GAMES\\INSTALL.DOC",
            "C:\\CDS\\SIMTEL.ISO\\GAMES\\INSTALL.DOC",
            "C:\\OUTER.ISO\\A.TXT", "C:\\OUTER.ISO\\INNER.ISO"))
        # More images than stay open at once: each is opened again as needed.
        for k in range(12):
            shutil.copy(self.image("FLOPPY.IMA"), os.path.join(host, "CDS", f"IMG{k:02}.IMG"))
        r = run_tx(["INSTALL.DOC", "/n", "/lC", "/rC:\\CDS"], drives={"C": host}, env={"TROVEX_IMAGES": "enter"})
        self.assertEqual(r.out, crlf("C:\\CDS\\DISK1.IMA\\GAMES\\INSTALL.DOC",
                                     *[f"C:\\CDS\\IMG{k:02}.IMG\\GAMES\\INSTALL.DOC" for k in range(12)],
                                     "C:\\CDS\\SIMTEL.ISO\\GAMES\\INSTALL.DOC"))
        # Shown as a directory of the same name; /r can start inside it.
        r = run_tx(["*.ARJ", "/n", "/rC:\\CDS\\SIMTEL.ISO\\GAMES"], drives={"C": host}, env={"TROVEX_IMAGES": "enter"})
        self.assertEqual(r.out, crlf("C:\\CDS\\SIMTEL.ISO\\GAMES\\GAME.ARJ", "C:\\CDS\\SIMTEL.ISO\\GAMES\\SET.ARJ"))

    @unittest.skipUnless(os.path.exists(FAIL_READS), "needs the fault library of tests/faults")
    def test_failed_reads_of_the_image_are_reported_and_passed_over(self):
        # The n-th read of the image file and every one after it fail (EIO),
        # for each n up to a run without failures: the failure is reported
        # on the console as for a host directory, the walk goes on, and the
        # run ends with 161, or with the refusal when the image cannot even
        # be recognised. A CD-ROM image of plain sectors too, though the
        # library that recognises it reads it on its own; it is read in
        # chunks of 16 sectors, each holding several directories, so its
        # failed directory is another.
        # A run that ends with 0 and reports nothing lists all that a run
        # without faults lists: no failure ends a directory or file quietly.
        for name, directory in (("FLOPPY.IMA", "D:\\DOCS"), ("CD.ISO", "D:\\GAMES")):
            image = self.image(name)
            whole = run_tx(["*.*", "/n", "/lD"], drives={"D": image})
            self.assertEqual(whole.code, 0, name)
            named = set()
            for after in range(0, 200):
                r = run_tx(["*.*", "/n", "/lD"], drives={"D": image},
                           env={"LD_PRELOAD": FAIL_READS, "TX_FAIL_CALL": "read", "TX_FAIL_NAME": name,
                                "TX_FAIL_AFTER": str(after),
                                # A sanitized tx lets the library come before its runtime.
                                "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"})
                console = r.console.decode("latin-1").replace("\r", "\n").splitlines()
                failures = [line for line in console if line.startswith("Error 161 reading D:\\")]
                if r.code == 1:
                    self.assertTrue(any("holds no disk image" in line for line in console), (name, after))
                    continue
                self.assertIn(r.code, (0, 161), (name, after, console[-3:]))
                if r.code == 0 and not failures:
                    self.assertEqual(r.out, whole.out, (name, after))
                    break
                named.update(line.split(" ")[3] for line in failures)
            else:
                self.fail(f"{name}: every run had a failed read")
            self.assertIn(directory, named, name)
            self.assertTrue(any(n.endswith(".ZIP") for n in named), name)  # an archive inside

    def test_data_beyond_the_end_of_a_cut_image_is_a_failed_read(self):
        # The image cut in the middle of the ZIP's data: the ZIP is still
        # listed at its recorded size, and reading it is a failure reported
        # as a failed read of the image file is, not a silently short file.
        with open(os.path.join(self.tree, "DOCS", "PACK.ZIP"), "rb") as f:
            packed = f.read()
        for name in ("FLOPPY.IMA", "HARD.IMG", "CD.ISO"):
            with self.subTest(name):
                with open(self.image(name), "rb") as f:
                    data = f.read()
                at = data.find(packed)
                self.assertGreater(at, 0)
                cut = self.path("CUT" + os.path.splitext(name)[1])
                with open(cut, "wb") as f:
                    f.write(data[:at + len(packed) // 2])
                r = self.tx(cut, "*.*", "/n")
                console = r.console.decode("latin-1").replace("\r", "\n").splitlines()
                self.assertEqual(r.code, 161, console[-3:])
                self.assertIn("Error 161 reading D:\\DOCS\\PACK.ZIP (Input/output error)", console)
                self.assertFalse([line for line in console if line.startswith("Damaged archive")])
                self.assertIn("D:\\DOCS\\PACK.ZIP", r.lines())

    def test_a_file_without_an_image_is_refused(self):
        text = make_tree(self.path("t"), {"NOTES.IMG": b"not an image\r\n"})
        bad = os.path.join(text, "NOTES.IMG")
        r = run_tx(["*.*", "/lC"], drives={"C": text, "D": bad})
        self.assertEqual(r.code, 1)
        self.assertEqual(r.out, b"")
        self.assertEqual([line for line in r.console.decode("latin-1").splitlines() if "TROVEX_DRIVES" in line],
                         [f'tx: TROVEX_DRIVES: "D={bad}" is a file that holds no disk image'])

    def test_a_cue_sheet_met_on_a_drive_names_only_a_bin_beside_it(self):
        # A sheet that names a BIN elsewhere (by its whole path or by climbing)
        # would list a disc outside the drive: it is no image there. One that
        # names its own BIN is entered; one given as a drive reaches as before.
        outside = self.path("outside")
        os.makedirs(outside)
        shutil.copy(self.image("CD.BIN"), os.path.join(outside, "SECRET.BIN"))
        host = make_tree(self.path("c"), {
            "ABS.ISO": f'FILE "{outside}/SECRET.BIN" BINARY\n  TRACK 01 MODE1/2352\n'.encode(),
            "UP.ISO": b'FILE "../outside/SECRET.BIN" BINARY\n  TRACK 01 MODE1/2352\n',
            "OWN.ISO": b'FILE "OWN.BIN" BINARY\n  TRACK 01 MODE1/2352\n'})
        shutil.copy(self.image("CD.BIN"), os.path.join(host, "OWN.BIN"))
        r = run_tx(["INSTALL.DOC", "*.ISO", "/n", "/lC"], drives={"C": host}, env={"TROVEX_IMAGES": "enter"})
        self.assertEqual(r.code, 0)
        self.assertEqual(r.out, crlf("C:\\ABS.ISO", "C:\\UP.ISO", "C:\\OWN.ISO\\GAMES\\INSTALL.DOC"))
        given = run_tx(["INSTALL.DOC", "/n", "/lD"], drives={"D": os.path.join(host, "UP.ISO")})
        self.assertEqual((given.code, given.out), (0, crlf("D:\\GAMES\\INSTALL.DOC")))

    @unittest.skipUnless(os.path.exists(FAIL_READS), "needs the fault library of tests/faults")
    def test_an_image_that_cannot_be_opened_or_read_is_a_failed_read(self):
        # Never a plain file or "no image" without a word: the failure's line
        # and its exit code, on a host drive (TROVEX_IMAGES=enter) and as a drive.
        host = make_tree(self.path("c"), {"README.DOC": 1})
        shutil.copy(self.image("CD.ISO"), os.path.join(host, "SIMTEL.ISO"))
        cases = [
            # (call, errno, the drive, what fails, DOS number)
            ("open", 5, "C", "C:\\SIMTEL.ISO", 161),
            ("open", 24, "C", "C:\\SIMTEL.ISO", 4),  # e.g. ulimit -n with many images
            ("fstat", 12, "C", "C:\\SIMTEL.ISO", 8),
            ("read", 5, "C", "C:\\SIMTEL.ISO", 161),
            ("open", 5, "D", "D:\\", 161),
            ("read", 5, "D", "D:\\", 161),
        ]
        for call, errno, drive, where, number in cases:
            drives = {"C": host} if drive == "C" else {"D": os.path.join(host, "SIMTEL.ISO")}
            r = run_tx(["INSTALL.DOC", "/n", "/l" + drive], drives=drives,
                       env={"TROVEX_IMAGES": "enter", "LD_PRELOAD": FAIL_READS, "TX_FAIL_CALL": call,
                            "TX_FAIL_NAME": "SIMTEL.ISO", "TX_FAIL_ERRNO": str(errno),
                            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"})
            label = (call, errno, drive)
            console = r.console.decode("latin-1").replace("\r", "\n").splitlines()
            self.assertEqual(r.code, number, (label, console))
            self.assertEqual([line for line in console if line.startswith("Error ")][:1],
                             [f"Error {number} reading {where} ({os.strerror(errno)})"], label)
            self.assertNotIn(b"holds no disk image", r.console, label)

    def test_images_met_with_few_file_handles_left_are_entered_or_said(self):
        # Under ulimit -n the CD-ROM library's own open of an image fails
        # where ours went through: that is a failed read with its line and
        # exit code, never a plain file without a word.
        with open(TX, "rb") as f:
            if b"__asan_init" in f.read():
                # Its checks open descriptors of their own (a pipe to test
                # memory), which the limit leaves them without.
                self.skipTest("the sanitizer runtime needs descriptors of its own")
        names = [f"IMG{k}.ISO" for k in range(1, 8)]
        host = make_tree(self.path("c"), {"README.DOC": 1})
        for name in names:
            shutil.copy(self.image("CD.ISO"), os.path.join(host, name))
        said_any = False
        for limit in range(10, 22):
            r = run_tx(["-c", f'ulimit -n {limit} && exec "$0" "$@"', TX, "INSTALL.DOC", "/n", "/lC"], tx="/bin/sh",
                       drives={"C": host}, env={"TROVEX_IMAGES": "enter"})
            console = r.console.decode("latin-1").replace("\r", "\n").splitlines()
            entered = {name for name in names if f"C:\\{name}\\GAMES\\INSTALL.DOC".encode() in r.out}
            errors = [line for line in console if line.startswith("Error ")]
            said = {name for name in names if any(f" reading C:\\{name} (" in line for line in errors)}
            self.assertEqual(entered | said, set(names), (limit, console))
            # The second try, after the directories' handles were given back,
            # goes by path, never through a handle already closed.
            self.assertEqual([line for line in errors if not line.endswith("(Too many open files)")], [], limit)
            self.assertEqual(r.code, int(errors[0].split()[1]) if errors else 0, (limit, console))
            said_any = said_any or bool(said)
        self.assertTrue(said_any, "no limit left the images short of handles")


PARTITION_TOOLS = ("sfdisk", "mkfs.fat", "mcopy")


@unittest.skipUnless(all(shutil.which(t) for t in PARTITION_TOOLS), "needs " + ", ".join(PARTITION_TOOLS))
class Partitions(TreeCase):
    """A hard-disk image partitioned by sfdisk: a primary FAT partition, an
    extended one with two logical drives, and a second primary FAT partition
    listed in the table before the logical ones. DOS lettered them C, D, E,
    F: the first primary, the logical ones in their chain's order, the
    other primary."""
    # (first sector, partition-table line) in the table's order; the logical
    # ones last, as sfdisk takes them.
    LAYOUT = [(2048, "type=6"), (10240, "size=24576, type=5"), (34816, "type=e"), (12288, "type=6"),
              (22528, "type=1")]
    LETTERED = [2048, 12288, 22528, 34816]

    def setUp(self):
        super().setUp()
        self.disk = self.path("DISK.IMG")
        with open(self.disk, "wb") as f:
            f.truncate(24 * 1024 * 1024)
        script = "label: dos\nunit: sectors\n" + "".join(
            f"start={start}, {line}\n" if "size" in line else f"start={start}, size=8192, {line}\n"
            for start, line in self.LAYOUT)
        subprocess.run(["sfdisk", "-q", self.disk], input=script.encode(), check=True, env=UTC,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for start in self.LETTERED:
            run("mkfs.fat", f"--offset={start}", self.disk, "4096")
            name = self.path(f"AT{start}.TXT")
            with open(name, "wb") as f:
                f.write(b"partition\r\n")
            run("mcopy", "-i", f"{self.disk}@@{start * 512}", name, "::/")

    def test_every_partition_in_the_order_dos_lettered_them(self):
        drives = {letter: f"{self.disk}#{n}" for n, letter in enumerate("CDEF", 1)}
        r = run_tx(["AT*.TXT", "/n", "/lCDEF"], drives=drives)
        self.assertEqual(r.code, 0, r.console[-300:])
        self.assertEqual(r.lines(), [f"{letter}:\\AT{start}.TXT" for letter, start in zip("CDEF", self.LETTERED)])
        # The image alone is its first partition, as before.
        plain = run_tx(["AT*.TXT", "/n", "/lC"], drives={"C": self.disk})
        self.assertEqual(plain.out, run_tx(["AT*.TXT", "/n", "/lC"], drives={"C": self.disk + "#1"}).out)

    def test_a_partition_the_image_does_not_hold_is_refused_at_start(self):
        for number in (5, 0):
            r = run_tx(["*.*", "/lC"], drives={"C": f"{self.disk}#{number}"})
            self.assertEqual((r.code, r.out), (1, b""), number)
            self.assertIn(f'tx: TROVEX_DRIVES: "C={self.disk}#{number}" names partition {number}, '
                          "but the image holds FAT partitions 1 to 4".encode(), r.console)
        # A file named with a '#' of its own is that file.
        odd = self.path("ODD.IMG#2")
        shutil.copy(self.disk, odd)
        r = run_tx(["AT*.TXT", "/n", "/lC"], drives={"C": odd})
        self.assertEqual((r.code, r.lines()), (0, ["C:\\AT2048.TXT"]))


if __name__ == "__main__":
    unittest.main()
