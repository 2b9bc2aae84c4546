"""Self-extracting programs: stubs from fixtures/sfx.py with archives made by lha, arj and zip, and
with the generated RAR and ACE archives, which only the kinds beyond the DOS program's read."""
import os
import unittest

from fixtures import ArchiveCase, ace, block, needs, rar, sfx
from fixtures import run
from txrun import crlf, set_time


@needs("lha", "arj", "zip")
class SelfExtractingPrograms(ArchiveCase):
    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        os.makedirs(self.src)
        for name, data in {"README.TXT": b"read me\n" * 30, "SETUP.DOC": b"setup " * 200}.items():
            path = os.path.join(self.src, name)
            with open(path, "wb") as f:
                f.write(data)
            set_time(path, "1995-07-04 16:20:00")
        self.archives = {}
        for kind, command in {"LZH": ["lha", "a1"], "ARJ": ["arj", "a"], "ZIP": ["zip", "-q"]}.items():
            path = self.path("payload." + kind)
            run(command + [path, "README.TXT", "SETUP.DOC"], cwd=self.src)
            with open(path, "rb") as f:
                self.archives[kind] = f.read()

    def table_of(self, kind):
        """What tx lists for the archive alone, under its own extension."""
        self.put("ALONE." + kind, self.archives[kind])
        return block(self.tx("*", "/n+"), "C:\\ALONE." + kind), block(self.tx("*"), "Archive C:\\ALONE." + kind)

    def test_each_kind_is_read_behind_the_image(self):
        cases = [("LHASFX.EXE", sfx.lha_sfx(self.archives["LZH"]), "LZH"),  # "Vemka"
                 ("ARJSFX.EXE", sfx.arj_sfx(self.archives["ARJ"]), "ARJ"),  # "RJSX", two bytes behind the image
                 ("PKSFX.EXE", sfx.zip_sfx(self.archives["ZIP"]), "ZIP"),  # no mark
                 ("DOSLHA.EXE", sfx.program(self.archives["LZH"]), "LZH"),  # no mark, LZH right at the image end
                 ("ARJNOMRK.EXE", sfx.program(self.archives["ARJ"]), "ARJ"),
                 # A Windows self-extractor: more program behind the DOS image, the
                 # ZIP after it found through its central directory.
                 ("WINSFX.EXE", sfx.program(self.archives["ZIP"], gap=b"PE\0\0" + bytes(5000)), "ZIP")]
        for name, data, kind in cases:
            self.put(name, data)
        expected = {kind: self.table_of(kind) for kind in ("LZH", "ARJ", "ZIP")}
        r = self.tx("*.TXT", "*.DOC", screen=True)
        self.assertEqual(r.code, 0)
        for name, _, kind in cases:
            with self.subTest(name):
                self.assertEqual(block(r, "Archive C:\\" + name), expected[kind][1])
                # The kind continues the progress line on the screen, never the heading.
                self.assertIn(f"Archive C:\\{name} ({kind})".encode(), r.console)
        self.assertTrue(expected["LZH"][1][2].startswith("README.TXT" + " " * 21 + "-lh5-     240"))
        r = self.tx("*.TXT", "*.DOC", "/n+", screen=True)
        for name, _, kind in cases:
            self.assertEqual(block(r, "C:\\" + name), ["README.TXT", "SETUP.DOC"])
            self.assertNotIn(f"({kind})".encode(), r.console)

    def test_programs_without_an_archive_behind_them_list_nothing(self):
        self.put("PLAIN.EXE", sfx.program())  # the file ends with its image
        self.put("NOTZIP.EXE", sfx.program(b"no archive here, only more program data " * 10))
        self.put("ZMSIG.EXE", sfx.program(self.archives["ZIP"], signature=b"ZM"))
        self.put("TINY.EXE", b"MZ\x00")
        r = self.tx("*", screen=True)
        self.assertEqual(r.code, 0)
        for name in ("PLAIN.EXE", "NOTZIP.EXE", "ZMSIG.EXE", "TINY.EXE"):
            self.assertNotIn("Archive C:\\" + name, r.lines())
            self.assertIn(b"Archive C:\\" + name.encode(), r.console)  # its progress line
        self.assertIn(b"Archive C:\\NOTZIP.EXE (ZIP)", r.console)
        self.assertNotIn(b"PLAIN.EXE (", r.console)

    def test_programs_are_not_read_under_x_off(self):
        self.put("LHASFX.EXE", sfx.lha_sfx(self.archives["LZH"]))
        r = self.tx("*.TXT", "/x-", screen=True)
        self.assertEqual(r.code, 0)
        self.assertNotIn("Archive C:\\LHASFX.EXE", r.lines())
        self.assertNotIn(b"LHASFX.EXE", r.console)


