"""ZOO archives through the real tx, checked against lsar on the same file."""
import shutil
import struct
import unittest

from fixtures import TABLE_HEADER, ArchiveCase, block, lsar, table_line, zoo

METHODS = {0: "Store", 1: " Lzw ", 2: "?   2"}
# Masks that match the fixture's entries but not the archive files, so every
# heading on the result channel is an archive's.
ENTRY_MASKS = ("*.TXT", "*.DOC", "*.BIN")


class ZooArchives(ArchiveCase):
    @unittest.skipUnless(shutil.which("lsar"), "lsar (unar) is not installed")
    def test_table_agrees_with_lsar(self):
        # lsar lists the deleted entry too; tx lists it like the others.
        path = self.put("DATA.ZOO", zoo.default())
        expected = [table_line(e["XADFileName"].upper(), METHODS[e["ZooMethod"]], e["XADFileSize"],
                               e["XADCompressedSize"], e["XADLastModificationDate"]) for e in lsar(path)]
        self.assertEqual(len(expected), 4)
        self.assertTrue(any(e["ZooIsDeleted"] for e in lsar(path)))
        r = self.tx("*")
        self.assertEqual(r.code, 0)
        self.assertEqual(block(r, "Archive C:\\DATA.ZOO"), TABLE_HEADER + expected)

    def test_bare_names_are_upper_case(self):
        self.put("DATA.ZOO", zoo.default())
        r = self.tx("*", "/n+")
        self.assertEqual(block(r, "C:\\DATA.ZOO"), ["README.TXT", "NOTES.DOC", "MIXED.BIN", "OLD.TXT"])

    def test_masks_see_the_upper_case_names(self):
        self.put("DATA.ZOO", zoo.default())
        r = self.tx("*.BIN", "OLD.*", "/n+")
        self.assertEqual(block(r, "C:\\DATA.ZOO"), ["MIXED.BIN", "OLD.TXT"])

    def test_file_shorter_than_the_archive_header_is_given_up(self):
        data = zoo.default()
        self.put("SHORT.ZOO", data[:33])
        self.put("HEADER.ZOO", data[:34])  # a header whose entry lies beyond the end
        self.put("FULL.ZOO", data)
        r = self.tx(*ENTRY_MASKS, "/n+", screen=True)
        self.assertEqual(r.code, 0)
        self.assertNotIn("C:\\SHORT.ZOO", r.lines())
        self.assertNotIn("C:\\HEADER.ZOO", r.lines())
        self.assertEqual(len(block(r, "C:\\FULL.ZOO")), 4)
        self.assertIn(b"\rC:\\SHORT.ZOO", r.console)  # its progress line

    def test_chain_pointing_back_ends_the_walk(self):
        data = bytearray(zoo.default())
        second = struct.unpack_from("<I", data, zoo.ARCHIVE_HEADER_SIZE + 6)[0]
        struct.pack_into("<I", data, second + 6, zoo.ARCHIVE_HEADER_SIZE)  # second entry -> first
        self.put("LOOP.ZOO", bytes(data))
        r = self.tx("*", "/n+")
        self.assertEqual(r.code, 0)
        self.assertEqual(block(r, "C:\\LOOP.ZOO"), ["README.TXT", "NOTES.DOC"])

    def test_cut_archives_list_a_prefix_of_their_entries(self):
        data = zoo.default()
        full = ["README.TXT", "NOTES.DOC", "MIXED.BIN", "OLD.TXT"]
        cuts = list(range(0, len(data), 7)) + [len(data) - 1]
        for n in cuts:
            self.put(f"C{n}.ZOO", data[:n])
        r = self.tx(*ENTRY_MASKS, "/n+")
        self.assertEqual(r.code, 0)
        for n in cuts:
            heading = f"C:\\C{n}.ZOO"
            listed = block(r, heading) if heading in r.lines() else []
            self.assertEqual(listed, full[:len(listed)], heading)


if __name__ == "__main__":
    unittest.main()
