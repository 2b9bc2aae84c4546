"""Archives stored inside archives of every kind (TROVEX_NESTED=enter): an
outer archive of each kind, made by its archiver where Debian has one and
from its published layout where not, holding stored ZIPs; a ZIP holding a
stored archive of each kind; the inner containers that are not entered and
the line that says why."""
import os
import shutil
import unittest

from fixtures import TABLE_HEADER, ArchiveCase, block, needs, run, table_line
from fixtures import ace, cab, mscompress, pak, rar, sfx, sit, tpz, zoo
from txrun import set_time

STAMP = "2024-05-06 07:08:10"
NESTED = {"TROVEX_NESTED": "enter"}
# Lies across the first of a cabinet's 32 KiB data blocks, so that a ZIP
# behind it is read from the second block.
BIG = bytes(range(256)) * 160


def by_tool(args):
    """An outer archive made by an archiver run in the folder of its files."""
    def build(case, name, files):
        src = case.path("src-" + name)
        os.makedirs(src)
        for entry, data in files:
            with open(os.path.join(src, entry), "wb") as f:
                f.write(data)
            set_time(os.path.join(src, entry), STAMP)
        run([a.replace("OUT", os.path.join(case.root, name)) for a in args] + [e for e, _ in files], cwd=src)
    return build


def by_layout(make):
    def build(case, name, files):
        case.put(name, make(files))
    return build


# One row per kind: the archive's name and how it is made with the files given
# stored. StuffIt's forks: the ZIP is the data fork, behind a resource fork.
STORED_KINDS = [
    ("OUTER.ARC", by_tool(["arc", "as", "OUT"])),
    ("OUTER.7Z", by_tool(["7z", "a", "-mx0", "OUT"])),
    ("OUTER.TAR", by_tool(["tar", "cf", "OUT"])),
    ("OUTER.CAB", by_tool(["gcab", "-c", "OUT"])),
    ("OUTER.ZIP", by_tool(["zip", "-q", "-0", "OUT"])),
    ("OUTER.RAR", by_layout(lambda files: rar.build([{"name": n, "data": d} for n, d in files]))),
    ("OUTER5.RAR", by_layout(lambda files: rar.build5([{"name": n, "data": d} for n, d in files]))),
    ("OUTER.ACE", by_layout(lambda files: ace.build([{"name": n, "data": d} for n, d in files]))),
    ("OUTER.PAK", by_layout(lambda files: pak.build([{"name": n, "data": d} for n, d in files]))),
    ("OUTER.ZOO", by_layout(lambda files: zoo.build([{"name": n, "data": d} for n, d in files]))),
    ("OUTER.TPZ", by_layout(lambda files: tpz.build([{"name": n, "data": d} for n, d in files]))),
    ("OUTER.SIT", by_layout(lambda files: sit.build([{"name": n, "data": d, "rsrc": b"\x01" * 33}
                                                     for n, d in files]))),
]


