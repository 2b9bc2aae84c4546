"""The walk never leaves its drive: a directory or an archive that is
replaced by a symbolic link between being listed and being opened is
passed over with a console line, never followed (to another place of the
host, or back up into the drive, which would list it twice). The race is
made certain by the preloaded fault library (which puts the link in place
right before the open), and tried for real by a bounded racing loop."""
import os
import threading
import unittest
import zipfile

from txrun import TreeCase, make_tree, run_tx

FAIL_READS = os.path.join(os.environ.get("TX_BUILD_DIR", ""), "tests", "faults", "libtx_fail_reads.so")
PRELOAD = {"LD_PRELOAD": FAIL_READS, "TROVEX_READ_AHEAD": "never",
           "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}


class Confinement(TreeCase):
    def make_drive(self, name):
        """A drive with a subdirectory and an archive, and beside it a place outside it."""
        base = self.path(name)
        root = make_tree(os.path.join(base, "c"), {"SUB/IN.DOC": 1, "SUB/DEEP/IN2.DOC": 2, "TOP.DOC": 3})
        with zipfile.ZipFile(os.path.join(root, "ARC.ZIP"), "w") as z:
            z.writestr("INZIP.DOC", b"in")
        outside = make_tree(os.path.join(base, "outside"), {"SECRET.DOC": 4, "MORE/SECRET2.DOC": 5})
        with zipfile.ZipFile(os.path.join(outside, "OUT.ZIP"), "w") as z:
            z.writestr("SECRET3.DOC", b"out")
        return root, outside

    @staticmethod
    def listed(run):
        return [line for line in run.lines() if line.strip() and not line[0].isdigit() and not line.startswith(" ")]

    @unittest.skipUnless(os.path.exists(FAIL_READS), "the preloaded fault library is not built")
    def test_a_link_put_in_place_at_the_open_is_never_followed(self):
        every = ["C:\\ARC.ZIP", "INZIP.DOC", "C:\\TOP.DOC", "C:\\SUB\\IN.DOC", "C:\\SUB\\DEEP\\IN2.DOC"]
        cases = [
            # (entry replaced, link target (None: outside), line, what is still listed)
            ("SUB", None, "Replaced during the search C:\\SUB", every[:3]),
            ("SUB", "..", "Replaced during the search C:\\SUB", every[:3]),
            ("DEEP", "/", "Replaced during the search C:\\SUB\\DEEP", every[:4]),
            ("ARC.ZIP", "OUT.ZIP", "Replaced during the search C:\\ARC.ZIP", every[2:]),
        ]
        for k, (name, target, line, listed) in enumerate(cases):
            root, outside = self.make_drive(f"case{k}")
            target = outside if target is None else (os.path.join(outside, target) if target.endswith(".ZIP") else target)
            env = dict(PRELOAD, TX_FAIL_CALL="swap", TX_FAIL_NAME=name, TX_SWAP_TO=target)
            run = run_tx(["*.DOC", "/lC", "/n"], drives={"C": root}, env=env)
            label = (name, target)
            self.assertEqual(run.code, 0, label)
            self.assertEqual(self.listed(run), listed, label)
            swapped = os.path.join(root, "SUB", name) if name == "DEEP" else os.path.join(root, name)
            self.assertTrue(os.path.islink(swapped), label)  # the link was in place when tx opened it
            console = run.console.decode("latin-1").replace("\r", "\n").splitlines()
            self.assertEqual([c for c in console if c.startswith("Replaced")], [line], label)

    def test_a_walk_raced_by_links_stays_on_its_drive(self):
        # A helper swaps SUB for a link to the place outside and back as fast
        # as it can while tx walks the drive, over a bounded number of runs.
        root, outside = self.make_drive("race")
        for k in range(60):
            make_tree(os.path.join(root, "SUB", f"D{k}"), {f"F{k}.DOC": 1})
        sub, away = os.path.join(root, "SUB"), os.path.join(root, "SUB.REAL")
        stop = threading.Event()

        def race():
            while not stop.is_set():
                os.rename(sub, away)
                os.symlink(outside, sub)
                os.unlink(sub)
                os.rename(away, sub)

        racer = threading.Thread(target=race)
        racer.start()
        try:
            runs = [run_tx(["*.DOC", "/lC", "/n"], drives={"C": root}, env={"TROVEX_READ_AHEAD": "never"})
                    for _ in range(40)]
        finally:
            stop.set()
            racer.join()
        for run in runs:
            listed = self.listed(run)
            self.assertEqual(run.code, 0)
            self.assertFalse([name for name in listed if "SECRET" in name], listed)
            self.assertEqual(len(listed), len(set(listed)), listed)


if __name__ == "__main__":
    unittest.main()
