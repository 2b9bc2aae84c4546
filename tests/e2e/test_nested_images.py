"""Disk images inside archives (TROVEX_NESTED=enter), made at test time by
mkfs.fat and mcopy (floppy images), genisoimage (a CD-ROM image) and zip:
each image walked as a directory whose files are listed and whose archives
are searched, under paths that name the whole chain, exactly as the same
tree is listed from a host directory; the image as one level of the depth
bound; and a damaged or foreign image named on the console while the walk
goes on."""
import os
import shutil
import subprocess
import tempfile
import unittest

from fixtures import TABLE_HEADER, needs, run
from txrun import make_tree, run_tx, set_time

STAMP = "1995-06-07 08:09:10"
NESTED = {"TROVEX_NESTED": "enter"}


def stamp_tree(base):
    for dirpath, _, files in os.walk(base):
        for name in files:
            set_time(os.path.join(dirpath, name), STAMP)


def make_source(base):
    """What every image holds: plain files, a subdirectory, and a ZIP."""
    make_tree(base, {"README.TXT": b"Read me.\r\n", "NOTES.DOC": 1500, "SUB/DEEP.TXT": 26, "SUB/MORE/LAST.DOC": 37})
    make_tree(base + "-zipped", {"MANUAL.DOC": 700, "SRC/MAIN.C": 300})
    stamp_tree(base + "-zipped")
    run(["zip", "-q", "-X", "-r", os.path.join(base, "PACK.ZIP"), "MANUAL.DOC", "SRC"], cwd=base + "-zipped")
    stamp_tree(base)


def floppy(path, source, kib=1440):
    """A FAT12 floppy image of the tree, its times kept (mcopy -m)."""
    env = dict(os.environ, TZ="UTC", MTOOLS_SKIP_CHECK="1")
    subprocess.run(["mkfs.fat", "-C", path, str(kib)], check=True, stdout=subprocess.DEVNULL, env=env)
    names = sorted(os.listdir(source))
    subprocess.run(["mcopy", "-s", "-m", "-i", path] + [os.path.join(source, n) for n in names] + ["::/"],
                   check=True, env=env)


def zip_stored(archive, cwd, *names):
    run(["zip", "-q", "-X", "-0", archive] + list(names), cwd=cwd)
    set_time(archive, STAMP)


def tx(root, *args, env=NESTED):
    return run_tx(list(args) + ["/lC"], drives={"C": root}, env=env)


