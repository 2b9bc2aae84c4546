"""What the host says when it cannot do what it is asked: a TROVEX_DRIVES
value that cannot be used is refused before anything is searched; a drive
whose directory cannot be entered is left out with a warning; and a failed
directory read, status lookup, open, close or archive read (made to fail by
a library preloaded into the real tx) is reported on the console, the file
or directory is passed over, the walk goes on, and the run ends with that
failure's DOS number."""
import os
import unittest
import zipfile

from fixtures import rar
from txrun import TreeCase, make_tree, run_tx

FAIL_READS = os.path.join(os.environ.get("TX_BUILD_DIR", ""), "tests", "faults", "libtx_fail_reads.so")


class Drives(TreeCase):
    def setUp(self):
        super().setUp()
        self.bbs = make_tree(self.path("bbs"), {"A.DOC": 1})

    def run_drives(self, value, *args):
        return run_tx(list(args) or ["A.DOC", "/lCD"], env={"TROVEX_DRIVES": value}, cwd=self.tmp)

    def test_a_value_that_cannot_be_read_is_refused_before_the_search(self):
        bbs = self.bbs
        cases = [
            ("C/srv/bbs", '"C/srv/bbs" is not LETTER=DIRECTORY'),
            ("CD=" + bbs, f'"CD={bbs}" is not LETTER=DIRECTORY'),
            ("C=", '"C=" is not LETTER=DIRECTORY'),
            ("1=" + bbs, f'"1={bbs}" is not LETTER=DIRECTORY'),
            ("", '"" is not LETTER=DIRECTORY'),
            (f"C={bbs}; D={bbs}", f'" D={bbs}" is not LETTER=DIRECTORY'),
            (f"C={bbs};", '"" is not LETTER=DIRECTORY'),
            (f"C={bbs};c=/", '"c=/" gives drive C again'),
            (f"C={bbs};D={bbs}/A.DOC", f'"D={bbs}/A.DOC" is a file that holds no disk image'),
        ]
        none = self.path("none")
        for value, messages in [(value, [message]) for value, message in cases] + [
                (f"C={none}", [f'"C={none}" cannot be entered; drive C does not exist', "no drive can be entered"])]:
            run = self.run_drives(value)
            self.assertEqual((run.code, run.out), (1, b""), value)
            lines = [line for line in run.console.decode("latin-1").splitlines() if line.startswith("tx:")]
            self.assertEqual(lines, ["tx: TROVEX_DRIVES: " + message for message in messages], value)
            self.assertNotIn(b"Directory", run.console, value)

    def test_every_setting_is_read_strictly(self):
        """The documented words in any letter case; any other value, an empty
        one too, refused like a bad drive table: one line, exit 1, nothing
        searched."""
        with open(os.path.join(self.bbs, "A.RAR"), "wb") as f:
            f.write(rar.default())
        env = {"TROVEX_DRIVES": f"C={self.bbs}"}

        def tx(**setting):
            return run_tx(["*", "/n+", "/lC"], env=dict(env, **setting), cwd=self.tmp)

        refused = [("TROVEX_KINDS", "yes", "dos or all"), ("TROVEX_KINDS", "", "dos or all"),
                   ("TROVEX_IMAGES", "1", "enter"), ("TROVEX_IMAGES", "yes", "enter"),
                   ("TROVEX_NESTED", "on", "enter"), ("TROVEX_NESTED", "", "enter"),
                   ("TROVEX_READ_AHEAD", "off", "never or always")]
        for name, value, takes in refused:
            run = tx(**{name: value})
            self.assertEqual((run.code, run.out), (1, b""), (name, value))
            lines = [line for line in run.console.decode("latin-1").splitlines() if line.startswith("tx:")]
            self.assertEqual(lines, [f'tx: {name}: "{value}" is not {takes}'])
            self.assertNotIn(b"Directory", run.console)
        # Two bad settings: one line, for the first.
        run = run_tx(["*"], env={"TROVEX_DRIVES": "C", "TROVEX_KINDS": "DOSX"}, cwd=self.tmp)
        self.assertEqual(run.code, 1)
        self.assertEqual(run.console.count(b"tx: "), 1)
        # The words in any case act as the words: the DOS kinds leave the RAR unread.
        dos, default = tx(TROVEX_KINDS="dos"), tx()
        self.assertNotEqual(dos.out, default.out)
        for name, value in [("TROVEX_KINDS", "DOS"), ("TROVEX_KINDS", "Dos")]:
            self.assertEqual(tx(**{name: value}).out, dos.out)
        for name, value in [("TROVEX_KINDS", "ALL"), ("TROVEX_IMAGES", "ENTER"), ("TROVEX_NESTED", "Enter"),
                            ("TROVEX_READ_AHEAD", "Never")]:
            run = tx(**{name: value})
            self.assertEqual((run.code, run.out), (0, default.out), (name, value))

    def test_a_drive_that_cannot_be_entered_does_not_exist(self):
        # Nothing there, and a directory that cannot be read: each a warning;
        # the first drive that exists is current and the run ends well (it
        # ended with "Runtime error 3 at PrintSummary." when the missing
        # drive was current).
        missing, locked = self.path("none"), self.path("locked")
        os.makedirs(locked)
        os.chmod(locked, 0)
        if os.access(locked, os.R_OK):
            locked = "/proc"  # the user reads everything; a pseudo file system is no drive either
        run = self.run_drives(f"C={missing};E={locked};d={self.bbs}", "A.DOC", "/lCDE")
        self.assertEqual(run.code, 0)
        self.assertIn(b"A.DOC", run.out)
        self.assertIn(b"D:\\", run.out)
        self.assertNotIn(b"Runtime error", run.out)
        warnings = [line for line in run.console.decode("latin-1").splitlines() if line.startswith("tx:")]
        self.assertEqual(warnings, [f'tx: TROVEX_DRIVES: "C={missing}" cannot be entered; drive C does not exist',
                                    f'tx: TROVEX_DRIVES: "E={locked}" cannot be entered; drive E does not exist'])


