"""Archives packed inside archives (TROVEX_NESTED=enter), unpacked in memory
by the library of their method: made at test time by zip, lha, arj, tar,
gzip, bzip2 and xz, and by Python's zipfile for ZIP's bzip2 and LZMA methods;
ZIP's xz method, headers that state other sizes than the data gives, a bomb
and a ZIP that holds itself written from the published layouts
(fixtures/packed_zips.py)."""
import io
import os
import random
import shutil
import subprocess
import unittest
import zipfile

from fixtures import TABLE_HEADER, ArchiveCase, block, needs, packed_zips, run, table_line
from fixtures.collection import FAIL_READS
from txrun import TX, set_time

STAMP = "2024-05-06 07:08:10"
NESTED = {"TROVEX_NESTED": "enter"}
MIB = 1 << 20
METHODS = {zipfile.ZIP_STORED: "Stord", zipfile.ZIP_DEFLATED: "Defla", zipfile.ZIP_BZIP2: "   12",
           zipfile.ZIP_LZMA: "   14", 95: "   95"}


def zip_bytes(members, method=zipfile.ZIP_DEFLATED):
    """A ZIP made by Python's zipfile of {name: bytes}, every member by method, dated STAMP."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression=method) as z:
        for name, data in members.items():
            z.writestr(zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10)), data, compress_type=method)
    return out.getvalue()


def listed(data):
    """The table lines tx writes for the entries of the ZIP in data."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return [table_line(i.filename, METHODS[i.compress_type], i.file_size, i.compress_size,
                           "%04d-%02d-%02d %02d:%02d" % i.date_time[:5]) for i in z.infolist()]


def not_entered(result):
    return [line for line in result.console.decode("latin-1").splitlines() if line.startswith("Not entered")]


