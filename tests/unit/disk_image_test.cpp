// Disk images read as DOS saw them, on images made here by the real tools
// (mkfs.fat and mtools, genisoimage), and on hand-made ones where no tool
// writes the case (a file in several extents, a damaged chain).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/images/disk_image.h"
#include "platform/linux/images/fat_volume.h"
#include "run/packed_time.h"

namespace fs = std::filesystem;

namespace {

struct Listed {
  std::string name;
  int attr;
  uint64_t size;
  bool operator==(const Listed&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Listed& l) {
  return out << l.name << "/" << std::hex << l.attr << std::dec << "/" << l.size;
}

class DiskImages : public ::testing::Test {
 protected:
  fs::path root;

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    char pattern[] = "/tmp/tximage-XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::string At(const std::string& rel) { return (root / rel).string(); }
  fs::path Make(const std::string& rel, const std::string& content, const char* time = "1995-06-15 13:45:30") {
    const fs::path path = root / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    Run("touch -d '" + std::string(time) + "' '" + path.string() + "'");
    return path;
  }
  static void Run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }
};

struct Opened {
  DiskImagePtr image;
  ImageDirectory directory;
};

// The directory at a path of DOS names below the root ("" is the root).
ImageDirectory DirectoryAt(DiskImage& image, const std::vector<std::string>& path) {
  ImageDirectory directory;
  int error = 0;
  EXPECT_TRUE(ReadImageDirectory(image, RootRuns(image), true, directory, error));
  for (const std::string& name : path) {
    const ImageEntry* found = nullptr;
    for (const ImageEntry& e : directory.Entries)
      if (e.Name == name) found = &e;
    EXPECT_NE(found, nullptr) << name;
    if (found == nullptr) return {};
    const std::vector<ImageRun> runs = RunsOf(image, directory, *found);
    ImageDirectory next;
    EXPECT_TRUE(ReadImageDirectory(image, runs, false, next, error));
    directory = std::move(next);
  }
  return directory;
}

std::vector<Listed> Listing(const ImageDirectory& directory) {
  std::vector<Listed> listed;
  for (const ImageEntry& e : directory.Entries) listed.push_back({std::string(e.Name.view()), e.Attr, e.ByteSize});
  return listed;
}

const ImageEntry& EntryOf(const ImageDirectory& directory, const std::string& name) {
  for (const ImageEntry& e : directory.Entries)
    if (e.Name == name) return e;
  ADD_FAILURE() << name;
  return directory.Entries.front();
}

std::string Contents(DiskImage& image, const ImageDirectory& directory, const std::string& name) {
  const std::vector<ImageRun> runs = RunsOf(image, directory, EntryOf(directory, name));
  std::string bytes(LengthOf(runs), '\0');
  const int64_t got = ReadImageRuns(image, runs, 0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(got, static_cast<int64_t>(bytes.size()));
  return bytes;
}

std::string Pattern(size_t size) {
  std::string text;
  for (size_t k = 0; text.size() < size; ++k) text += std::to_string(k) + ",";
  text.resize(size);
  return text;
}

const int32_t June1995 = PackTime({1995, 6, 15, 13, 45, 30});

// FAT12, FAT16 and FAT32, as mkfs.fat makes them: names, attributes, dates
// and sizes as stored; long-name, volume-label and deleted entries never
// listed; a file fragmented by a deletion read whole across its clusters.
TEST_F(DiskImages, FatVolumesListAndReadAsStored) {
  struct Case {
    const char* format;
    int kib;
    uint32_t unit;
    bool fragments;  // mtools fills the gap of a deleted file (on FAT32 it goes on after the last file)
  };
  for (const Case c : {Case{"-F 12 -s 2", 1440, 1024, true}, Case{"-F 16 -s 4", 16384, 2048, true},
                       Case{"-F 32 -s 1", 40000, 512, false}}) {
    SCOPED_TRACE(c.format);
    const std::string img = At("disk.img");
    fs::remove(img);
    Run("mkfs.fat -C -n LABEL " + std::string(c.format) + " " + img + " " + std::to_string(c.kib));
    Make("README.TXT", "read me\n");
    Make("GAP.BIN", Pattern(3000));
    Make("Long File Name.doc", "long\n");
    Make("HIDDEN.SYS", "h");
    Make("SUB/INNER.TXT", "inner\n");
    const std::string big = Pattern(70000);
    Make("BIG.DAT", big);
    Run("mcopy -m -i " + img + " " + At("README.TXT") + " " + At("GAP.BIN") + " '" + At("Long File Name.doc") + "' " +
        At("HIDDEN.SYS") + " " + At("SUB") + " ::/");
    Run("mcopy -m -i " + img + " " + At("README.TXT") + " ::/GONE.TXT");
    Run("mdel -i " + img + " ::/GAP.BIN ::/GONE.TXT");
    Run("mcopy -m -i " + img + " " + At("BIG.DAT") + " ::/");
    Run("mattrib -i " + img + " +h +s ::/HIDDEN.SYS");
    Run("mattrib -i " + img + " +r -a ::/README.TXT");

    DiskImagePtr image = OpenDiskImage(img);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ImageKindOf(*image), ImageKind::Fat);
    EXPECT_EQ(ImageAllocationUnit(*image), c.unit);
    const ImageDirectory rootDir = DirectoryAt(*image, {});
    EXPECT_EQ(Listing(rootDir), (std::vector<Listed>{{"BIG.DAT", 0x20, 70000},
                                                     {"HIDDEN.SYS", 0x26, 1},
                                                     {"LONGFI~1.DOC", 0x20, 5},
                                                     {"README.TXT", 0x01, 8},
                                                     {"SUB", 0x10, 0}}));
    EXPECT_EQ(EntryOf(rootDir, "README.TXT").Time, June1995);
    EXPECT_EQ(Contents(*image, rootDir, "BIG.DAT"), big);
    EXPECT_EQ(Contents(*image, rootDir, "README.TXT"), "read me\n");
    if (c.fragments) {
      EXPECT_GT(RunsOf(*image, rootDir, EntryOf(rootDir, "BIG.DAT")).size(), 1u);
    }

    const ImageDirectory sub = DirectoryAt(*image, {"SUB"});
    EXPECT_EQ(Listing(sub), (std::vector<Listed>{{".", 0x10, 0}, {"..", 0x10, 0}, {"INNER.TXT", 0x20, 6}}));
    EXPECT_EQ(sub.FirstNamed, 2u);
    EXPECT_EQ(Contents(*image, sub, "INNER.TXT"), "inner\n");
  }
}

// FAT32 may keep one table in use and the others not as copies: the one in
// use is read.
TEST_F(DiskImages, Fat32ReadsTheTableInUse) {
  const std::string img = At("disk.img");
  Run("mkfs.fat -C -F 32 -s 1 " + img + " 40000");
  Make("BIG.DAT", Pattern(5000));
  Run("mcopy -m -i " + img + " " + At("BIG.DAT") + " ::/");
  {
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t boot[512];
    f.read(reinterpret_cast<char*>(boot), sizeof boot);
    const uint32_t reserved = boot[14] | boot[15] << 8;
    const uint32_t fatSectors = boot[36] | boot[37] << 8 | boot[38] << 16;
    // The first table wiped (every chain in it ends at once), the second in use.
    f.seekp(reserved * 512);
    const std::string zeros(fatSectors * 512, '\0');
    f.write(zeros.data(), static_cast<long>(zeros.size()));
    f.seekp(40);
    f.write("\x81\x00", 2);
  }
  DiskImagePtr image = OpenDiskImage(img);
  ASSERT_NE(image, nullptr);
  const ImageDirectory rootDir = DirectoryAt(*image, {});
  EXPECT_EQ(Contents(*image, rootDir, "BIG.DAT"), Pattern(5000));
}

// Directory entries as stored, one table of 32-byte entries: what is
// listed of each, and where the directory ends.
TEST(FatDirectory, EntriesAsDosSawThem) {
  struct Stored {
    const char* name11;
    uint8_t attr;
  };
  const auto parse = [](std::vector<Stored> stored, bool root) {
    std::vector<uint8_t> bytes;
    for (const Stored& e : stored) {
      uint8_t entry[32] = {};
      std::memcpy(entry, e.name11, 11);
      entry[11] = e.attr;
      entry[22] = 0x34, entry[23] = 0x12, entry[24] = 0x78, entry[25] = 0x56;  // time 0x1234, date 0x5678
      entry[28] = 7;
      bytes.insert(bytes.end(), entry, entry + 32);
    }
    FatVolume volume;
    volume.bits = 16;
    std::vector<ImageEntry> entries;
    ParseFatDirectory(bytes.data(), bytes.size(), volume, root, entries);
    std::vector<std::string> names;
    for (const ImageEntry& e : entries) {
      EXPECT_EQ(e.Time, 0x56781234);
      names.push_back(std::string(e.Name.view()) + ":" + std::to_string(e.Attr));
    }
    return names;
  };
  EXPECT_EQ(parse({{"README  TXT", 0x21},
                   {"\x05"
                    "BC     DOC",
                    0x20},  // a first byte 0xE5 is stored as 0x05
                   {"\xE5"
                    "GONE   TXT",
                    0x20},                    // deleted
                   {"ALONG   \0\0\0", 0x0F},  // a long-name entry
                   {"MYDISK     ", 0x08},     // the volume label
                   {"NOEXT      ", 0x10},
                   {"SP ACE  A B", 0x06},  // blanks inside stay; the padding goes
                   {"BAD?    TXT", 0x20},  // no path could name it
                   {"CTRL\x01"
                    "   TXT",
                    0x20},
                   {".          ", 0x10},   // no dot entries in a root
                   {"\0FTER   TXT", 0x20},  // the end
                   {"AFTER   TXT", 0x20}},
                  true),
            (std::vector<std::string>{"README.TXT:33",
                                      "\xE5"
                                      "BC.DOC:32",
                                      "NOEXT:16", "SP ACE.A B:6"}));
  EXPECT_EQ(parse({{".          ", 0x10},
                   {"..         ", 0x10},
                   {".          ", 0x10},
                   {".HIDDEN    ", 0x20},
                   {"FILE       ", 0x20}},
                  false),
            (std::vector<std::string>{".:16", "..:16", "FILE:32"}));
}

// Entry k (0 to 3) of the boot record at sector record: type, first sector
// and sector count, and the record's signature.
void PutPartitionEntry(std::fstream& f, uint64_t record, int k, uint8_t type, uint32_t start, uint32_t count) {
  uint8_t e[16] = {};
  e[4] = type;
  for (int b = 0; b < 4; ++b) {
    e[8 + b] = static_cast<uint8_t>(start >> (8 * b));
    e[12 + b] = static_cast<uint8_t>(count >> (8 * b));
  }
  f.seekp(static_cast<std::streamoff>(record * 512 + 446 + 16 * static_cast<uint64_t>(k)));
  f.write(reinterpret_cast<const char*>(e), 16);
  f.seekp(static_cast<std::streamoff>(record * 512 + 510));
  f.write("\x55\xAA", 2);
}

// A hard-disk image: the first FAT partition of the master boot record is
// the drive.
TEST_F(DiskImages, HardDiskImageUsesFirstFatPartition) {
  const std::string img = At("hd.img");
  Run("truncate -s 20M " + img);
  {
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    // Entry 1 a Linux partition, entry 2 the FAT16 one at sector 2048.
    PutPartitionEntry(f, 0, 0, 0x83, 40000, 900);
    PutPartitionEntry(f, 0, 1, 0x06, 2048, 38912);
  }
  Run("mkfs.fat --offset=2048 -F 16 " + img + " 19456");
  Make("HI.TXT", "hi\n");
  Run("mcopy -m -i " + img + "@@1M " + At("HI.TXT") + " ::/");
  DiskImagePtr image = OpenDiskImage(img);
  ASSERT_NE(image, nullptr);
  const ImageDirectory rootDir = DirectoryAt(*image, {});
  EXPECT_EQ(Listing(rootDir), (std::vector<Listed>{{"HI.TXT", 0x20, 3}}));
  EXPECT_EQ(Contents(*image, rootDir, "HI.TXT"), "hi\n");
}

// The extended boot records are followed forward only: a record that links
// to itself or back ends the chain, with the logical partitions before it.
TEST_F(DiskImages, AnExtendedChainThatLinksBackEnds) {
  const std::string img = At("chain.img");
  Run("truncate -s 8M " + img);
  {
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    PutPartitionEntry(f, 0, 0, 0x06, 2048, 1024);   // primary
    PutPartitionEntry(f, 0, 1, 0x05, 4096, 4096);   // extended at 4096
    PutPartitionEntry(f, 4096, 0, 0x06, 64, 1024);  // logical at 4160, link to 6144
    PutPartitionEntry(f, 4096, 1, 0x05, 2048, 2048);
    PutPartitionEntry(f, 6144, 0, 0x01, 64, 1024);  // logical at 6208, link back to the first record
    PutPartitionEntry(f, 6144, 1, 0x05, 0x10, 16);
  }
  Run("mkfs.fat --offset=2048 " + img + " 1024");
  const int fd = open(img.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FatPartitionCount(HostImageReader(fd)), 3);
  close(fd);
  EXPECT_NE(OpenDiskImage(img, 1), nullptr);
  EXPECT_EQ(OpenDiskImage(img, 2), nullptr);  // typed FAT, but no volume there
  EXPECT_EQ(OpenDiskImage(img, 4), nullptr);
}

// Damage ends a file or directory where it is, never loops: a chain that
// points back to itself, one that leaves the volume, and an image cut short.
TEST_F(DiskImages, DamagedFatChainsEndTheFile) {
  const std::string img = At("disk.img");
  Run("mkfs.fat -C -F 12 -s 1 " + img + " 360");
  Make("A.BIN", Pattern(1500));
  Make("B.BIN", Pattern(1500));
  Run("mcopy -m -i " + img + " " + At("A.BIN") + " " + At("B.BIN") + " ::/");
  DiskImagePtr image = OpenDiskImage(img);
  ASSERT_NE(image, nullptr);
  ImageDirectory rootDir = DirectoryAt(*image, {});
  const uint32_t a = EntryOf(rootDir, "A.BIN").Start, b = EntryOf(rootDir, "B.BIN").Start;
  image.reset();
  // FAT12 entries: A's first cluster points to itself, B's to cluster 4095.
  const auto setEntry = [&](uint32_t cluster, uint32_t value) {
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    const std::streamoff at = 512 + cluster + cluster / 2;
    uint8_t pair[2];
    f.seekg(at);
    f.read(reinterpret_cast<char*>(pair), 2);
    uint16_t v = static_cast<uint16_t>(pair[0] | pair[1] << 8);
    v = (cluster & 1) != 0 ? static_cast<uint16_t>((v & 0x000F) | value << 4)
                           : static_cast<uint16_t>((v & 0xF000) | value);
    pair[0] = static_cast<uint8_t>(v), pair[1] = static_cast<uint8_t>(v >> 8);
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(pair), 2);
  };
  setEntry(a, a);
  setEntry(b, 0xFF0);
  image = OpenDiskImage(img);
  ASSERT_NE(image, nullptr);
  rootDir = DirectoryAt(*image, {});
  EXPECT_EQ(LengthOf(RunsOf(*image, rootDir, EntryOf(rootDir, "A.BIN"))),
            512u);  // the loop ends at the cluster met again
  EXPECT_EQ(LengthOf(RunsOf(*image, rootDir, EntryOf(rootDir, "B.BIN"))), 512u);
  EXPECT_EQ(EntryOf(rootDir, "A.BIN").ByteSize, 1500u);  // listed as stored

