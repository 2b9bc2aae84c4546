"""What the console and the channels do when they fail or nobody watches.

A console that cannot be written loses nothing of the results; results
that cannot be written are said on the console; memory that runs out is
the stop with DOS error 8, the summary of what was found written first; a
drive table that cannot be used is one line alone; standard error that is
no terminal gets the messages and no progress text.
"""
import os
import resource
import subprocess
import unittest
import zipfile

from txrun import TX, TreeCase, crlf, make_tree, run_tx

BANNER = b"Trovex 1.0 - finds files on disks and inside archives\r\n"


class Channels(TreeCase):
    def setUp(self):
        super().setUp()
        self.root = make_tree(self.path("c"), {"DOCS/A.DOC": b"a\n", "GAMES/B.TXT": b"b\n"})
        with zipfile.ZipFile(self.path("c", "GAMES", "GOOD.ZIP"), "w") as z:
            z.writestr("IN.TXT", b"inside\n")
        with open(self.path("c", "GAMES", "GOOD.ZIP"), "rb") as f:
            good = f.read()
        with open(self.path("c", "GAMES", "BAD.ZIP"), "wb") as f:
            f.write(good[:40])  # the local header, its name cut
        self.env = dict(os.environ, TROVEX_DRIVES=f"C={self.root}", TZ="UTC")

    def tx(self, **streams):
        streams.setdefault("stdout", subprocess.PIPE)
        streams.setdefault("stderr", subprocess.PIPE)
        return subprocess.run([TX, "*.DOC", "*.TXT", "/lC"], env=self.env, stdin=subprocess.DEVNULL,
                              start_new_session=True, timeout=60, **streams)

    def test_standard_error_without_a_terminal_gets_the_messages_only(self):
        r = self.tx()
        self.assertEqual(r.returncode, 0)
        # The banner, the empty lines the screen keeps, the damage; no
        # "Directory ..." or "Archive ..." progress line.
        self.assertEqual(r.stderr, BANNER + b"\r\nDamaged archive C:\\GAMES\\BAD.ZIP\r\n\r\n")
        # On a terminal the progress lines are there.
        shown = run_tx(["*.DOC", "*.TXT", "/lC"], drives={"C": self.root}, screen=True)
        self.assertEqual(shown.out, r.stdout)
        self.assertIn(b"Directory C:\\GAMES", shown.console)
        self.assertIn(b"Archive C:\\GAMES\\GOOD.ZIP", shown.console)

    def test_a_console_that_cannot_be_written_loses_nothing_of_the_results(self):
        whole = self.tx()
        self.assertIn(b"4 files founds", whole.stdout)
        with open("/dev/full", "wb") as full:
            for label, streams in [("closed", {"preexec_fn": lambda: os.close(2), "stderr": None}),
                                   ("full", {"stderr": full})]:
                with self.subTest(label):
                    r = self.tx(**streams)
                    self.assertEqual((r.returncode, r.stdout), (0, whole.stdout))

    def test_results_that_cannot_be_written_are_said_on_the_console(self):
        with open("/dev/full", "wb") as full:
            r = self.tx(stdout=full)
        self.assertEqual(r.returncode, 101)
        self.assertTrue(r.stderr.endswith(b"\r\nRuntime error 101 at Write. (No space left on device)\r\n"),
                        r.stderr[-200:])

    def test_a_setting_that_cannot_be_used_is_one_line_before_anything_else(self):
        # The drives start before the banner in every run, the help
        # screen's too: the same answer whatever the switches.
        for setting, value in (("TROVEX_DRIVES", "C"), ("TROVEX_IMAGES", "yes")):
            env = dict(self.env, **{setting: value})
            for args in (["/?"], ["/c", "/?"], ["/)"], ["*.DOC"], ["/rC:\\DOCS", "*.DOC"]):
                with self.subTest(setting=setting, args=args):
                    r = subprocess.run([TX, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                       start_new_session=True, timeout=60)
                    self.assertEqual((r.returncode, r.stdout), (1, b""))
                    self.assertTrue(r.stderr.startswith(b"tx: " + setting.encode()), r.stderr)
                    self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)


class OutOfMemory(TreeCase):
    def test_memory_that_runs_out_stops_with_error_8_after_the_summary(self):
        with open(TX, "rb") as f:
            image = f.read()
        if b"__asan_init" in image or b"__tsan_init" in image:
            self.skipTest("a sanitizer's runtime maps far more than the limit")
        root = make_tree(self.path("c"), {f"A/F{i}.TXT": b"x\n" for i in range(3)})
        # A directory of long names, whose listing does not fit in the limit.
        os.makedirs(os.path.join(root, "Z"))
        for i in range(100_000):
            open(os.path.join(root, "Z", f"a_rather_long_file_name_number_{i:06d}_with_more_text.dat"), "wb").close()
        for megabytes in (10, 20, 30):
            limit = megabytes * 1024 * 1024
            with self.subTest(megabytes):
                r = subprocess.run([TX, "*.TXT", "/f", "/lC"], env=dict(os.environ, TROVEX_DRIVES=f"C={root}"),
                                   stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True,
                                   timeout=120,
                                   preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                self.assertEqual(r.returncode, 8, r.stderr[-300:])
                lines = r.stdout.split(b"\r\n")
                self.assertEqual(len([line for line in lines if line.startswith(b"F")]), 3)
                self.assertEqual(lines[-3:], [b"   3 " + b"files on disk".ljust(23) + b"6".rjust(8) + b" bytes ",
                                              b"Runtime error 8 at Allocate.", b""])
                self.assertTrue(r.stderr.endswith(b"Runtime error 8 at Allocate. (Cannot allocate memory)\r\n"))
                self.assertNotIn(b"bad_alloc", r.stderr)


if __name__ == "__main__":
    unittest.main()