@unittest.skipUnless(os.path.exists(FAIL_READS), "the preloaded library that fails reads is not built")
class FailedReads(TreeCase):
    def setUp(self):
        super().setUp()
        self.root = make_tree(self.path("c"), {"ARC/X.TXT": 1, "BAD/B.DOC": 2, "BAD/C.DOC": 3, "GOOD/A.DOC": 4})
        with zipfile.ZipFile(os.path.join(self.root, "ARC", "BIG.ZIP"), "w") as z:
            for k in range(6):  # stored and random: the headers lie beyond the first read window
                z.writestr(f"PART{k}.DOC", os.urandom(30000))

    @staticmethod
    def found(run):
        """The names listed, without the summary's and the totals' lines and the archive's heading."""
        return [line for line in run.lines() if line.strip() and not line.startswith(" ") and not line[0].isdigit()
                and line != "C:\\ARC\\BIG.ZIP"]

    def run_failing(self, call, name, after=0, errno=5, extra=()):
        env = {"LD_PRELOAD": FAIL_READS, "TX_FAIL_CALL": call, "TX_FAIL_NAME": name, "TX_FAIL_AFTER": str(after),
               "TX_FAIL_ERRNO": str(errno), "TROVEX_READ_AHEAD": "never",
               # A sanitized tx lets the library come before its runtime.
               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
        return run_tx(["*.DOC", "/lC", "/n", *extra], drives={"C": self.root}, env=env)

    def test_a_failure_is_reported_and_the_walk_goes_on(self):
        every = ["PART0.DOC", "PART1.DOC", "PART2.DOC", "PART3.DOC", "PART4.DOC", "PART5.DOC",
                 "C:\\BAD\\B.DOC", "C:\\BAD\\C.DOC", "C:\\GOOD\\A.DOC"]
        cases = [
            # (call, host name, calls let through, errno, DOS number, what fails, what is still found)
            ("getdents", "BAD", 0, 5, 161, "C:\\BAD", every[:6] + every[8:]),
            ("getdents", "BAD", 0, 12, 8, "C:\\BAD", every[:6] + every[8:]),
            ("stat", "B.DOC", 0, 5, 161, "C:\\BAD\\B.DOC", every[:6] + every[7:]),  # that file alone is passed over
            ("read", "BIG.ZIP", 1, 5, 161, "C:\\ARC\\BIG.ZIP", every[:3] + every[6:]),  # the archive's walk ends
            ("open", "BIG.ZIP", 0, 5, 161, "C:\\ARC\\BIG.ZIP", every[6:]),  # the archive is passed over
            ("open", "BIG.ZIP", 0, 12, 8, "C:\\ARC\\BIG.ZIP", every[6:]),
            ("open", "BIG.ZIP", 0, 11, 162, "C:\\ARC\\BIG.ZIP", every[6:]),  # EAGAIN
            ("fstat", "BIG.ZIP", 0, 5, 161, "C:\\ARC\\BIG.ZIP", every[6:]),
            ("close", "BIG.ZIP", 0, 5, 161, "C:\\ARC\\BIG.ZIP", every),  # what was read stands
            ("open", "BAD", 0, 5, 161, "C:\\BAD", every[:6] + every[8:]),  # a directory that cannot be opened
            ("statfs", "c", 0, 5, 161, "C:\\", ["No file found."]),  # the volume of the root cannot be told
            ("fstat", "c", 0, 5, 161, "C:\\", ["No file found."]),  # nor the status of the root, from the start
            # The allocation unit of /tC cannot be told: said, not a silent total without it.
            ("statvfs", "c", 0, 5, 161, "C:\\", every, ["/tC"]),
            # Read twice, the root failed when the summary went back to it, and the run ended with 0.
            ("getdents", "c", 2, 5, 0, None, every),
        ]
        clean = self.run_failing("none", "none")
        self.assertEqual(clean.code, 0)
        self.assertEqual(self.found(clean), every)
        for call, name, after, errno, number, where, found, *extra in cases:
            run = self.run_failing(call, name, after, errno, *extra)
            label = (call, name, errno)
            self.assertEqual(run.code, number, label)
            self.assertEqual(self.found(run), found, label)
            self.assertNotIn(b"Runtime error", run.out, label)
            errors = [line for line in run.console.decode("latin-1").replace("\r", "\n").splitlines()
                      if line.startswith("Error ")]
            self.assertEqual(len(errors), 0 if where is None else 1, (label, errors))
            if where is not None:
                self.assertTrue(errors[0].startswith(f"Error {number} reading {where} ("), (label, errors))


if __name__ == "__main__":
    unittest.main()
