"""The program run: banner, channels, stored defaults, stops and exit codes."""
import os
import resource
import shutil
import subprocess
import unittest

from txrun import TX, TreeCase, crlf, drives_value, make_tree, run_tx


def patched_copy(dest, edits):
    """A copy of tx whose stored defaults block has the given bytes changed."""
    with open(TX, "rb") as f:
        data = bytearray(f.read())
    start = data.find(b"\x07Config:")
    assert start >= 0 and data.find(b"\x07Config:", start + 1) < 0, "exactly one defaults block"
    for offset, value in edits.items():
        data[start + offset:start + offset + len(value)] = value
    with open(dest, "wb") as f:
        f.write(data)
    os.chmod(dest, 0o755)
    return dest


class Spine(TreeCase):
    def setUp(self):
        super().setUp()
        self.root = make_tree(self.path("c"), {"A.DOC": 3, "SUB/B.DOC": 4})

    def test_banner_on_console_never_in_redirected_output(self):
        r = run_tx(["*.DOC", "/n", "/lC"], drives={"C": self.root})
        self.assertEqual(r.code, 0)
        self.assertEqual(r.out, crlf("C:\\A.DOC", "C:\\SUB\\B.DOC"))
        self.assertTrue(r.console.startswith(b"Trovex "))

    def test_drive_that_does_not_exist_is_passed_over(self):
        r = run_tx(["*.DOC", "/n", "/lQCR"], drives={"C": self.root})
        self.assertEqual((r.code, r.out), (0, crlf("C:\\A.DOC", "C:\\SUB\\B.DOC")))

    def test_default_drive_list_and_start_directory(self):
        other = make_tree(self.path("d"), {"C.DOC": 1})
        r = run_tx(["*.DOC", "/n"], drives={"C": self.root, "D": other})
        self.assertEqual(r.out, crlf("C:\\A.DOC", "C:\\SUB\\B.DOC", "D:\\C.DOC"))

    def test_patched_defaults_take_effect(self):
        other = make_tree(self.path("d"), {"C.DOC": 1})
        tx = patched_copy(self.path("tx"), {8: b"\x00", 88: b"\x01C"})  # SubdirsAlso off, Drives "C"
        r = run_tx(["*.DOC", "/n", "/e"], drives={"C": self.root, "D": other}, tx=tx)
        self.assertEqual(r.out, crlf("C:\\A.DOC"))
        help_screen = run_tx(["/?"], tx=tx).console.decode("latin-1")
        self.assertIn("  /s -  Subdirs also", help_screen)
        self.assertIn("Look drives: C           ", help_screen)

    def test_hand_patched_counts_beyond_their_room_read_no_further(self):
        # Drives with a count of 255 is taken as its 26 characters: "CDE" and
        # 23 bytes of 0, none of them a drive.
        tx = patched_copy(self.path("tx"), {88: b"\xff", 134: b"\xff"})
        r = run_tx(["*.DOC", "/n"], drives={"C": self.root}, tx=tx)
        self.assertEqual((r.code, r.out), (0, crlf("C:\\A.DOC", "C:\\SUB\\B.DOC")))

    def test_full_output_is_a_fatal_write_error(self):
        env = dict(os.environ, TROVEX_DRIVES=drives_value({"C": self.root}))
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([TX, "*.DOC", "/lC"], stdout=full, stderr=subprocess.PIPE,
                                  env=env, timeout=60, start_new_session=True)
        self.assertEqual(proc.returncode, 101)

    def test_failed_open_stops_with_its_error_number_and_runtime_line(self):
        with open(TX, "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("the sanitizer runtime needs descriptors of its own")
        # A self-extractor is opened twice; with room for one more descriptor
        # the second open fails (too many open files, DOS error 4).
        make_tree(self.root, {"SETUP.EXE": b"MZ" + b"\0" * 300})
        env = dict(os.environ, TROVEX_DRIVES=drives_value({"C": self.root}))
        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))
        proc = subprocess.run([TX, "*.DOC", "/n", "/lC", "/s-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=env, timeout=60, start_new_session=True, preexec_fn=limit)
        self.assertEqual(proc.returncode, 4, proc.stdout)
        lines = proc.stdout.split(b"\r\n")
        self.assertTrue(lines[-2].startswith(b"Runtime error 4 at "), proc.stdout)
        self.assertTrue(lines[-2].endswith(b"."))


if __name__ == "__main__":
    unittest.main()
