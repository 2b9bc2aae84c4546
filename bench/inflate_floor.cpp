// The floor of a deflated inner archive: zlib inflating the same bytes and
// nothing else. bench/nested.sh sets tx's cost of its deflated inner ZIPs
// against it.
//
//   inflate_floor ROOT [REPEATS]
//
// Finds every ZIP under ROOT, takes from its local headers each deflated
// entry whose name ends in .ZIP (the inner archives tx enters), holds their
// compressed bytes in memory, then inflates all of them REPEATS times
// (default 15) into one reused buffer, timing each pass with a steady
// clock. Prints one line: members, compressed and inflated bytes, and the
// fastest and median pass in nanoseconds. Reading the files is not timed:
// the floor is the inflation alone.
//
// Build: g++ -std=c++20 -O2 -o inflate_floor bench/inflate_floor.cpp -lz
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Member {
  std::vector<unsigned char> packed;
  uint32_t unpacked = 0;
};

uint32_t Le(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

bool EndsWithZip(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".ZIP";
}

// The deflated .ZIP entries of one archive, by its local headers (the
// benchmark's archives carry their sizes there).
void TakeMembers(const std::vector<unsigned char>& file, std::vector<Member>& members) {
  size_t at = 0;
  while (at + 30 <= file.size() && Le(&file[at], 4) == 0x04034b50) {
    const unsigned char* h = &file[at];
    const uint32_t flags = Le(h + 6, 2), method = Le(h + 8, 2);
    const uint32_t packed = Le(h + 18, 4), unpacked = Le(h + 22, 4);
    const uint32_t nameLength = Le(h + 26, 2), extraLength = Le(h + 28, 2);
    const size_t data = at + 30 + nameLength + extraLength;
    if ((flags & 8) != 0 || data + packed > file.size()) return;
    const std::string name(reinterpret_cast<const char*>(h + 30), nameLength);
    if (method == 8 && EndsWithZip(name)) {
      Member m;
      m.packed.assign(file.begin() + static_cast<long>(data), file.begin() + static_cast<long>(data + packed));
      m.unpacked = unpacked;
      members.push_back(std::move(m));
    }
    at = data + packed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: inflate_floor ROOT [REPEATS]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  std::vector<Member> members;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file() || !EndsWithZip(entry.path().filename().string())) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TakeMembers(file, members);
  }
  uint64_t packedBytes = 0, unpackedBytes = 0;
  uint32_t largest = 0;
  for (const Member& m : members) {
    packedBytes += m.packed.size();
    unpackedBytes += m.unpacked;
    largest = std::max(largest, m.unpacked);
  }
  std::vector<unsigned char> out(largest + 1);
  std::vector<int64_t> passes;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return 1;
  for (int pass = 0; pass < repeats; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    for (Member& m : members) {
      inflateReset(&z);
      z.next_in = m.packed.data();
      z.avail_in = static_cast<uInt>(m.packed.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != m.unpacked) {
        std::fprintf(stderr, "inflate_floor: a member does not inflate to its size\n");
        return 1;
      }
    }
    passes.push_back(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  }
  inflateEnd(&z);
  std::sort(passes.begin(), passes.end());
  std::printf("members %zu packed %llu unpacked %llu fastest_ns %lld median_ns %lld\n", members.size(),
              static_cast<unsigned long long>(packedBytes), static_cast<unsigned long long>(unpackedBytes),
              static_cast<long long>(passes.front()), static_cast<long long>(passes[passes.size() / 2]));
  return 0;
}
