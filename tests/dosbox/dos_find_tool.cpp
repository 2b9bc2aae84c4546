// The host layer's side of the DOSBox comparison: runs the commands of a
// PATTERNS.TXT through our own ChangeDirectory and FindFirst / FindNext and
// writes what they give in the format of PROBE.COM's OUT.TXT:
//
//   C path          -> the line, then "= 00" (entered) or "= 03" (not)
//   F aa pattern    -> the line, one "NAME aa ssssssss ddddtttt" per entry,
//                      then "= 12" (no more files)
//   after the last command "END".
//
// The drive table comes from TROVEX_DRIVES, as for tx itself.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/disk.h"

namespace {

void WriteLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputs("\r\n", stdout);
}

void WriteStatus(unsigned status) { std::printf("= %02X\r\n", status); }

void WriteEntry(const FoundEntry& found) {
  const std::string_view name = found.Name.view();
  std::fwrite(name.data(), 1, name.size(), stdout);
  std::printf(" %02X %08X %08X\r\n", static_cast<unsigned>(found.Attr), static_cast<uint32_t>(found.Size),
              static_cast<uint32_t>(found.Time));
}

uint8_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

void RunChangeDirectory(std::string_view line) {
  WriteLine(line);
  WriteStatus(ChangeDirectory(line.substr(2)) ? 0x00 : 0x03);
}

void RunFind(std::string_view line) {
  WriteLine(line);
  if (line.size() < 5) {
    WriteStatus(0x12);
    return;
  }
  const auto attributes = static_cast<uint8_t>(HexValue(line[2]) << 4 | HexValue(line[3]));
  Enumeration state;
  FoundEntry found;
  bool more = FindFirst(line.substr(5), attributes, state, found);
  while (more) {
    WriteEntry(found);
    more = FindNext(state, found);
  }
  WriteStatus(0x12);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: dos_find_tool PATTERNS.TXT\n", stderr);
    return 2;
  }
  std::ifstream commands(argv[1], std::ios::binary);
  if (!commands) {
    std::fprintf(stderr, "dos_find_tool: cannot read %s\n", argv[1]);
    return 2;
  }
  std::string line;
  while (std::getline(commands, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == 'C') RunChangeDirectory(line);
    if (line[0] == 'F') RunFind(line);
  }
  WriteLine("END");
  return 0;
}