@needs("zip", "arc", "7z", "tar", "gcab")
class StoredInEveryKind(ArchiveCase):
    def zipped(self, name, files):
        """The bytes of a ZIP of files [(name, bytes)], stored, made by zip."""
        by_tool(["zip", "-q", "-0", "OUT"])(self, name, files)
        path = os.path.join(self.root, name)
        with open(path, "rb") as f:
            data = f.read()
        os.remove(path)
        return data

    def setUp(self):
        super().setUp()
        self.first = self.zipped("FIRST.ZIP", [("OTHER.TXT", b"x" * 100)])
        self.inner = self.zipped("INNER.ZIP", [("README.TXT", b"hello\n")])

    def test_a_stored_zip_in_an_archive_of_each_kind_is_listed_in_place(self):
        # FIRST.ZIP, then data across a cabinet's first block, then INNER.ZIP:
        # the second ZIP lies at an offset in every kind.
        files = [("FIRST.ZIP", self.first), ("BIG.DAT", BIG), ("INNER.ZIP", self.inner)]
        for name, build in STORED_KINDS:
            build(self, name, files)
        r = self.tx("*.TXT", env=NESTED)
        self.assertEqual(r.code, 0)
        self.assertNotIn(b"Not entered", r.console)
        readme = TABLE_HEADER + [table_line("README.TXT", "Stord", 6, 6, STAMP)]
        other = TABLE_HEADER + [table_line("OTHER.TXT", "Stord", 100, 100, STAMP)]
        for name, _ in STORED_KINDS:
            with self.subTest(name):
                self.assertEqual(block(r, f"Archive C:\\{name}\\INNER.ZIP"), readme)
                self.assertEqual(block(r, f"Archive C:\\{name}\\FIRST.ZIP"), other)
        # Each of the 12 outer archives and both inner ones counted as
        # archives, the two text files of each as archived files.
        totals = self.tx("*.TXT", "/u", env=NESTED).lines()
        self.assertEqual(totals[-1], "  24 archived files             1272 bytes (96 Kb)       36 archives")
        # Without the setting, no inner one is read.
        self.assertNotIn(b"INNER.ZIP\\", self.tx("*.TXT").out)

    def test_an_archive_of_each_kind_stored_in_a_zip_lists_as_on_the_drive(self):
        readme = [("README.TXT", b"hello\n" * 20)]
        names = []
        for name, build in STORED_KINDS:
            inner = name.replace("OUTER", "NEST")
            build(self, inner, readme)
            names.append(inner)
        run(["zip", "-q", "-0", "HOLDER.ZIP"] + names, cwd=self.root)
        r = self.tx("*.TXT", env=NESTED)
        self.assertEqual(r.code, 0)
        for name in names:
            with self.subTest(name):
                on_drive = block(r, f"Archive C:\\{name}")
                self.assertEqual(on_drive[2][:10].upper(), "README.TXT")
                self.assertEqual(block(r, f"Archive C:\\HOLDER.ZIP\\{name}"), on_drive)

    def test_a_zip_alone_in_a_7z_folder_of_lzma2_or_lzma_is_unpacked(self):
        # 7z's default: LZMA2, each archive here alone in its folder.
        by_tool(["7z", "a", "OUT"])(self, "PACKED.7Z", [("INNER.ZIP", self.inner)])
        by_tool(["7z", "a", "-m0=LZMA", "OUT"])(self, "OLD.7Z", [("INNER.ZIP", self.inner)])
        by_tool(["7z", "a", "-ms=off", "OUT"])(self, "TWO.7Z", [("FIRST.ZIP", self.first), ("INNER.ZIP", self.inner)])
        r = self.tx("*.TXT", env=NESTED)
        self.assertEqual(r.code, 0)
        self.assertNotIn(b"Not entered", r.console)
        readme = TABLE_HEADER + [table_line("README.TXT", "Stord", 6, 6, STAMP)]
        self.assertEqual(block(r, "Archive C:\\PACKED.7Z\\INNER.ZIP"), readme)
        self.assertEqual(block(r, "Archive C:\\OLD.7Z\\INNER.ZIP"), readme)
        self.assertEqual(block(r, "Archive C:\\TWO.7Z\\INNER.ZIP"), readme)
        self.assertEqual(block(r, "Archive C:\\TWO.7Z\\FIRST.ZIP"),
                         TABLE_HEADER + [table_line("OTHER.TXT", "Stord", 100, 100, STAMP)])

    def test_a_self_extracting_program_in_a_zip_is_searched_where_programs_are(self):
        self.put("SETUP.EXE", sfx.zip_sfx(self.inner))
        self.put("LHASETUP.EXE", sfx.program(self.inner))
        run(["zip", "-q", "-0", "HOLDER.ZIP", "SETUP.EXE"], cwd=self.root)
        r = self.tx("*.TXT", "/x+", env=NESTED)
        self.assertEqual(block(r, "Archive C:\\HOLDER.ZIP\\SETUP.EXE"), block(r, "Archive C:\\SETUP.EXE"))
        self.assertNotIn("Archive C:\\HOLDER.ZIP\\SETUP.EXE", self.tx("*.TXT", "/x-", env=NESTED).lines())