class RarAndAcePrograms(ArchiveCase):
    PROGRAMS = {"RARSFX.EXE": ("RAR", sfx.program(rar.default())),
                # padding behind the image, inside the bytes read there
                "RAR5SFX.EXE": ("RAR", sfx.program(rar.default5(), gap=bytes(16))),
                "ACESFX.EXE": ("ACE", sfx.program(ace.default(), gap=b" " * 150)),
                # A ZIP program whose first entry is a stored RAR stays a ZIP.
                "ZIPRAR.EXE": ("ZIP", sfx.program(b"PK\x03\x04" + bytes(26) + rar.default())),
                # Windows programs, the DOS image a stub: nothing behind it is read.
                "WINPROG.EXE": ("ZIP", sfx.program(b"PE\0\0" + bytes(5000))),
                "WINRAR.EXE": ("ZIP", sfx.program(b"PE\0\0" + bytes(5000) + rar.default()))}

    def setUp(self):
        super().setUp()
        for name, (_, data) in self.PROGRAMS.items():
            set_time(self.put(name, data), "1999-06-01 10:00:00")

    def test_the_archive_behind_the_image_is_listed_as_its_own_kind(self):
        alone = {}
        for name, data in {"ALONE.RAR": rar.default(), "ALONE5.RAR": rar.default5(), "ALONE.ACE": ace.default()}.items():
            self.put(name, data)
            alone[name] = block(self.tx("*.TXT", "*.DOC", "*.DAT"), "Archive C:\\" + name)
            os.remove(os.path.join(self.root, name))
        r = self.tx("*.TXT", "*.DOC", "*.DAT", screen=True)
        self.assertEqual(r.code, 0)
        for name, twin in {"RARSFX.EXE": "ALONE.RAR", "RAR5SFX.EXE": "ALONE5.RAR", "ACESFX.EXE": "ALONE.ACE"}.items():
            with self.subTest(name):
                self.assertEqual(block(r, "Archive C:\\" + name), alone[twin])
        self.assertEqual(alone["ALONE.RAR"][2][:10], "README.TXT")
        for name, (kind, _) in self.PROGRAMS.items():
            self.assertIn(f"Archive C:\\{name} ({kind})".encode(), r.console, name)
        for name in ("ZIPRAR.EXE", "WINPROG.EXE", "WINRAR.EXE"):
            self.assertNotIn("Archive C:\\" + name, r.lines())
        self.assertNotIn(b"Damaged archive", r.console)

    def test_dos_kinds_read_them_as_the_dos_program_did(self):
        r = self.tx("*", env={"TROVEX_KINDS": "dos"}, screen=True)
        self.assertEqual(r.code, 0)
        self.assertEqual(r.out, crlf(*[f"{name:<12}{len(data):>9}  Jun  1 99  10:00  C:\\"
                                       for name, (_, data) in sorted(self.PROGRAMS.items())], ""))
        for name in self.PROGRAMS:
            self.assertIn(f"Archive C:\\{name} (ZIP)".encode(), r.console, name)


if __name__ == "__main__":
    unittest.main()
