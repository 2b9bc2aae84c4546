"""A directory the walk cannot search is named on the console, never in the
results, and the exit code stays: one too deep for the DOS path limit, and
one the user may not read."""
import os
import unittest

from txrun import TreeCase, make_tree, run_tx

FAIL_READS = os.path.join(os.environ.get("TX_BUILD_DIR", ""), "tests", "faults", "libtx_fail_reads.so")


class PassedOver(TreeCase):
    @staticmethod
    def console_lines(run):
        return [line for line in run.console.decode("latin-1").replace("\r", "\n").splitlines() if line.strip()]

    def test_a_directory_too_deep_is_named(self):
        deep = "/".join(f"level{k}" for k in range(1, 41))
        root = make_tree(self.path("c"), {deep + "/bottom.txt": 1, "TOP.TXT": 2})
        run = run_tx(["*.TXT", "/lC", "/n"], drives={"C": root})
        self.assertEqual(run.code, 0)
        self.assertEqual(run.lines(), ["C:\\TOP.TXT"])
        passed = [line for line in self.console_lines(run) if line.startswith("Path too long")]
        self.assertEqual(len(passed), 1, passed)
        # The first level that does not fit, with the whole DOS path it would have.
        path = passed[0][len("Path too long "):]
        levels = path.split("\\")[1:]
        self.assertEqual(levels, [f"LEVEL{k}" for k in range(1, len(levels) + 1)])
        self.assertGreater(len(path) + 13, 255)
        self.assertLessEqual(len(path) - len(levels[-1]) - 1 + 13, 255)
        self.assertNotIn(b"Path too long", run.out)

    @unittest.skipUnless(os.path.exists(FAIL_READS), "the preloaded fault library is not built")
    def test_a_directory_not_allowed_is_named(self):
        # As root every directory may be read, so the refusal comes from the
        # preloaded library, as a directory of another user's would.
        root = make_tree(self.path("c"), {"PRIVATE/SECRET.TXT": 1, "PUBLIC/OPEN.TXT": 2})
        env = {"LD_PRELOAD": FAIL_READS, "TX_FAIL_CALL": "open", "TX_FAIL_NAME": "PRIVATE", "TX_FAIL_ERRNO": "13",
               "TROVEX_READ_AHEAD": "never",
               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
        for redirected in (["/n"], ["/n", "/e"]):
            run = run_tx(["*.TXT", "/lC", *redirected], drives={"C": root}, env=env)
            self.assertEqual(run.code, 0, redirected)
            self.assertEqual([line for line in run.lines() if line.startswith("C:")], ["C:\\PUBLIC\\OPEN.TXT"], redirected)
            self.assertIn("Access denied C:\\PRIVATE", self.console_lines(run), redirected)
            self.assertNotIn(b"Access denied", run.out, redirected)


if __name__ == "__main__":
    unittest.main()