def rar_entry(**fields):
    return dict({"name": "INNER.ZIP", "data": b"PK\x03\x04" + bytes(60)}, **fields)


def rar5_encrypted(entry):
    """A RAR 5 file header with a file encryption record in its extra area."""
    record = rar.vint(1) + rar.vint(0) + rar.vint(0) + bytes([15]) + bytes(32)
    data = entry["data"]
    fields = (rar.vint(0x0004) + rar.vint(len(data)) + rar.vint(0x20) + b"\0" * 4 + rar.vint(0) + rar.vint(0)
              + rar.vint(len(entry["name"])) + entry["name"].encode())
    return rar.block5(2, 0, fields, rar.vint(len(record)) + record, len(data)) + data


@needs("zip", "arc", "7z", "gcab", "arj")
class NotEntered(ArchiveCase):
    def test_each_inner_container_not_entered_has_its_line(self):
        src = self.path("src")
        os.makedirs(src)
        inner = os.path.join(src, "INNER.ZIP")
        with open(os.path.join(src, "README.TXT"), "w") as f:
            f.write("hello, compressible hello, compressible hello\n" * 20)
        run(["zip", "-q", "-0", inner, "README.TXT"], cwd=src)
        with open(inner, "rb") as f:
            zipped = f.read()
        # What the archivers pack: ARC crunches, gcab -z with MSZIP; 7z with PPMd,
        # and with LZMA2 two files in one solid folder.
        run(["arc", "a", os.path.join(self.root, "CRUNCH.ARC"), "INNER.ZIP"], cwd=src)
        run(["7z", "a", "-m0=PPMd", os.path.join(self.root, "PPMD.7Z"), "INNER.ZIP"], cwd=src)
        shutil.copy(inner, os.path.join(src, "OTHER.ZIP"))
        run(["7z", "a", os.path.join(self.root, "SOLID.7Z"), "INNER.ZIP", "OTHER.ZIP"], cwd=src)
        run(["7z", "a", "-mx0", "-psecret", os.path.join(self.root, "LOCKED.7Z"), "INNER.ZIP"], cwd=src)
        run(["gcab", "-cz", os.path.join(self.root, "MSZIP.CAB"), "INNER.ZIP"], cwd=src)
        shutil.copy(inner, os.path.join(src, "LATE.ZIP"))
        # LATE.ZIP begins in the first data block and ends in the second.
        late = 32768 - len(zipped) // 2
        with open(os.path.join(src, "PAD.DAT"), "wb") as f:
            f.write(bytes(late))
        run(["gcab", "-c", os.path.join(self.root, "PIECES.CAB"), "PAD.DAT", "LATE.ZIP"], cwd=src)
        # A ZIP larger than a volume: its first part in VOL.ARJ, the rest in VOL.A01.
        with open(os.path.join(src, "BIG.DAT"), "wb") as f:
            f.write(BIG * 2)
        run(["zip", "-q", "-0", "SPLIT.ZIP", "BIG.DAT"], cwd=src)
        run(["arj", "a", "-m0", "-v60K", "-y", os.path.join(self.root, "VOL.ARJ"), "SPLIT.ZIP"], cwd=src)
        # The kinds without a Debian archiver, from their layouts.
        layouts = {
            "RAR3.RAR": rar.build([rar_entry(method=0x33, unpacked=500)]),
            "LOCKED.RAR": rar.build([rar_entry(flags=0x0004)]),
            "PART.RAR": rar.build([rar_entry(flags=rar.INTO_NEXT)]),
            "RAR5.RAR": rar.build5([rar_entry(name="INNER.ZIP", method=3, unpacked=500)]),
            "PART5.RAR": rar.build5([rar_entry(into_next=True)]),
            "LOCKED5.RAR": rar.MARKER5 + rar.block5(1, 0, rar.vint(0)) + rar5_encrypted(rar_entry())
                           + rar.block5(5, 0, rar.vint(0)),
            "ACE1.ACE": ace.build([rar_entry(method=1, unpacked=500)]),
            "LOCKED.ACE": ace.build([rar_entry(flags=0x4000)]),
            "PART.ACE": ace.build([rar_entry(flags=ace.INTO_NEXT)]),
            "LZW.ZOO": zoo.build([rar_entry(method=1, unpacked=500)]),
            "LZW.SIT": sit.build([{"name": "INNER.ZIP", "data_method": 2, "data": bytes(40), "data_unpacked": 99}]),
            "LOCKED.SIT": sit.build([{"name": "INNER.ZIP", "data_method": 0x80, "data": bytes(40)}]),
            "IMPLO.TPZ": tpz.build([rar_entry(method=1, unpacked=500)]),
            "NEXT.CAB": cab.build([(cab.STORED, [{"name": b"INNER.ZIP", "data": zipped, "folder": cab.TO_NEXT}])]),
            # MS COMPRESS: with the last letter kept the entry is INNER.ZIP; without it,
            # the entry keeps the file's own name, which names no container.
            "INNER.ZI_": mscompress.szdd(zipped, last=b"P"),
            "PLAIN.DL_": mscompress.szdd(b"MZ" + bytes(60)),
        }
        for name, data in layouts.items():
            self.put(name, data)
        r = self.tx("*.*", env=NESTED)
        self.assertEqual(r.code, 0)
        lines = sorted(line for line in r.console.decode("latin-1").splitlines() if line.startswith("Not entered"))
        self.assertEqual(lines, sorted(f"Not entered C:\\{archive}\\{entry} ({why})" for archive, entry, why in [
            ("CRUNCH.ARC", "INNER.ZIP", "method Crunch 4"),
            ("PPMD.7Z", "INNER.ZIP", "method PPMd"),
            ("SOLID.7Z", "INNER.ZIP", "method LZMA2"),
            ("SOLID.7Z", "OTHER.ZIP", "method LZMA2"),
            ("LOCKED.7Z", "INNER.ZIP", "encrypted"),
            ("MSZIP.CAB", "INNER.ZIP", "method MSZIP"),
            ("PIECES.CAB", "LATE.ZIP", "stored in pieces"),
            ("NEXT.CAB", "INNER.ZIP", "continued in another volume"),
            ("RAR3.RAR", "INNER.ZIP", "method Rar-3"),
            ("LOCKED.RAR", "INNER.ZIP", "encrypted"),
            ("PART.RAR", "INNER.ZIP", "continued in another volume"),
            ("RAR5.RAR", "INNER.ZIP", "method Rar-3"),
            ("PART5.RAR", "INNER.ZIP", "continued in another volume"),
            ("LOCKED5.RAR", "INNER.ZIP", "encrypted"),
            ("ACE1.ACE", "INNER.ZIP", "method Ace-1"),
            ("LOCKED.ACE", "INNER.ZIP", "encrypted"),
            ("PART.ACE", "INNER.ZIP", "continued in another volume"),
            ("VOL.ARJ", "SPLIT.ZIP", "continued in another volume"),
            ("VOL.A01", "SPLIT.ZIP", "continued in another volume"),
            ("LZW.ZOO", "INNER.ZIP", "method Lzw"),
            ("LZW.SIT", "INNER.ZIP", "method LZW"),
            ("LOCKED.SIT", "INNER.ZIP", "encrypted"),
            ("IMPLO.TPZ", "INNER.ZIP", "method implo"),
            ("INNER.ZI_", "INNER.ZIP", "method SZDD"),
        ]))
        # Still listed as the entries they are, and never in the results.
        self.assertIn("Archive C:\\CRUNCH.ARC", r.lines())
        self.assertNotIn(b"Not entered", r.out)


if __name__ == "__main__":
    unittest.main()
