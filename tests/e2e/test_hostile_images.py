"""Damaged disk images through the real binary: a FAT floppy image and an
ISO, each holding a tree with a ZIP, cut at a sample of lengths and with
seeded random bit flips in the sectors that describe the volume and its
directories, each searched whole as a drive. Every run must end (the
time-out is only the safety net) with exit code 0, with the failed read
of data placed beyond the end of a cut image reported (exit code 161),
with the one-line refusal of a file that no longer holds an image (exit
code 1), or with a clean fatal stop; and no path may be listed twice.
"""
import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest

from txrun import TX, TreeCase, make_tree, run_tx, set_time

TOOLS = ("mkfs.fat", "mcopy", "genisoimage", "zip")
UTC = dict(os.environ, TZ="UTC", MTOOLS_SKIP_CHECK="1")
SAFETY = 60   # seconds for one run; not a performance assertion
CUTS = 60     # cut copies per image
FLIPS = 150   # bit-flipped copies per image


def run(*args, cwd=None):
    subprocess.run(list(args), cwd=cwd, env=UTC, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@unittest.skipUnless(all(shutil.which(t) for t in TOOLS), "needs " + ", ".join(TOOLS))
class HostileImages(TreeCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tx-hostile-images-")
        tree = make_tree(os.path.join(cls.work, "tree"), {
            "README.TXT": b"read me\r\n", "DOCS/LETTER.DOC": 3000, "DOCS/DEEP/ER/NOTE.TXT": 40,
            "Long File Name.txt": 10, "GAMES/INSTALL.DOC": 37})
        run("zip", "-q", "-r", os.path.join(tree, "PACK.ZIP"), "DOCS", cwd=tree)
        for dirpath, _, files in os.walk(tree):
            for f in files:
                set_time(os.path.join(dirpath, f), "1995-01-02 03:04:05")
        cls.images = {}
        fat = os.path.join(cls.work, "FLOPPY.IMA")
        run("mkfs.fat", "-C", "-F", "12", "-r", "32", fat, "360")
        run("mcopy", "-s", "-m", "-i", fat, *[os.path.join(tree, n) for n in sorted(os.listdir(tree))], "::/")
        iso = os.path.join(cls.work, "CD.ISO")
        run("genisoimage", "-quiet", "-iso-level", "2", "-o", iso, tree)
        for path in (fat, iso):
            with open(path, "rb") as f:
                cls.images[os.path.basename(path)] = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def walk(self, data, label):
        path = self.path("DAMAGED.IMG")
        with open(path, "wb") as f:
            f.write(data)
        r = run_tx(["*.*", "/n", "/lD"], drives={"D": path}, timeout=SAFETY)
        text = r.text()
        if r.code == 1:
            self.assertEqual(r.out, b"", label)
            self.assertIn("holds no disk image", r.console.decode("latin-1"), label)
            return None
        console = r.console.decode("latin-1").replace("\r", "\n").splitlines()
        if r.code == 161:  # data the records place beyond the end of a cut image
            self.assertTrue(any(line.startswith("Error 161 reading D:\\") for line in console), label)
        elif r.code != 0:
            self.assertIn("Runtime error ", text, f"{label}: exit {r.code}")
        # Names only: a file's full path, or an archive's path followed by
        # its matching entries, which do not begin with the drive.
        lines = r.lines()
        files, archives = [], []
        for k, line in enumerate(lines):
            if not line.startswith("D:\\"):
                continue
            following = lines[k + 1] if k + 1 < len(lines) else ""
            heading = following != "" and not following.startswith(("D:\\", " ", "Runtime error"))
            (archives if heading else files).append(line)
        for listed in (files, archives):
            self.assertEqual(len(listed), len(set(listed)), f"{label}: a path listed twice")
        return files + archives

    def test_intact_images_list_the_tree(self):
        for name, data in self.images.items():
            paths = self.walk(data, name)
            self.assertIn("D:\\DOCS\\DEEP\\ER\\NOTE.TXT", paths, name)
            self.assertIn("D:\\PACK.ZIP", paths, name)

    def test_cut_copies(self):
        for name, data in self.images.items():
            rng = random.Random(name)
            lengths = sorted({0, 1, 511, 512, 2048 * 16 + 1, 2048 * 17} |
                             {rng.randrange(len(data)) for _ in range(CUTS)})
            for length in lengths:
                self.walk(data[:length], f"{name} cut at {length}")

    def test_bit_flips_in_the_volume_and_directory_sectors(self):
        for name, data in self.images.items():
            rng = random.Random(name + "flips")
            # Where the damage matters: boot sector, tables and directories
            # lie in the first sectors of both images.
            span = min(len(data), 48 * 1024)
            for k in range(FLIPS):
                damaged = bytearray(data)
                for _ in range(rng.randrange(1, 12)):
                    at = rng.randrange(span)
                    damaged[at] ^= 1 << rng.randrange(8)
                self.walk(bytes(damaged), f"{name} flips #{k}")


def fat32_boot_sector(bytes_per_sector, total_sectors, fat_sectors):
    """A FAT32 boot sector of one table, one sector per cluster, root at cluster 2."""
    s = bytearray(512)
    s[0:3] = b"\xEB\x3C\x90"
    s[3:11] = b"MSWIN4.1"
    struct.pack_into("<HBHBHHBH", s, 11, bytes_per_sector, 1, 1, 1, 0, 0, 0xF8, 0)
    struct.pack_into("<III", s, 32, total_sectors, fat_sectors, 0)
    struct.pack_into("<I", s, 44, 2)
    s[510:512] = b"\x55\xAA"
    return bytes(s)


def peak_kilobytes(args, env):
    """The peak resident size of one run of tx, its exit code and its output."""
    proc = subprocess.Popen([TX] + args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    out = proc.stdout.read()
    proc.stdout.close()
    _, status, usage = os.wait4(proc.pid, 0)
    return usage.ru_maxrss, os.waitstatus_to_exitcode(status), out


class ClaimedVolumeSize(TreeCase):
    def test_a_boot_sector_claiming_terabytes_costs_what_the_image_holds(self):
        # Four thousand million clusters claimed by an image of 2.5 KB: the
        # memory that follows its cluster chains is bounded by the image.
        path = self.path("HUGE.IMG")
        with open(path, "wb") as f:
            f.write(fat32_boot_sector(4096, 0xFFFFFFFF, 0x500000) + bytes(2048))
        env = dict(os.environ, TZ="UTC", TROVEX_DRIVES=f"D={path}")
        peak, code, out = peak_kilobytes(["*.*", "/n", "/lD"], env)
        # Its root directory lies beyond the end of the image: a failed read.
        self.assertEqual((code, out), (161, b"No file found.\r\n"))
        self.assertLess(peak, 200 * 1024, "peak resident kilobytes")


@unittest.skipUnless(all(shutil.which(t) for t in ("mkfs.fat", "mmd", "mcopy", "genisoimage")),
                     "needs mkfs.fat, mmd, mcopy, genisoimage")
class DirectoriesUnderSeveralNames(TreeCase):
    def test_a_directory_recorded_twice_is_listed_under_both_names(self):
        # genisoimage records a directory it meets twice (here through two
        # graft points) once, under both names, its subtree with it.
        src = make_tree(self.path("src"), {"SUB/F.TXT": 1, "SUB/DEEP/G.TXT": 2})
        iso = self.path("GRAFT.ISO")
        run("genisoimage", "-quiet", "-graft-points", "-o", iso, f"A/={src}", f"B/={src}")
        r = run_tx(["*.TXT", "/n", "/lD"], drives={"D": iso})
        self.assertEqual((r.code, r.lines()), (0, ["D:\\A\\SUB\\F.TXT", "D:\\A\\SUB\\DEEP\\G.TXT",
                                                   "D:\\B\\SUB\\F.TXT", "D:\\B\\SUB\\DEEP\\G.TXT"]))

    def test_a_chain_of_cross_linked_directories_is_not_walked_by_every_path(self):
        # L\A\A...\A\X.TXT, 8 levels, each with a second entry B whose
        # cluster is A's: 2^8 paths lead to X.TXT, 2^40 with 40 levels on a
        # floppy. A directory is entered through each entry naming it and by
        # 16 paths more: X.TXT's, named by two entries, by 18.
        path = self.path("CROSS.IMA")
        levels = 8
        run("mkfs.fat", "-C", "-F", "12", path, "1440")
        dirs = ["::/L"] + ["::/L" + "/A" * k for k in range(1, levels + 1)]
        run("mmd", "-i", path, dirs[0])
        for d in dirs[:-1]:
            run("mmd", "-i", path, d + "/A", d + "/B")
        make_tree(self.path("x"), {"X.TXT": 2})
        run("mcopy", "-i", path, self.path("x", "X.TXT"), dirs[-1] + "/")
        with open(path, "r+b") as f:
            data = bytearray(f.read())
            # A 1.44 MB floppy: root directory at sector 19, cluster 2 at 33.
            root, first = 19 * 512, 33 * 512

            def entries(at, count):
                return {bytes(data[at + 32 * k:at + 32 * k + 11]): at + 32 * k for k in range(count)}

            def cluster(entry):
                return struct.unpack_from("<H", data, entry + 26)[0]

            at = first + (cluster(entries(root, 224)[b"L          "]) - 2) * 512
            for _ in range(levels):
                named = entries(at, 16)
                a, b = named[b"A          "], named[b"B          "]
                data[b + 26:b + 28] = data[a + 26:a + 28]
                at = first + (cluster(a) - 2) * 512
            f.seek(0)
            f.write(data)
        r = run_tx(["X.TXT", "/n", "/lD"], drives={"D": path})
        lines = r.lines()
        self.assertEqual((r.code, len(lines), len(set(lines))), (0, 18, 18))
        self.assertEqual(lines[0], "D:\\L" + "\\A" * levels + "\\X.TXT")

@unittest.skipUnless(all(shutil.which(t) for t in ("mkfs.fat", "mmd")), "needs mkfs.fat, mmd")
class ManyImagesEntered(TreeCase):
    def test_what_the_walk_keeps_of_an_image_goes_when_it_has_left_it(self):
        # Images of 1000 directories each, entered on a host drive: five
        # times as many cost no more memory (they cost 450 bytes a
        # directory when every image's record stayed).
        image = self.path("DIRS.IMG")
        run("mkfs.fat", "-C", image, "8192")
        run("mmd", "-i", image, "::/S")
        run("mmd", "-i", image, *[f"::/S/D{k:04}" for k in range(1000)])
        with open(image, "rb") as f:
            data = f.read()
        peaks = []
        for count in (20, 100):
            tree = self.path(f"c{count}")
            os.makedirs(tree)
            for k in range(count):
                with open(os.path.join(tree, f"D{k}.IMG"), "wb") as f:
                    f.write(data)
            env = dict(os.environ, TZ="UTC", TROVEX_IMAGES="enter", TROVEX_DRIVES=f"C={tree}",
                       ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0")
            peak, code, _ = peak_kilobytes(["X.TXT", "/n", "/lC"], env)
            self.assertEqual(code, 0)
            peaks.append(peak)
        self.assertLess(peaks[1] - peaks[0], 10 * 1024, peaks)


if __name__ == "__main__":
    unittest.main()
