"""Trees that try to hang, loop or crash a walk: devices, links, huge and deep
directories, hostile names. Each case checks the exit code, the listing, and
that the run ends (the time-out is only the safety net of the test)."""
import os
import shutil
import subprocess
import unittest
import zipfile

from txrun import TreeCase, crlf, make_tree, run_tx

SAFETY = 120  # seconds; not a performance assertion


class HostileTree(TreeCase):
    def tx(self, root, *args):
        return run_tx(list(args) + ["/lC"], drives={"C": root}, timeout=SAFETY)

    def test_devices_fifos_and_links_are_never_opened_or_entered(self):
        root = make_tree(self.path("c"), {"A.DOC": 1, "SUB/B.DOC": 2})
        os.mkfifo(os.path.join(root, "X.ZIP"))
        os.symlink("/dev/zero", os.path.join(root, "Y.ARJ"))
        os.symlink("LOOP2", os.path.join(root, "LOOP1"))
        os.symlink("LOOP1", os.path.join(root, "LOOP2"))
        os.symlink("..", os.path.join(root, "SUB", "UP"))
        os.symlink(root, os.path.join(root, "SUB", "SELF"))
        os.symlink("A.DOC", os.path.join(root, "LINK.DOC"))
        r = self.tx(root, "*.*", "/n")
        self.assertEqual(r.code, 0)
        # A link to a file is a file; nothing else of the links shows.
        self.assertEqual(r.out, crlf("C:\\A.DOC", "C:\\LINK.DOC", "C:\\SUB\\B.DOC"))

    def test_unreadable_directory_is_passed_over(self):
        root = make_tree(self.path("c"), {"A.DOC": 1, "LOCKED/B.DOC": 2, "Z/C.DOC": 3})
        os.chmod(os.path.join(root, "LOCKED"), 0)
        r = self.tx(root, "*.DOC", "/n")
        self.assertEqual(r.code, 0)
        listed = r.lines()
        self.assertEqual([listed[0], listed[-1]], ["C:\\A.DOC", "C:\\Z\\C.DOC"])
        if os.geteuid() != 0:  # root reads it anyway
            self.assertNotIn("C:\\LOCKED\\B.DOC", listed)

    def test_archive_the_user_may_not_read_is_passed_over(self):
        # Root reads every file, so the run drops to an ordinary user.
        if os.geteuid() == 0 and not shutil.which("setpriv"):
            self.skipTest("setpriv is needed to run as an ordinary user")
        root = make_tree(self.path("c"), {"A.DOC": 1})
        with zipfile.ZipFile(os.path.join(root, "LOCKED.ZIP"), "w") as z:
            z.writestr("X.DOC", b"x")
        with zipfile.ZipFile(os.path.join(root, "OPEN.ZIP"), "w") as z:
            z.writestr("Y.DOC", b"y")
        os.chmod(os.path.join(root, "LOCKED.ZIP"), 0)
        for d in (self.tmp, root):
            os.chmod(d, 0o755)
        # A copy the ordinary user can reach, wherever the build lies.
        tx = shutil.copy(os.environ.get("TX", "tx"), self.path("tx"))
        os.chmod(tx, 0o755)
        prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
        env = dict(os.environ, TROVEX_DRIVES=f"C={root}")
        proc = subprocess.run(prefix + [tx, "*.DOC", "/n", "/lC"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=SAFETY,
                              start_new_session=True, cwd="/")
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(proc.stdout, crlf("C:\\OPEN.ZIP", "Y.DOC", "", "C:\\A.DOC",
                                           "   2 " + "files founds".ljust(23)))

    def test_directory_of_100000_files(self):
        root = self.path("c")
        big = os.path.join(root, "BIG")
        os.makedirs(big)
        for i in range(100000):
            open(os.path.join(big, f"F{i:06d}.TXT"), "wb").close()
        open(os.path.join(big, "ONE.DOC"), "wb").close()
        r = self.tx(root, "*.DOC", "/n")
        self.assertEqual((r.code, r.out), (0, crlf("C:\\BIG\\ONE.DOC")))
        r = self.tx(root, "*.TXT", "/u")
        self.assertEqual(r.code, 0)
        self.assertIn(b"100000 files", r.out)

    def test_tree_at_the_path_length_limit_ends(self):
        root = self.path("c")
        path = root
        for i in range(40):  # 40 * 9 characters is past the 255 of a DOS path
            path = os.path.join(path, f"D{i:07d}")
        os.makedirs(path)
        open(os.path.join(path, "DEEP.DOC"), "wb").close()
        open(os.path.join(root, "TOP.DOC"), "wb").close()
        r = self.tx(root, "*.DOC", "/n")
        self.assertEqual((r.code, r.out), (0, crlf("C:\\TOP.DOC")))
        for line in r.lines():
            self.assertLessEqual(len(line), 255)

    def test_sparse_file_over_4_gib_reports_the_largest_size(self):
        root = self.path("c")
        os.makedirs(root)
        with open(os.path.join(root, "HUGE.DOC"), "wb") as f:
            f.truncate(5 * 1024 ** 3)
        with open(os.path.join(root, "HUGE.ZIP"), "wb") as f:
            f.truncate(5 * 1024 ** 3)
        r = self.tx(root, "*.DOC", "/n", "/f")
        self.assertEqual(r.code, 0)
        self.assertIn(b"2147483647", r.out)

    def test_control_bytes_in_names_never_reach_the_output_as_controls(self):
        root = self.path("c")
        os.makedirs(root)
        open(os.path.join(root, "evil\x1b[2J\x07.doc"), "wb").close()
        forged = "x\r\nC:\\DOCS\\REAL.TXT\r\n\r\nfoo.doc"
        with zipfile.ZipFile(os.path.join(root, "EVIL.ZIP"), "w") as z:
            z.writestr("BAD\x1b]0;OWNED\x07NAME.DOC", b"x")
            z.writestr(forged, b"y")
            z.writestr("caf\xe9 \x7f.doc", b"z")
            z.writestr("PLAIN.DOC", b"w")
        r = self.tx(root, "*.DOC", "/n")
        self.assertEqual(r.code, 0)
        # The host name becomes a DOS alias; in a redirected file each control
        # byte of an entry name is a '?', so no name forges a result line (a
        # path tx-path would take) or ends its archive's group early, and the
        # console shows no escape.
        self.assertIn(b"C:\\EVIL__~1.DOC", r.out)
        self.assertIn(crlf("C:\\EVIL.ZIP", "BAD?]0;OWNED?NAME.DOC", "x??C:\\DOCS\\REAL.TXT????foo.doc",
                           "caf\xc3\xa9 ?.doc", "PLAIN.DOC", ""), r.out)
        self.assertNotIn(b"\x1b", r.out + r.console)
        table = self.tx(root, "*.DOC")
        self.assertIn(b"x??C:\\DOCS\\REAL.TXT????foo", table.out)
        self.assertEqual(table.out.count(b"REAL.TXT"), 1)
        self.assertNotIn(b"\x1b", table.out)
        # A refused drive table echoes the value the same way.
        refused = run_tx(["*.DOC"], env={"TROVEX_DRIVES": "C\x1b[31m\x07=" + root})
        self.assertEqual(refused.code, 1)
        self.assertIn(f'tx: TROVEX_DRIVES: "C?[31m?={root}" is not LETTER=DIRECTORY'.encode(), refused.console)
        self.assertNotIn(b"\x1b", refused.console)

    def test_directory_removed_while_the_walk_runs(self):
        root = self.path("c")
        for d in range(200):
            make_tree(root, {f"D{d:03d}/F{i}.DOC": 1 for i in range(50)})
        env = dict(os.environ, TROVEX_DRIVES=f"C={root}")
        proc = subprocess.Popen([os.environ.get("TX", "tx"), "*.DOC", "/n", "/lC"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        import shutil
        for d in range(199, 100, -1):
            shutil.rmtree(os.path.join(root, f"D{d:03d}"), ignore_errors=True)
        out, _ = proc.communicate(timeout=SAFETY)
        self.assertIn(proc.returncode, (0, 3))
        self.assertIn(b"C:\\D000\\F0.DOC", out)


if __name__ == "__main__":
    unittest.main()
