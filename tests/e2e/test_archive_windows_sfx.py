"""Windows self-extracting programs: the archive in the overlay behind the
sections of a PE program or the segments and resources of an NE one, and
the cabinet among an IExpress package's resources. The programs come from
fixtures/windows_sfx.py, the archives from zip, lha, arj and 7z or the
generators. A DOS program costs no read more than before, a Windows
program at most two (counted by strace)."""
import os
import shutil
import subprocess
import tempfile
import unittest

from fixtures import ArchiveCase, ace, block, cab, needs, rar, run, sfx, windows_sfx
from txrun import TX, set_time

SOURCES = {"README.TXT": b"read me\r\n" * 30, "SETUP.DOC": b"setup " * 200}


def host_reads(root, name, kinds=None):
    """How many reads of the file name one tx run over root makes."""
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "trace")
        env = dict(os.environ, TROVEX_DRIVES="C=" + root, TZ="UTC", TROVEX_READ_AHEAD="never")
        if kinds:
            env["TROVEX_KINDS"] = kinds
        subprocess.run(["strace", "-f", "-y", "-e", "trace=read,pread64,preadv", "-o", log, TX, name, "/lC", "/x+"],
                       env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True, timeout=60)
        with open(log, encoding="latin-1") as f:
            return sum(1 for line in f if "/" + name + ">" in line)


@needs("zip", "lha", "arj", "7z")
class WindowsSelfExtractors(ArchiveCase):
    def setUp(self):
        super().setUp()
        src = self.path("src")
        os.makedirs(src)
        for name, data in SOURCES.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
            set_time(os.path.join(src, name), "1995-07-04 16:20:00")
        self.archives = {"RAR": rar.default(), "ACE": ace.default(), "CAB": cab.default()}
        for kind, command in {"LZH": ["lha", "a1"], "ARJ": ["arj", "a"], "ZIP": ["zip", "-q"],
                              "7Z": ["7z", "a", "-bd", "-bso0"]}.items():
            path = self.path("payload." + kind)
            run(command + [path, *SOURCES], cwd=src)
            with open(path, "rb") as f:
                self.archives[kind] = f.read()

    def alone(self, kind):
        """What tx lists for the archive under its own extension."""
        self.put("ALONE." + kind, self.archives[kind])
        return block(self.tx("*"), "Archive C:\\ALONE." + kind)[2:]

    def test_every_kind_in_the_overlay(self):
        cases = [(f"PE{kind}.EXE", windows_sfx.pe(self.archives[kind]), kind) for kind in self.archives]
        cases += [("PEPAD.EXE", windows_sfx.pe(self.archives["LZH"], gap=b"DECLHA3" + bytes(505)), "LZH"),
                  ("NELZH.EXE", windows_sfx.ne(self.archives["LZH"]), "LZH"),
                  ("NEZIP.EXE", windows_sfx.ne(self.archives["ZIP"], gap=bytes(100)), "ZIP"),
                  ("SIGNED.EXE", windows_sfx.pe(self.archives["ARJ"], certificate=b"\0\2\2\0" + bytes(60)), "ARJ"),
                  ("IEXPRESS.EXE", windows_sfx.pe(cabinet=self.archives["CAB"]), "CAB")]
        for name, data, _ in cases:
            self.put(name, data)
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        expected = {kind: self.alone(kind) for kind in self.archives}
        for name, _, kind in cases:
            with self.subTest(name):
                self.assertEqual(block(r, "Archive C:\\" + name)[2:], expected[kind])
        # The DOS program's kinds alone look behind the DOS image only, as before.
        dos = self.tx("*", env={"TROVEX_KINDS": "dos"}).out
        for name in ("PELZH.EXE", "PEARJ.EXE", "NELZH.EXE", "IEXPRESS.EXE"):
            self.assertNotIn(b"Archive C:\\" + name.encode(), dos)

    def test_programs_without_an_archive(self):
        self.put("PLAIN.EXE", windows_sfx.pe())
        self.put("CERT.EXE", windows_sfx.pe(certificate=b"\0\2\2\0" + bytes(60)))
        self.put("DATA.EXE", windows_sfx.pe(bytes(range(256)) * 30))
        self.put("NE.EXE", windows_sfx.ne())
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertNotIn(b"Archive", r.out)
        self.assertNotIn("Damaged", r.console.decode("latin-1"))

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_reads_of_a_program(self):
        programs = {"DOSLZH.EXE": sfx.program(self.archives["LZH"]), "DOSZIP.EXE": sfx.zip_sfx(self.archives["ZIP"]),
                    "DOSDATA.EXE": sfx.program(bytes(70000)),
                    "PELZH.EXE": windows_sfx.pe(self.archives["LZH"], gap=bytes(70000)),
                    "PEDATA.EXE": windows_sfx.pe(bytes(70000)), "NELZH.EXE": windows_sfx.ne(self.archives["LZH"]),
                    "IEXPRESS.EXE": windows_sfx.pe(cabinet=bytes(70000) + self.archives["CAB"])}
        for name, data in programs.items():
            self.put(name, data)
        for name in programs:
            with self.subTest(name):
                extra = host_reads(self.root, name) - host_reads(self.root, name, "dos")
                if name.startswith("DOS"):
                    self.assertEqual(extra, 0)
                else:
                    self.assertLessEqual(extra, 2)


if __name__ == "__main__":
    unittest.main()