  // Cut inside the data: the file reads up to the cut.
  const uint64_t cut = RunsOf(*image, rootDir, EntryOf(rootDir, "A.BIN")).front().offset + 100;
  image.reset();
  fs::resize_file(img, cut);
  image = OpenDiskImage(img);
  ASSERT_NE(image, nullptr);
  rootDir = DirectoryAt(*image, {});
  uint8_t buffer[600];
  EXPECT_EQ(ReadImageRuns(*image, RunsOf(*image, rootDir, EntryOf(rootDir, "A.BIN")), 0, buffer, sizeof buffer), 100);
}

// A FAT32 boot sector claiming more clusters than FAT32 can number (2^32
// sectors of one cluster each): the end mark behind the root's first
// cluster still ends its chain, and is no cluster of its own.
TEST_F(DiskImages, Fat32EndMarksStayEndMarksOnAnyClaimedSize) {
  std::string bytes(1024, '\0');
  const auto put = [&](size_t at, uint32_t v, int width) {
    for (int k = 0; k < width; ++k) bytes[at + static_cast<size_t>(k)] = static_cast<char>(v >> (8 * k));
  };
  put(0, 0x903CEB, 3);     // jump
  put(11, 512, 2);         // bytes per sector
  put(13, 1, 1);           // sectors per cluster
  put(14, 1, 2);           // reserved sectors
  put(16, 1, 1);           // one table
  put(21, 0xF8, 1);        // media
  put(32, 0xFFFFFFFF, 4);  // total sectors
  put(36, 0x00800000, 4);  // sectors per table: room for 2^30 entries
  put(44, 2, 4);           // root cluster
  put(510, 0xAA55, 2);
  put(512 + 2 * 4, 0x0FFFFFFF, 4);  // the root's chain ends at cluster 2
  Make("huge.img", bytes);
  DiskImagePtr image = OpenDiskImage(At("huge.img"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(RootRuns(*image).size(), 1u);
  EXPECT_EQ(LengthOf(RootRuns(*image)), 512u);
}

// A file that is no image, or an image without what its kind needs.
TEST_F(DiskImages, NoImageIsRefused) {
  Make("text.img", std::string(4096, 'x'));
  Make("zero.img", std::string(40000, '\0'));
  Make("empty.iso", "");
  for (const char* name : {"text.img", "zero.img", "empty.iso"}) EXPECT_EQ(OpenDiskImage(At(name)), nullptr) << name;
  EXPECT_EQ(OpenDiskImage(At("missing.iso")), nullptr);
  EXPECT_EQ(OpenDiskImage(root.string()), nullptr);
}

// An ISO made by genisoimage: the primary volume's names without ";1",
// aliases for the longer ones of level 2, files read-only, the hidden flag,
// unit 2048; the same through raw 2352-byte sectors and a cue sheet, named
// by either file.
TEST_F(DiskImages, IsoNamesAttributesAndRawSectors) {
  Make("cd/README.TXT", "read me\n");
  Make("cd/SECRET.TXT", "s");
  Make("cd/NOEXT", "n");
  Make("cd/DIR/LONGFILENAME.DATA", Pattern(5000));
  Make("cd/DIR/LONGFILENAME.DOCS", "d");
  Run("genisoimage -quiet -iso-level 2 -hidden SECRET.TXT -o " + At("cd.iso") + " " + At("cd"));
  {
    // Each sector as a raw mode 1 frame: sync, header, data, error codes.
    std::ifstream in(At("cd.iso"), std::ios::binary);
    std::ofstream out(At("cd.bin"), std::ios::binary);
    std::vector<char> sector(2048);
    while (in.read(sector.data(), 2048)) {
      out.write("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00\x02\x00\x01", 16);
      out.write(sector.data(), 2048);
      out.write(std::string(288, '\0').data(), 288);
    }
    std::ofstream(At("cd.cue")) << "FILE \"cd.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  }
  for (const char* name : {"cd.iso", "cd.bin", "cd.cue"}) {
    SCOPED_TRACE(name);
    DiskImagePtr image = OpenDiskImage(At(name));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ImageKindOf(*image), ImageKind::Iso);
    EXPECT_EQ(ImageAllocationUnit(*image), 2048u);
    const ImageDirectory rootDir = DirectoryAt(*image, {});
    EXPECT_EQ(Listing(rootDir),
              (std::vector<Listed>{
                  {"DIR", 0x10, 2048}, {"NOEXT", 0x01, 1}, {"README.TXT", 0x01, 8}, {"SECRET.TXT", 0x03, 1}}));
    EXPECT_EQ(EntryOf(rootDir, "README.TXT").Time, June1995);
    EXPECT_EQ(Contents(*image, rootDir, "README.TXT"), "read me\n");
    const ImageDirectory dir = DirectoryAt(*image, {"DIR"});
    EXPECT_EQ(Listing(dir),
              (std::vector<Listed>{
                  {".", 0x10, 2048}, {"..", 0x10, 2048}, {"LONGFI~1.DAT", 0x01, 5000}, {"LONGFI~1.DOC", 0x01, 1}}));
    EXPECT_EQ(Contents(*image, dir, "LONGFI~1.DAT"), Pattern(5000));
  }
}

// A disc with Joliet and Rock Ridge names too: DOS saw the primary
// volume's, which genisoimage makes 8.3 of its own.
TEST_F(DiskImages, IsoJolietAndRockRidgeNamesAreNotUsed) {
  Make("cd/Long File Name.txt", "long");
  Make("cd/readme", "r");
  Run("genisoimage -quiet -J -R -o " + At("jr.iso") + " " + At("cd"));
  DiskImagePtr image = OpenDiskImage(At("jr.iso"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Listing(DirectoryAt(*image, {})), (std::vector<Listed>{{"LONG_FIL.TXT", 0x01, 4}, {"README", 0x01, 1}}));
}

// What no tool writes on a small disc, made by hand: a file recorded in two
// extents (its size their sum, read across them), a time whose offset from
// GMT is not applied, an associated file not listed, and records that lie
// about their extents.
TEST_F(DiskImages, IsoRecordsAsRecorded) {
  std::vector<uint8_t> iso(26 * 2048, 0);
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b)
      iso[at + b] = static_cast<uint8_t>(v >> (8 * b)), iso[at + 7 - b] = static_cast<uint8_t>(v >> (8 * b));
  };
  // A record at at: extent, size, flags, name; recorded 1995-06-15 13:45:30 at GMT+9.
  const auto record = [&](size_t at, uint32_t extent, uint32_t size, uint8_t flags, std::string name) {
    const size_t length = (33 + name.size() + 1) & ~size_t{1};
    iso[at] = static_cast<uint8_t>(length);
    put32(at + 2, extent);
    put32(at + 10, size);
    const uint8_t time[7] = {95, 6, 15, 13, 45, 30, 36};
    std::copy(time, time + 7, iso.begin() + static_cast<long>(at + 18));
    iso[at + 25] = flags;
    iso[at + 28] = 1, iso[at + 31] = 1;
    iso[at + 32] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), iso.begin() + static_cast<long>(at + 33));
    return at + length;
  };
  const size_t pvd = 16 * 2048;
  iso[pvd] = 1;
  std::copy_n("CD001\x01", 6, iso.begin() + pvd + 1);
  put32(pvd + 80, 26);
  iso[pvd + 120] = 1, iso[pvd + 123] = 1, iso[pvd + 124] = 1, iso[pvd + 127] = 1;
  iso[pvd + 128] = 0x00, iso[pvd + 129] = 0x08, iso[pvd + 130] = 0x08;
  record(pvd + 156, 18, 2048, 0x02, std::string(1, '\0'));
  iso[17 * 2048] = 255;
  std::copy_n("CD001\x01", 6, iso.begin() + 17 * 2048 + 1);
  size_t at = 18 * 2048;
  at = record(at, 18, 2048, 0x02, std::string(1, '\0'));
  at = record(at, 18, 2048, 0x02, std::string(1, '\1'));
  at = record(at, 20, 4096, 0x80, "SPLIT.DAT;1");
  at = record(at, 24, 10, 0x00, "SPLIT.DAT;1");
  at = record(at, 19, 5, 0x04, "SPLIT.DAT;1");  // associated
  at = record(at, 25, 5, 0x00, "PLAIN.;1");
  at = record(at, 4000, 5, 0x00, "OUTSIDE.TXT;1");
  record(at, 25, 5, 0x00, "VERSION2.TXT;2");
  for (size_t k = 0; k < 4096; ++k) iso[20 * 2048 + k] = 'a';
  std::copy_n("0123456789", 10, iso.begin() + 24 * 2048);
  std::copy_n("plain", 5, iso.begin() + 25 * 2048);
  std::ofstream(At("hand.iso"), std::ios::binary)
      .write(reinterpret_cast<const char*>(iso.data()), static_cast<long>(iso.size()));

  DiskImagePtr image = OpenDiskImage(At("hand.iso"));
  ASSERT_NE(image, nullptr);
  const ImageDirectory rootDir = DirectoryAt(*image, {});
  EXPECT_EQ(
      Listing(rootDir),
      (std::vector<Listed>{{"OUTSIDE.TXT", 1, 5}, {"PLAIN", 1, 5}, {"SPLIT.DAT", 1, 4106}, {"VERSION2.TXT", 1, 5}}));
  EXPECT_EQ(EntryOf(rootDir, "SPLIT.DAT").Time, June1995);
  EXPECT_EQ(Contents(*image, rootDir, "SPLIT.DAT"), std::string(4096, 'a') + "0123456789");
  EXPECT_EQ(Contents(*image, rootDir, "PLAIN"), "plain");
  uint8_t buffer[8];
  const std::vector<ImageRun> outside = RunsOf(*image, rootDir, EntryOf(rootDir, "OUTSIDE.TXT"));
  EXPECT_EQ(ReadImageRuns(*image, outside, 0, buffer, sizeof buffer), 0);
}

}  // namespace
