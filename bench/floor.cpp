// floor: the least work a finder must do for `tx MASK` on a Linux tree.
//
// It makes only the system calls the search needs, so its time is the floor
// that tx is measured against:
//   - every directory is opened relative to its parent and read once with
//     getdents64 into a large buffer; the entry type tells a directory
//     without a stat;
//   - a stat only for a plain file whose name matches the mask (its size and
//     date are part of the result) and for an archive (fstat on the open
//     handle: the scanner is given the size);
//   - every archive (ZIP, ARJ, LZH, ARC, PAK by extension) is read by pread
//     of a 64 KiB window; each header inside the window costs nothing more,
//     a header beyond it costs one more pread;
//   - results go to standard output in 64 KiB blocks.
// Names in a directory are sorted, as tx lists them in DOS name order.
// The counts go to standard error as one line for run.sh to check.
//
// Build: g++ -std=c++20 -O2 -o floor floor.cpp
// Usage: floor ROOT [MASK] [--no-archives]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kWindowSize = 64 * 1024;
constexpr size_t kDirBufferSize = 64 * 1024;
constexpr size_t kOutSize = 64 * 1024;

struct Counts {
    uint64_t dirs = 0;
    uint64_t entries = 0;
    uint64_t plain_matches = 0;
    uint64_t archives = 0;
    uint64_t archive_entries = 0;
    uint64_t archive_matches = 0;
};

Counts g_counts;
const char* g_mask = "*.DOC";
bool g_archives = true;
std::string g_path;  // path of the directory being read, ends in '/'

char g_out[kOutSize];
size_t g_out_len = 0;

void Die(const char* what) {
    std::perror(what);
    std::exit(2);
}

void FlushOut() {
    size_t done = 0;
    while (done < g_out_len) {
        ssize_t n = write(1, g_out + done, g_out_len - done);
        if (n <= 0) Die("write");
        done += static_cast<size_t>(n);
    }
    g_out_len = 0;
}

void Emit(const char* text, size_t len) {
    if (g_out_len + len > kOutSize) FlushOut();
    if (len > kOutSize) len = kOutSize;
    std::memcpy(g_out + g_out_len, text, len);
    g_out_len += len;
}