@needs("zip")
class UnpackedContainers(ArchiveCase):
    def zip(self, archive, *names):
        """Zips names of the root into archive (deflated, as zip does by default) and removes them."""
        run(["zip", "-q", "-X", "-9", archive] + list(names), cwd=self.root)
        for name in names:
            os.remove(os.path.join(self.root, name))
        set_time(os.path.join(self.root, archive), STAMP)

    def text(self, name, data):
        set_time(self.put(name, data), STAMP)

    def read(self, name):
        with open(os.path.join(self.root, name), "rb") as f:
            return f.read()

    def test_deflated_containers_three_levels_deep_in_every_layout(self):
        self.text("README.TXT", b"hello\n")
        self.zip("INNER.ZIP", "README.TXT")
        inner = self.read("INNER.ZIP")
        self.text("OTHER.TXT", b"x" * 100)
        self.zip("MID.ZIP", "INNER.ZIP", "OTHER.TXT")
        mid = self.read("MID.ZIP")
        self.text("README.TXT", b"outer readme\n")
        self.zip("OUTER.ZIP", "MID.ZIP", "README.TXT")
        outer = self.read("OUTER.ZIP")
        heads = ["Archive C:\\OUTER.ZIP", "Archive C:\\OUTER.ZIP\\MID.ZIP", "Archive C:\\OUTER.ZIP\\MID.ZIP\\INNER.ZIP"]

        table = self.tx("*.*", env=NESTED)
        self.assertEqual(table.code, 0)
        self.assertEqual(table.lines(), [heads[0]] + TABLE_HEADER + listed(outer) + [""]
                         + [heads[1]] + TABLE_HEADER + listed(mid) + [""]
                         + [heads[2]] + TABLE_HEADER + listed(inner) + [""]
                         + [f"OUTER.ZIP      {len(outer):6d}  May  6 24  07:08  C:\\", "",
                            "   6 files founds           "])
        self.assertEqual(not_entered(table), [])
        self.assertEqual(self.tx("README.TXT", "/n", env=NESTED).lines(),
                         ["C:\\OUTER.ZIP", "README.TXT", "", "C:\\OUTER.ZIP\\MID.ZIP\\INNER.ZIP", "README.TXT", ""])
        wide = self.tx("*.*", "/w", env=NESTED)
        self.assertEqual(block(wide, heads[1]), ["  INNER.ZIP       OTHER.TXT     "])
        self.assertEqual(block(wide, heads[2]), ["  README.TXT    "])
        self.assertEqual(self.tx("*.*", "/a", env=NESTED).lines(), heads)
        # The totals count each inner archive read as an archive and its
        # entries as archived files.
        self.assertEqual(self.tx("*.TXT", "/u", env=NESTED).lines(), [
            heads[0], "1 file (4096)                             13       13 100%", "",
            heads[1], "1 file (4096)                            100        6   6%", "",
            heads[2], "1 file (4096)                              6        6 100%", "",
            "   3 archived files              119 bytes (12 Kb)       3 archives"])

    @needs("lha", "arj", "tar", "gzip", "bzip2", "xz")
    def test_each_method_is_unpacked_by_its_library(self):
        readme = b"hello from the inside\n" * 20
        inner = zip_bytes({"README.TXT": readme})
        cases = {  # the outer archive, the chain to the inner ZIP that holds README.TXT
            "BZIP2.ZIP": (zip_bytes({"INNER.ZIP": inner}, zipfile.ZIP_BZIP2), "BZIP2.ZIP\\INNER.ZIP"),
            "LZMA.ZIP": (zip_bytes({"INNER.ZIP": inner}, zipfile.ZIP_LZMA), "LZMA.ZIP\\INNER.ZIP"),
            "XZ.ZIP": (packed_zips.archive([packed_zips.xz("INNER.ZIP", inner)]), "XZ.ZIP\\INNER.ZIP"),
            # A stored ZIP inside one unpacked in memory: read in place there.
            "HOLDER.ZIP": (zip_bytes({"MID.ZIP": zip_bytes({"INNER.ZIP": inner}, zipfile.ZIP_STORED)}),
                           "HOLDER.ZIP\\MID.ZIP\\INNER.ZIP"),
        }
        for name, (data, _) in cases.items():
            self.put(name, data)
        with open(os.path.join(self.root, "INNER.ZIP"), "wb") as f:
            f.write(inner)
        for level in ("5", "6", "7"):
            shutil.copy(os.path.join(self.root, "INNER.ZIP"), os.path.join(self.root, "IN.ZIP"))
            run(["lha", "aqo" + level, f"LH{level}.LZH", "IN.ZIP"], cwd=self.root)
            cases[f"LH{level}.LZH"] = (None, f"LH{level}.LZH\\IN.ZIP")
        for method in ("1", "2", "3"):  # ARJ's LZH methods
            run(["arj", "a", "-m" + method, "-y", f"M{method}.ARJ", "IN.ZIP"], cwd=self.root)
            cases[f"M{method}.ARJ"] = (None, f"M{method}.ARJ\\IN.ZIP")
        # A tar gzipped whole, and tars bzip2'd and xz'd under their long names,
        # each zipped: the tar is entered from the compressed file, the ZIP
        # from the tar.
        os.rename(os.path.join(self.root, "INNER.ZIP"), os.path.join(self.root, "IN.ZIP"))
        tarred = subprocess.run(["tar", "cf", "-", "IN.ZIP"], cwd=self.root, stdout=subprocess.PIPE,
                                check=True).stdout
        # Packed in two parts (members, streams) one after the other too, as
        # parallel packers write them.
        def pack(packer, data):
            return subprocess.run([packer, "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout

        for packer, name, tar, parts in (("gzip", "X.TGZ", "X.TAR", 1), ("bzip2", "y.tar.bz2", "y.tar", 1),
                                         ("xz", "z.tar.xz", "z.tar", 1), ("gzip", "X2.TGZ", "X2.TAR", 2),
                                         ("bzip2", "y2.tar.bz2", "y2.tar", 2), ("xz", "z2.tar.xz", "z2.tar", 2)):
            half = len(tarred) // 2 if parts == 2 else len(tarred)
            with open(os.path.join(self.root, name), "wb") as f:
                f.write(pack(packer, tarred[:half]) + (pack(packer, tarred[half:]) if parts == 2 else b""))
            holder = f"{packer.upper()}{parts}.ZIP"
            self.zip(holder, name)
            cases[holder] = (None, f"{holder}\\{name}\\{tar}\\IN.ZIP")
        os.remove(os.path.join(self.root, "IN.ZIP"))
        result = self.tx("README.TXT", env=NESTED)
        self.assertEqual(not_entered(result), [])
        for name, (_, chain) in cases.items():
            with self.subTest(name):
                self.assertEqual(block(result, "Archive C:\\" + chain), TABLE_HEADER + listed(inner))

    def test_damaged_packed_containers_are_named_and_the_walk_goes_on(self):
        inner = zip_bytes({"README.TXT": b"readme\n" * 100})
        good = packed_zips.deflated("GOOD.ZIP", inner)
        flipped = dict(good, name=b"FLIPPED.ZIP", data=good["data"][:20] + bytes([good["data"][20] ^ 0x55])
                       + good["data"][21:])
        wrong_crc = dict(good, name=b"BADCRC.ZIP", crc=good["crc"] ^ 1)
        cut = dict(good, name=b"CUT.ZIP", data=good["data"][:len(good["data"]) // 2])
        last = packed_zips.stored("LAST.TXT", b"last\n")
        self.put("HOLDER.ZIP", packed_zips.archive([flipped, wrong_crc, cut, good, last]))
        result = self.tx("*.*", env=NESTED)
        self.assertEqual(result.code, 0)
        self.assertEqual(not_entered(result), [f"Not entered C:\\HOLDER.ZIP\\{name}.ZIP (damaged)"
                                               for name in ("FLIPPED", "BADCRC", "CUT")])
        self.assertEqual(block(result, "Archive C:\\HOLDER.ZIP\\GOOD.ZIP"), TABLE_HEADER + listed(inner))
        self.assertIn("LAST.TXT", "\n".join(block(result, "Archive C:\\HOLDER.ZIP")))

    @unittest.skipUnless(os.path.exists(FAIL_READS), "the preloaded library that fails reads is not built")
    def test_a_read_that_fails_while_unpacking_names_the_container_unread_not_damaged(self):
        # The packed data of INNER.ZIP takes many reads of HOLDER.ZIP; the third fails.
        noise = random.Random(25).randbytes(2 * MIB)
        self.put("HOLDER.ZIP", packed_zips.archive([packed_zips.deflated("INNER.ZIP", zip_bytes({"N.DAT": noise}))]))
        self.put("NEXT.ZIP", zip_bytes({"INNER.ZIP": zip_bytes({"LAST.TXT": b"last\n"})}))
        fail = dict(NESTED, LD_PRELOAD=FAIL_READS, TX_FAIL_CALL="read", TX_FAIL_NAME="HOLDER.ZIP", TX_FAIL_AFTER="2",
                    ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        result = self.tx("*.*", env=fail)
        self.assertEqual(result.code, 161)
        console = [line for line in result.console.decode("latin-1").splitlines() if line.startswith(("Error", "Not"))]
        self.assertEqual(console, ["Error 161 reading C:\\HOLDER.ZIP (Input/output error)",
                                   "Not entered C:\\HOLDER.ZIP\\INNER.ZIP (unreadable)"])
        self.assertIn("Archive C:\\NEXT.ZIP\\INNER.ZIP", result.lines())

    def test_containers_beyond_the_memory_bounds_are_named(self):
        # BIG.ZIP states more than 32 MiB; LIAR.ZIP states 1000 bytes and
        # unpacks to 64 MiB; MIDDLE.ZIP (25 MiB unpacked) holds NEXT.ZIP
        # (20 MiB), which would be more than 40 MiB unpacked at once.
        big = packed_zips.deflated("BIG.ZIP", bytes(33 * MIB))
        liar = packed_zips.deflated("LIAR.ZIP", bytes(64 * MIB), stated_size=1000)
        nxt = packed_zips.archive([packed_zips.stored("Z.BIN", bytes(20 * MIB))])
        middle = packed_zips.archive([packed_zips.deflated("NEXT.ZIP", nxt),
                                      packed_zips.stored("PAD.BIN", bytes(25 * MIB))])
        self.put("BOUNDS.ZIP", packed_zips.archive([big, liar, packed_zips.deflated("MIDDLE.ZIP", middle)]))
        result = self.tx("*.*", env=NESTED)
        self.assertEqual(result.code, 0)
        self.assertEqual(not_entered(result), [
            "Not entered C:\\BOUNDS.ZIP\\BIG.ZIP (larger than 32 MiB unpacked)",
            "Not entered C:\\BOUNDS.ZIP\\LIAR.ZIP (larger than 32 MiB unpacked)",
            "Not entered C:\\BOUNDS.ZIP\\MIDDLE.ZIP\\NEXT.ZIP (more than 40 MiB unpacked at once)"])
        self.assertEqual(block(result, "Archive C:\\BOUNDS.ZIP\\MIDDLE.ZIP"), TABLE_HEADER + listed(middle))

    def test_what_one_archive_unpacks_inside_is_bounded_by_its_size(self):
        # Nine entries of 31 MiB of zeros each, in an archive of 300 KB.
        zeros = packed_zips.deflated("Z.ZIP", bytes(31 * MIB))
        self.put("MANY.ZIP", packed_zips.archive([dict(zeros, name=b"Z%d.ZIP" % k) for k in range(1, 10)]))
        bound = (256 * MIB + 16 * os.path.getsize(os.path.join(self.root, "MANY.ZIP"))) // MIB
        result = self.tx("*.*", env=NESTED)
        self.assertEqual(not_entered(result), [f"Not entered C:\\MANY.ZIP\\Z9.ZIP (more than {bound} MiB unpacked "
                                               "inside C:\\MANY.ZIP)"])

    def test_a_bomb_nested_ten_times_costs_bounded_memory(self):
        # Each level holds the one below it and 256 MiB of zeros whose
        # header says 1000 bytes: unpacking stops at the bound each time.
        zeros = packed_zips.deflated("ZEROS.ZIP", bytes(256 * MIB), stated_size=1000)
        level = packed_zips.archive([zeros])
        for k in range(1, 11):
            level = packed_zips.archive([packed_zips.deflated(f"BOMB{k - 1}.ZIP", level), zeros])
        self.put("BOMB10.ZIP", level)
        with open(TX, "rb") as f:
            sanitized = b"__asan_init" in f.read()
        env = dict(os.environ, TZ="UTC", TROVEX_DRIVES="C=" + self.root, **NESTED)
        timed = subprocess.run(["/usr/bin/time", "-f", "peak %M", TX, "*.*", "/lC", "/a"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, start_new_session=True)
        console = timed.stderr.decode("latin-1").splitlines()
        holders = ["C:\\BOMB10.ZIP"]
        for k in range(9, 1, -1):
            holders.append(holders[-1] + f"\\BOMB{k}.ZIP")
        self.assertIn(("Archive " + holders[-1]).encode(), timed.stdout)  # eight levels entered
        lines = [line for line in console if line.startswith("Not entered")]
        self.assertEqual(sorted(lines), sorted(
            [f"Not entered {holders[-1]}\\{name}.ZIP (more than 8 levels deep)" for name in ("BOMB1", "ZEROS")]
            + [f"Not entered {holder}\\ZEROS.ZIP (larger than 32 MiB unpacked)" for holder in holders[:-1]]))
        if not sanitized:  # a sanitizer's runtime maps memory of its own
            peak_kib = int(next(line for line in console if line.startswith("peak ")).split()[1])
            self.assertLess(peak_kib, 64 * 1024)

    def test_a_zip_that_holds_itself_ends_at_the_depth_bound(self):
        self.put("SELF.ZIP", packed_zips.quine())
        result = self.tx("*.*", "/n", env=NESTED)
        self.assertEqual(result.code, 0)
        chains = ["C:\\SELF.ZIP" + "\\SELF.ZIP" * k for k in range(9)]
        self.assertEqual(result.lines(), [line for chain in chains for line in (chain, "SELF.ZIP", "")]
                         + ["C:\\SELF.ZIP", "  10 files founds           "])
        self.assertEqual(not_entered(result), [f"Not entered {chains[-1]}\\SELF.ZIP (more than 8 levels deep)"])


if __name__ == "__main__":
    unittest.main()