@needs("zip", "mkfs.fat", "mcopy", "genisoimage")
class ImagesInArchives(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tx-nested-images-")
        cls.source = os.path.join(cls.work, "TREE")
        make_source(cls.source)
        cls.images = os.path.join(cls.work, "images")
        os.makedirs(cls.images)
        floppy(os.path.join(cls.images, "DISK.IMA"), cls.source)
        run(["genisoimage", "-quiet", "-o", os.path.join(cls.images, "CD.ISO"), cls.source])
        for name in ("DISK.IMA", "CD.ISO"):
            set_time(os.path.join(cls.images, name), STAMP)
        # The host directory the listings inside the images are held to.
        cls.host = os.path.join(cls.work, "host")
        shutil.copytree(cls.source, os.path.join(cls.host, "TREE"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def drive(self, name):
        root = os.path.join(self.work, name)
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        return root

    def holder(self, image, as_name=None):
        """A drive whose one archive, HOLD.ZIP, holds the image stored."""
        root = self.drive("holder")
        staged = os.path.join(self.work, "staged")
        shutil.rmtree(staged, ignore_errors=True)
        os.makedirs(staged)
        shutil.copy2(os.path.join(self.images, image), os.path.join(staged, as_name or image))
        zip_stored(os.path.join(root, "HOLD.ZIP"), staged, as_name or image)
        return root

    def test_an_image_is_listed_as_the_same_tree_on_a_host_directory(self):
        # Masks that leave the image's own entry out: the listing is then the
        # host tree's, with the chain in place of the directory's path.
        layouts = [("*.TXT", "*.DOC", "*.C"), ("*.DOC", "/n"), ("*.DOC", "*.TXT", "/w"), ("*.C", "/a"),
                   ("M*.*", "/s-"), ("*.TXT", "*.C", "/b-")]
        for image, as_name in (("DISK.IMA", None), ("DISK.IMA", "FLOPPY.VFD"), ("DISK.IMA", "HARD.IMG"),
                               ("CD.ISO", None)):
            root = self.holder(image, as_name)
            chain = "C:\\HOLD.ZIP\\" + (as_name or image)
            for args in layouts:
                with self.subTest(image=as_name or image, args=args):
                    host = tx(self.host, *args, "/rC:\\TREE")
                    inside = tx(root, *args)
                    self.assertEqual(inside.code, 0, inside.console[-300:])
                    self.assertTrue(host.out)
                    self.assertEqual(inside.text(), host.text().replace("C:\\TREE", chain))
                    self.assertNotIn(b"Not entered", inside.console)

    def test_summary_counts_the_image_as_directories_and_its_archives_as_archives(self):
        root = self.holder("DISK.IMA")
        totals = tx(root, "*.TXT", "*.C", "/u").lines()
        # README.TXT and SUB\DEEP.TXT on the image, SRC\MAIN.C in PACK.ZIP;
        # two archives read (HOLD.ZIP and PACK.ZIP), the image none. The
        # allocation unit is the first drive's, as for images on a walk.
        self.assertEqual(totals[-4:], [
            "   2 files on disk                36 bytes (8 Kb)",
            "   1 archived file               300 bytes (4 Kb)        2 archives",
            "   3 files founds                336 bytes (12 Kb)", ""])

    def test_without_the_setting_the_image_is_an_entry_only(self):
        root = self.holder("DISK.IMA")
        plain = tx(root, "*.*", "/n", env={})
        self.assertEqual(plain.lines(), ["C:\\HOLD.ZIP", "DISK.IMA", "", "C:\\HOLD.ZIP", "   2 files founds           "])

    def test_an_imz_is_searched_as_the_zip_it_is_on_the_drive_and_in_an_archive(self):
        root = self.drive("imz")
        zip_stored(os.path.join(root, "DISK.IMZ"), self.images, "DISK.IMA")
        # As collections ship them: the image deflated in its IMZ, the IMZ
        # deflated in turn; both read in memory.
        run(["zip", "-q", "-X", "-9", os.path.join(self.work, "FLOPPY.IMZ"), "DISK.IMA"], cwd=self.images)
        run(["zip", "-q", "-X", "-9", os.path.join(root, "WRAP.ZIP"), "FLOPPY.IMZ"], cwd=self.work)
        r = tx(root, "*.TXT", "/n")
        self.assertEqual(r.lines(), [
            "C:\\DISK.IMZ\\DISK.IMA\\README.TXT", "C:\\DISK.IMZ\\DISK.IMA\\SUB\\DEEP.TXT",
            "C:\\WRAP.ZIP\\FLOPPY.IMZ\\DISK.IMA\\README.TXT", "C:\\WRAP.ZIP\\FLOPPY.IMZ\\DISK.IMA\\SUB\\DEEP.TXT"])
        self.assertEqual(tx(root, "DISK.IMA", "/a").lines(), ["Archive C:\\DISK.IMZ", "Archive C:\\WRAP.ZIP\\FLOPPY.IMZ"])
        # Without the setting an IMZ on the drive is a plain file.
        self.assertEqual(tx(root, "*.TXT", "/n", env={}).lines(), ["No file found."])

    @unittest.skipUnless(shutil.which("7z"), "needs 7z")
    def test_a_7z_holding_an_imz_holding_a_floppy_holding_a_zip(self):
        # As image collections ship a disk: 7z (Copy) around an IMZ around
        # the floppy, whose ZIP holds the source file a user looks for.
        staged = self.drive("winworld")
        zip_stored(os.path.join(staged, "DISK1.IMZ"), self.images, "DISK.IMA")
        root = self.drive("winworld-drive")
        run(["7z", "a", "-mx0", os.path.join(root, "PRODUCT.7Z"), "DISK1.IMZ"], cwd=staged)
        r = tx(root, "*.C")
        chain = "C:\\PRODUCT.7Z\\DISK1.IMZ\\DISK.IMA\\PACK.ZIP"
        lines = r.lines()
        self.assertEqual(lines[:3], ["Archive " + chain] + TABLE_HEADER)
        self.assertTrue(lines[3].startswith("SRC\\MAIN.C".ljust(30) + " Defla     300 "), lines[3])
        self.assertNotIn(b"Not entered", r.console)

    def test_an_image_in_an_archive_on_an_image_the_walk_enters(self):
        # A CD-ROM image on the drive (TROVEX_IMAGES=enter) whose ZIP holds
        # the floppy: the chain runs through both.
        staged = self.drive("cd")
        zip_stored(os.path.join(staged, "WRAP.ZIP"), self.images, "DISK.IMA")
        root = self.drive("cd-drive")
        run(["genisoimage", "-quiet", "-o", os.path.join(root, "CD.ISO"), staged])
        r = tx(root, "*.TXT", "/n", env=dict(NESTED, TROVEX_IMAGES="enter"))
        self.assertEqual(r.lines(), ["C:\\CD.ISO\\WRAP.ZIP\\DISK.IMA\\README.TXT",
                                     "C:\\CD.ISO\\WRAP.ZIP\\DISK.IMA\\SUB\\DEEP.TXT"])
        self.assertNotIn(b"Not entered", r.console)

    def test_an_image_is_one_level_of_the_depth_bound(self):
        # Z7.ZIP holds Z6.ZIP ... holds Z0.ZIP, which holds the image: the
        # image is the eighth level, entered; the ZIP on it the ninth.
        staged = os.path.join(self.work, "chain")
        shutil.rmtree(staged, ignore_errors=True)
        os.makedirs(staged)
        floppy(os.path.join(staged, "SMALL.IMA"), self.source, kib=720)
        zip_stored(os.path.join(staged, "Z0.ZIP"), staged, "SMALL.IMA")
        for level in range(1, 8):
            zip_stored(os.path.join(staged, f"Z{level}.ZIP"), staged, f"Z{level - 1}.ZIP")
        root = self.drive("deep")
        shutil.move(os.path.join(staged, "Z7.ZIP"), root)
        r = tx(root, "*.TXT", "/n")
        chain = "C:\\Z7.ZIP" + "".join(f"\\Z{level}.ZIP" for level in range(6, -1, -1)) + "\\SMALL.IMA"
        self.assertEqual(r.lines()[:2], [chain + "\\README.TXT", chain + "\\SUB\\DEEP.TXT"])
        console = r.console.decode("latin-1").splitlines()
        self.assertIn(f"Not entered {chain}\\PACK.ZIP (more than 8 levels deep)", console)

    def test_damaged_and_foreign_images_are_named_and_the_walk_goes_on(self):
        staged = os.path.join(self.work, "bad")
        shutil.rmtree(staged, ignore_errors=True)
        os.makedirs(staged)
        with open(os.path.join(self.images, "DISK.IMA"), "rb") as f:
            floppy_bytes = f.read()
        with open(os.path.join(self.images, "CD.ISO"), "rb") as f:
            cd_bytes = f.read()
        pieces = {
            # A text that happens to be named as an image.
            "NOTES.IMA": b"not a disk\r\n" * 100,
            # Its tables and root directory whole, the files' data cut away.
            "CUT.IMA": floppy_bytes[:17000],
            # The volume descriptors, not the root directory.
            "CUT.ISO": cd_bytes[:40000],
            "AFTER.TXT": b"after\r\n",
        }
        for name, data in pieces.items():
            with open(os.path.join(staged, name), "wb") as f:
                f.write(data)
            set_time(os.path.join(staged, name), STAMP)
        root = self.drive("damaged")
        zip_stored(os.path.join(root, "BAD.ZIP"), staged, *pieces)
        shutil.copy2(os.path.join(self.images, "CD.ISO"), os.path.join(staged, "GOOD.ISO"))
        zip_stored(os.path.join(root, "GOOD.ZIP"), staged, "GOOD.ISO")
        r = tx(root, "*.TXT", "/n")
        self.assertEqual(r.code, 0)
        console = [line for line in r.console.decode("latin-1").splitlines() if line]
        self.assertEqual(console[1:], [
            "Not entered C:\\BAD.ZIP\\NOTES.IMA (no FAT or ISO 9660 volume)",
            "Damaged image C:\\BAD.ZIP\\CUT.IMA\\PACK.ZIP",
            "Damaged image C:\\BAD.ZIP\\CUT.IMA\\SUB",
            "Damaged image C:\\BAD.ZIP\\CUT.ISO"])
        # The names the cut floppy's root still gives are listed; the entry
        # after the images, and the next archive's image, are searched.
        self.assertEqual(r.lines(), [
            "C:\\BAD.ZIP", "AFTER.TXT", "",
            "C:\\BAD.ZIP\\CUT.IMA\\README.TXT",
            "C:\\GOOD.ZIP\\GOOD.ISO\\README.TXT",
            "C:\\GOOD.ZIP\\GOOD.ISO\\SUB\\DEEP.TXT",
            "   4 files founds           "])


if __name__ == "__main__":
    unittest.main()