void EmitLine(const std::string& prefix, const char* name, size_t name_len, int64_t size) {
    char tail[32];
    int n = std::snprintf(tail, sizeof tail, " %lld\n", static_cast<long long>(size));
    Emit(prefix.data(), prefix.size());
    Emit(name, name_len);
    Emit(tail, static_cast<size_t>(n));
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Case-blind wildcard match: '*' any run, '?' any one character.
bool Matches(const char* mask, const char* name, const char* name_end) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (name < name_end) {
        if (*mask == '*') {
            star = ++mask;
            resume = name;
        } else if (*mask != '\0' && (*mask == '?' || Upper(*mask) == Upper(*name))) {
            ++mask;
            ++name;
        } else if (star != nullptr) {
            mask = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return *mask == '\0';
}

bool MatchesName(const char* name, size_t len) { return Matches(g_mask, name, name + len); }

enum class Kind { None, Zip, Arj, Lzh, Arc };

Kind ArchiveKind(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || std::strlen(dot) != 4) return Kind::None;
    char ext[4] = {Upper(dot[1]), Upper(dot[2]), Upper(dot[3]), 0};
    if (std::strcmp(ext, "ZIP") == 0) return Kind::Zip;
    if (std::strcmp(ext, "ARJ") == 0) return Kind::Arj;
    if (std::strcmp(ext, "LZH") == 0) return Kind::Lzh;
    if (std::strcmp(ext, "ARC") == 0 || std::strcmp(ext, "PAK") == 0) return Kind::Arc;
    return Kind::None;
}

uint32_t Le16(const unsigned char* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The read window over one archive: [start, start + len) of the file.
struct Window {
    int fd = -1;
    int64_t file_size = 0;
    int64_t start = 0;
    size_t len = 0;
    unsigned char bytes[kWindowSize];
};

Window g_window;

// Bytes [offset, offset + need) of the archive, or nullptr past its end.
const unsigned char* At(int64_t offset, size_t need) {
    Window& w = g_window;
    if (offset < 0 || need > kWindowSize || offset + static_cast<int64_t>(need) > w.file_size)
        return nullptr;
    if (offset < w.start || offset + static_cast<int64_t>(need) > w.start + static_cast<int64_t>(w.len)) {
        ssize_t n = pread(w.fd, w.bytes, kWindowSize, offset);
        if (n < 0) Die("pread");
        w.start = offset;
        w.len = static_cast<size_t>(n);
        if (w.len < need) return nullptr;
    }
    return w.bytes + (offset - w.start);
}

void ArchiveEntry(const std::string& archive_path, const unsigned char* name, size_t len, int64_t size) {
    ++g_counts.archive_entries;
    // the mask applies to the name part after the last path separator
    size_t base = 0;
    for (size_t i = 0; i < len; ++i)
        if (name[i] == '/' || name[i] == '\\') base = i + 1;
    const char* n = reinterpret_cast<const char*>(name);
    if (Matches(g_mask, n + base, n + len)) {
        ++g_counts.archive_matches;
        EmitLine(archive_path, n, len, size);
    }
}

void WalkZip(const std::string& path) {
    int64_t off = 0;
    for (;;) {
        const unsigned char* h = At(off, 30);
        if (h == nullptr || Le32(h) != 0x04034b50) return;
        uint32_t name_len = Le16(h + 26);
        uint32_t extra_len = Le16(h + 28);
        int64_t packed = Le32(h + 18);
        int64_t size = Le32(h + 22);
        const unsigned char* name = At(off + 30, name_len);
        if (name == nullptr) return;
        ArchiveEntry(path, name, name_len, size);
        off += 30 + name_len + extra_len + packed;
    }
}

void WalkArj(const std::string& path) {
    int64_t off = 0;
    bool main_header = true;
    for (;;) {
        const unsigned char* h = At(off, 4);
        if (h == nullptr || h[0] != 0x60 || h[1] != 0xEA) return;
        uint32_t basic = Le16(h + 2);
        if (basic == 0) return;
        const unsigned char* b = At(off + 4, basic);
        if (b == nullptr) return;
        int64_t next = off + 4 + basic + 4;
        for (;;) {  // extended headers: size, data, crc; a size of 0 ends them
            const unsigned char* e = At(next, 2);
            if (e == nullptr) return;
            uint32_t ext = Le16(e);
            next += 2;
            if (ext == 0) break;
            next += ext + 4;
        }
        if (!main_header) {
            uint32_t first = b[0];
            const unsigned char* name = b + first;
            size_t len = strnlen(reinterpret_cast<const char*>(name), basic - first);
            ArchiveEntry(path, name, len, Le32(b + 16));
            next += Le32(b + 12);
        }
        main_header = false;
        off = next;
    }
}

void WalkLzh(const std::string& path) {
    int64_t off = 0;
    for (;;) {
        const unsigned char* h = At(off, 22);
        if (h == nullptr || h[0] == 0) return;
        int level = h[20];
        int64_t packed = Le32(h + 7);
        int64_t size = Le32(h + 11);
        if (level == 0 || level == 1) {
            uint32_t name_len = h[21];
            const unsigned char* name = At(off + 22, name_len);
            if (name == nullptr) return;
            ArchiveEntry(path, name, name_len, size);
            off += 2 + h[0] + packed;  // level 1: packed counts the extensions
            continue;
        }
        if (level != 2) return;
        uint32_t total = Le16(h);
        const unsigned char* whole = At(off, total);
        if (whole == nullptr) return;
        // extension headers from offset 24: size(2), type(1), data
        uint32_t pos = 24;
        const unsigned char* name = nullptr;
        size_t name_len = 0;
        while (pos + 2 <= total) {
            uint32_t ext = Le16(whole + pos);
            if (ext == 0) break;
            if (pos + ext > total) return;
            if (whole[pos + 2] == 1) {
                name = whole + pos + 3;
                name_len = ext - 3;
            }
            pos += ext;
        }
        if (name != nullptr) ArchiveEntry(path, name, name_len, size);
        off += total + packed;
    }
}

void WalkArc(const std::string& path) {
    int64_t off = 0;
    for (;;) {
        const unsigned char* h = At(off, 2);
        if (h == nullptr || h[0] != 0x1A || h[1] == 0) return;
        size_t header = h[1] == 1 ? 25 : 29;
        h = At(off, header);
        if (h == nullptr) return;
        const unsigned char* name = h + 2;
        size_t len = strnlen(reinterpret_cast<const char*>(name), 13);
        int64_t packed = Le32(h + 15);
        int64_t size = h[1] == 1 ? packed : Le32(h + 25);
        ArchiveEntry(path, name, len, size);
        off += static_cast<int64_t>(header) + packed;
    }
}

void ScanArchive(int dir_fd, const char* name, Kind kind) {
    int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0) Die("fstat");
    ++g_counts.archives;
    g_window.fd = fd;
    g_window.file_size = st.st_size;
    g_window.start = 0;
    g_window.len = 0;
    std::string archive_path = g_path + name + "/";
    switch (kind) {
        case Kind::Zip: WalkZip(archive_path); break;
        case Kind::Arj: WalkArj(archive_path); break;
        case Kind::Lzh: WalkLzh(archive_path); break;
        case Kind::Arc: WalkArc(archive_path); break;
        case Kind::None: break;
    }
    close(fd);
}

struct Entry {
    uint32_t name_offset;
    uint32_t name_len;
    unsigned char type;
};

void ScanDirectory(int dir_fd) {
    ++g_counts.dirs;
    std::vector<char> names;
    std::vector<Entry> entries;
    static char buffer[kDirBufferSize];
    for (;;) {
        ssize_t n = getdents64(dir_fd, buffer, sizeof buffer);
        if (n < 0) Die("getdents64");
        if (n == 0) break;
        for (ssize_t pos = 0; pos < n;) {
            auto* d = reinterpret_cast<struct dirent64*>(buffer + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            size_t len = std::strlen(name);
            entries.push_back({static_cast<uint32_t>(names.size()), static_cast<uint32_t>(len), d->d_type});
            names.insert(names.end(), name, name + len + 1);
        }
    }
    g_counts.entries += entries.size();
    const char* base = names.data();
    std::sort(entries.begin(), entries.end(), [base](const Entry& a, const Entry& b) {
        return std::strcmp(base + a.name_offset, base + b.name_offset) < 0;
    });

    std::vector<uint32_t> subdirs;
    for (const Entry& e : entries) {
        const char* name = base + e.name_offset;
        unsigned char type = e.type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dir_fd, name, &st, 0) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            if (type == DT_DIR && e.type == DT_LNK) continue;  // links to directories are not walked
        }
        if (type == DT_DIR) {
            subdirs.push_back(e.name_offset);
            continue;
        }
        if (type != DT_REG) continue;
        if (MatchesName(name, e.name_len)) {
            struct stat st;
            if (fstatat(dir_fd, name, &st, 0) == 0) {
                ++g_counts.plain_matches;
                EmitLine(g_path, name, e.name_len, st.st_size);
            }
        }
        if (g_archives) {
            Kind kind = ArchiveKind(name);
            if (kind != Kind::None) ScanArchive(dir_fd, name, kind);
        }
    }

    size_t path_len = g_path.size();
    for (uint32_t offset : subdirs) {
        const char* name = base + offset;
        int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        g_path.append(name).push_back('/');
        ScanDirectory(fd);
        g_path.resize(path_len);
        close(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* root = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-archives") == 0) g_archives = false;
        else if (root == nullptr) root = argv[i];
        else g_mask = argv[i];
    }
    if (root == nullptr) {
        std::fprintf(stderr, "usage: floor ROOT [MASK] [--no-archives]\n");
        return 2;
    }
    int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Die(root);
    g_path = root;
    if (g_path.back() != '/') g_path.push_back('/');
    ScanDirectory(fd);
    close(fd);
    FlushOut();
    std::fprintf(stderr,
                 "floor: dirs=%llu entries=%llu plain_matches=%llu archives=%llu "
                 "archive_entries=%llu archive_matches=%llu\n",
                 static_cast<unsigned long long>(g_counts.dirs),
                 static_cast<unsigned long long>(g_counts.entries),
                 static_cast<unsigned long long>(g_counts.plain_matches),
                 static_cast<unsigned long long>(g_counts.archives),
                 static_cast<unsigned long long>(g_counts.archive_entries),
                 static_cast<unsigned long long>(g_counts.archive_matches));
    return 0;
}
