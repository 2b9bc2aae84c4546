"""Reading ahead changes nothing but the waiting: every run gives the same
bytes, on the console and in the results, with the helpers forced on as with
them off, on a tree with what a walk meets (nested and long names, archives,
a large directory, links, a FIFO, an unreadable directory)."""
import os
import subprocess
import unittest
import zipfile

from txrun import TX, TreeCase, make_tree, run_tx

SAFETY = 120  # seconds; the net of the test, not a performance assertion
FAIL_ALLOCATIONS = os.path.join(os.environ.get("TX_BUILD_DIR", ""), "tests", "faults", "libtx_fail_allocations.so")


class ReadAhead(TreeCase):
    def setUp(self):
        super().setUp()
        files = {f"BIG/F{i:04d}.{'DOC' if i % 7 == 0 else 'TXT'}": i for i in range(400)}
        for d in range(6):
            for e in range(4):
                files[f"D{d}/E{e}/NOTE{e}.DOC"] = d * 10 + e
                files[f"D{d}/E{e}/read me later.txt"] = 5
        files.update({"A.DOC": 1, "Long Name Directory/Another long name.doc": 2, "EMPTY": None, "LOCKED/X.DOC": 3})
        self.root = make_tree(self.path("c"), files)
        for d in range(6):
            with zipfile.ZipFile(os.path.join(self.root, f"D{d}", f"PACK{d}.ZIP"), "w") as z:
                for k in range(5):
                    z.writestr(f"IN{k}.DOC", b"x" * (k + d))
                    z.writestr(f"SUB/IN{k}.TXT", b"y" * k)
        os.mkfifo(os.path.join(self.root, "D1", "PIPE.ZIP"))
        os.symlink("A.DOC", os.path.join(self.root, "LINK.DOC"))
        os.symlink("..", os.path.join(self.root, "D2", "UP"))
        os.chmod(os.path.join(self.root, "LOCKED"), 0)

    def both(self, *args):
        runs = {mode: run_tx(list(args) + ["/lC"], drives={"C": self.root}, timeout=SAFETY,
                             env={"TROVEX_READ_AHEAD": mode}) for mode in ("never", "always")}
        return runs["never"], runs["always"]

    def test_same_bytes_with_and_without_helpers(self):
        for args in (["*.DOC"], ["*.*", "/n"], ["*.DOC", "/s-"], ["*.TXT", "/a", "/f"], ["*.DOC", "/p"],
                     ["IN#.*", "/e", "/b-"], ["*.DOC", "/x-", "/w"]):
            off, on = self.both(*args)
            self.assertEqual(off.code, 0, args)
            self.assertEqual((on.code, on.out, on.console), (off.code, off.out, off.console), args)
        self.assertIn(b"C:\\D5\\PACK5.ZIP", off.out)  # the last case found archived names too

    def test_helpers_out_of_memory_leave_the_walk_alone(self):
        # Every allocation of a helper thread fails: the helpers end, the
        # walk reads everything itself, and the run comes out the same.
        with open(TX, "rb") as f:
            image = f.read()
        if b"__asan_init" in image or b"__tsan_init" in image:
            self.skipTest("a sanitizer's runtime has an allocator of its own")
        mark = self.path("helper-failed")
        off, _ = self.both("*.DOC", "/f")
        on = run_tx(["*.DOC", "/f", "/lC"], drives={"C": self.root}, timeout=SAFETY,
                    env={"TROVEX_READ_AHEAD": "always", "LD_PRELOAD": FAIL_ALLOCATIONS, "TX_FAIL_MARK": mark})
        self.assertTrue(os.path.exists(mark), "no helper allocation failed")
        self.assertEqual((on.code, on.out, on.console), (off.code, off.out, off.console))

    def test_few_handles_leave_the_walk_alone(self):
        # Forced on with few handles (where the helpers stay off) and with
        # enough of them, the run comes out the same and without a failed open.
        env = dict(os.environ, TROVEX_DRIVES=f"C={self.root}", TROVEX_READ_AHEAD="always", TZ="UTC")
        results = []
        for limit in (64, 1024):
            proc = subprocess.run(["sh", "-c", f'ulimit -n {limit} && exec "$0" "$@"', TX, "*.DOC", "/lC"],
                                  env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=SAFETY, start_new_session=True)
            results.append((proc.returncode, proc.stdout))
        self.assertEqual(results[0], results[1])
        self.assertEqual(results[0][0], 0)


if __name__ == "__main__":
    unittest.main()
