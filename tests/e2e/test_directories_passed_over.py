"""A directory the walk cannot search is named on the console, never in the
results, and the exit code stays: one too deep for the DOS path limit, and
one the user may not read."""
import os
import subprocess
import unittest

from txrun import TX, TreeCase, make_tree, run_tx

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



class StartDirectory(TreeCase):
    """/c searches the working directory, however deep its host path, and
    never the drive's root without a word."""

    def run_in(self, root, parts, args):
        # A host path past the kernel's 4096 bytes cannot be given to chdir
        # whole: tx's process goes down one directory at a time.
        def enter():
            for part in [root, *parts]:
                os.chdir(part)
        env = dict(os.environ, TROVEX_DRIVES=f"C={root}", TZ="UTC")
        proc = subprocess.run([TX, *args], env=env, preexec_fn=enter, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60, start_new_session=True)
        return proc.returncode, proc.stdout.decode("latin-1").split("\r\n"), proc.stderr.decode("latin-1")

    def make_deep(self, root, parts):
        fd = os.open(root, os.O_RDONLY)
        try:
            for part in parts:
                os.mkdir(part, dir_fd=fd)
                fd, parent = os.open(part, os.O_RDONLY, dir_fd=fd), fd
                os.close(parent)
            with open(os.open("HERE.DOC", os.O_WRONLY | os.O_CREAT, dir_fd=fd), "wb") as f:
                f.write(b"x")
        finally:
            os.close(fd)

    def test_a_working_directory_past_the_host_path_limit_is_searched(self):
        root = make_tree(self.path("c"), {"ROOT.DOC": 1})
        parts = [f"{k:02}" + "x" * 250 for k in range(20)]  # 5,040 bytes of host path
        self.make_deep(root, parts)
        code, out, err = self.run_in(root, parts, ["*.DOC", "/c", "/n"])
        self.assertEqual(code, 0, err)
        found = [line for line in out if line.startswith("C:")]
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].endswith("\\HERE.DOC"), found)
        self.assertNotIn("tx:", err)

    def test_a_working_directory_without_a_dos_path_is_said(self):
        root = make_tree(self.path("c"), {"ROOT.DOC": 1})
        parts = [f"level{k}" for k in range(1, 41)]
        self.make_deep(root, parts)
        code, out, err = self.run_in(root, parts, ["*.DOC", "/c", "/n"])
        self.assertEqual(code, 0, err)
        self.assertIn("tx: the working directory has no DOS path on drive C; its current directory is C:\\", err)


if __name__ == "__main__":
    unittest.main()
