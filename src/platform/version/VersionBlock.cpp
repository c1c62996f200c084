/*
 * Reads and writes a version block as line-based text, and finds that text inside a little-endian
 * ELF image. Serialize writes the magic line, then one keyword line per field, and Parse reads
 * that back, rejecting any unknown keyword or bad number. LocateElfSection walks the ELF header
 * and section table through a read callback. That lets one walk serve bytes in memory
 * (FindElfSection, ParseVersionBlockOfImage) and a file read with pread (ReadVersionBlock). In
 * both cases the section's text up to its first NUL is what Parse gets.
 */
#include "platform/version/VersionBlock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/fs/RegularFile.h"

namespace qor::platform {

namespace {

constexpr std::string_view kMagic = "QORVER 1";

// Only backslash and newline are escaped, which keeps every value on its own line; for example a
// value with a line break between a and b is written as a, backslash, n, b.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash before any other character yields that character, and a lone backslash at the
    // end is kept as it is.
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      out += s[i] == 'n' ? '\n' : s[i];
    } else {
      out += s[i];
    }
  }
  return out;
}

template <class T>
bool Number(std::string_view s, T& out, int base = 10) {
  // The whole string must be consumed: "12x", "" and values too large for T all fail, and so does
  // a minus sign for unsigned T.
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool FourParts(std::string_view s, std::array<uint16_t, 4>& out) {
  for (int i = 0; i < 4; ++i) {
    // The first three parts end at a dot and the fourth takes the rest: "1.2.3" fails when the
    // third dot is missing, "1.2.3.4.5" fails because "4.5" is not a number, and a part above
    // 65535 fails.
    std::size_t dot = i < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos) return false;
    if (!Number(s.substr(0, dot), out[static_cast<std::size_t>(i)])) return false;
    s = i < 3 ? s.substr(dot + 1) : std::string_view();
  }
  return true;
}

// Splits off the next blank-separated word.
std::string_view Word(std::string_view& s) {
  // "a b c" returns "a" and leaves "b c"; without a blank the whole rest is the word and nothing
  // is left, and two blanks in a row give an empty word.
  std::size_t sp = s.find(' ');
  std::string_view w = s.substr(0, sp);
  s = sp == std::string_view::npos ? std::string_view() : s.substr(sp + 1);
  return w;
}

// Little-endian reads with bounds checks.
template <class T>
bool Read(std::string_view bytes, uint64_t offset, T& out) {
  // Comparing against the remaining size avoids overflowing offset plus sizeof(T).
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

}  // namespace

std::string VersionBlock::Serialize() const {
  auto four = [](const std::array<uint16_t, 4>& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
  };
  std::string out(kMagic);
  out += "\nFileVersion " + four(fileVersion) + "\nProductVersion " + four(productVersion) + "\nFileFlags " +
         std::to_string(fileFlags) + "\n";
  for (const Translation& t : translations)
    out += "Translation " + std::to_string(t.language) + " " + std::to_string(t.codePage) + "\n";
  for (const auto& [lc, table] : strings)
    for (const auto& [key, value] : table)
      out += "String " + std::to_string(lc.first) + " " + std::to_string(lc.second) + " " + key + " " +
             Escape(value) + "\n";
  return out;
}

std::optional<VersionBlock> VersionBlock::Parse(std::string_view text) {
  std::size_t nl = text.find('\n');
  // The first line must be exactly the magic; text with the magic and no newline parses as a block
  // with every field at its default.
  if (text.substr(0, nl) != kMagic) return std::nullopt;
  VersionBlock b;
  while (nl != std::string_view::npos) {
    text = text.substr(nl + 1);
    nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Blank lines are skipped; a repeated line overwrites the earlier value, except Translation
    // lines, which are all kept in order.
    if (line.empty()) continue;
    std::string_view rest = line;
    std::string_view what = Word(rest);
    if (what == "FileVersion") {
      if (!FourParts(rest, b.fileVersion)) return std::nullopt;
    } else if (what == "ProductVersion") {
      if (!FourParts(rest, b.productVersion)) return std::nullopt;
    } else if (what == "FileFlags") {
      // Written in decimal; 0x and hexadecimal read too, the form qorversion prints.
      bool hex = rest.starts_with("0x") || rest.starts_with("0X");
      if (!Number(hex ? rest.substr(2) : rest, b.fileFlags, hex ? 16 : 10)) return std::nullopt;
    } else if (what == "Translation") {
      Translation t;
      // The code page takes all of the remaining text, so a third word on a Translation line
      // fails.
      if (!Number(Word(rest), t.language) || !Number(rest, t.codePage)) return std::nullopt;
      b.translations.push_back(t);
    } else if (what == "String") {
      uint16_t lang = 0, cp = 0;
      if (!Number(Word(rest), lang) || !Number(Word(rest), cp)) return std::nullopt;
      std::string_view key = Word(rest);
      if (key.empty()) return std::nullopt;
      // The value is everything after the key, blanks included, and it may be empty.
      b.strings[{lang, cp}][std::string(key)] = Unescape(rest);
    } else {
      return std::nullopt;
    }
  }
  return b;
}

namespace {

// Where a named section lies in an ELF file, found through `read` (offset, size, into): the same walk
// for bytes in memory and for a file read piece by piece. Reads only the header, the section
// header table and the section names; tables larger than any real file has are not read at all.
struct Placed {
  uint64_t offset = 0, size = 0;
};

constexpr uint64_t kMaxSectionTable = 16u << 20;  // 65535 headers of 64 bytes fit in 4 MB
constexpr uint64_t kMaxSectionNames = 16u << 20;

template <class ReadFn>
std::optional<Placed> LocateElfSection(ReadFn&& read, uint64_t fileSize, std::string_view name) {
  char ident[16];
  // Byte 4 is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the data encoding, where only 1,
  // little-endian, is read.
  if (fileSize < 16 || !read(0, sizeof ident, ident)) return std::nullopt;
  if (std::string_view(ident, 4) != "\x7f" "ELF") return std::nullopt;
  const bool is64 = ident[4] == 2;
  if ((ident[4] != 1 && ident[4] != 2) || ident[5] != 1) return std::nullopt;  // little-endian only
  // The ELF header is 64 bytes for 64-bit files and 52 for 32-bit ones.
  std::string header(is64 ? 64 : 52, '\0');
  if (fileSize < header.size() || !read(0, header.size(), header.data())) return std::nullopt;
  uint64_t shoff = 0;
  uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
  if (is64) {
    // These reads cannot fail, since the header string is at least 0x40 bytes long.
    Read(header, 0x28, shoff);
    Read(header, 0x3A, shentsize);
    Read(header, 0x3C, shnum);
    Read(header, 0x3E, shstrndx);
    // A smaller entry size could not hold the fields the section lambda reads.
    if (shentsize < 64) return std::nullopt;
  } else {
    uint32_t off32 = 0;
    Read(header, 0x20, off32);
    Read(header, 0x2E, shentsize);
    Read(header, 0x30, shnum);
    Read(header, 0x32, shstrndx);
    shoff = off32;
    if (shentsize < 40) return std::nullopt;
  }
  // A file without section headers has no sections to find, and the names section must be one of
  // the entries.
  if (shnum == 0 || shstrndx >= shnum) return std::nullopt;
  const uint64_t tableSize = uint64_t{shnum} * shentsize;
  // The test is written so that shoff plus tableSize cannot overflow.
  if (tableSize > kMaxSectionTable || shoff > fileSize || tableSize > fileSize - shoff) return std::nullopt;
  std::string table(tableSize, '\0');
  if (!read(shoff, tableSize, table.data())) return std::nullopt;
  // Reads an entry's name offset and type, then its file offset and size: 8-byte fields at 0x18
  // and 0x20 in 64-bit files, 4-byte fields at 0x10 and 0x14 in 32-bit ones.
  auto section = [&](uint16_t index, uint32_t& nameOffset, uint32_t& type, Placed& placed) {
    uint64_t at = uint64_t{index} * shentsize;
    if (is64)
      return Read(table, at, nameOffset) && Read(table, at + 4, type) && Read(table, at + 0x18, placed.offset) &&
             Read(table, at + 0x20, placed.size);
    uint32_t off32 = 0, size32 = 0;
    bool ok = Read(table, at, nameOffset) && Read(table, at + 4, type) && Read(table, at + 0x10, off32) &&
              Read(table, at + 0x14, size32);
    placed = {off32, size32};
    return ok;
  };
  // Overflow-safe, like the table check: the section must end at or before fileSize.
  auto inFile = [&](const Placed& p) { return p.offset <= fileSize && p.size <= fileSize - p.offset; };
  uint32_t n = 0, type = 0;
  Placed strings;
  if (!section(shstrndx, n, type, strings) || !inFile(strings) || strings.size > kMaxSectionNames)
    return std::nullopt;
  std::string names(strings.size, '\0');
  if (!read(strings.offset, strings.size, names.data())) return std::nullopt;
  for (uint16_t i = 0; i < shnum; ++i) {
    Placed placed;
    if (!section(i, n, type, placed)) return std::nullopt;
    // A name offset past the names table is skipped rather than failing the whole search.
    if (n >= names.size()) continue;
    std::string_view candidate = std::string_view(names).substr(n);
    // A name ends at its first NUL, or at the end of the table if it has none.
    candidate = candidate.substr(0, candidate.find('\0'));
    if (candidate != name) continue;
    // The first section with the name decides: a NOBITS or out-of-file match returns nullopt
    // without looking at later sections.
    if (type == 8) return std::nullopt;  // SHT_NOBITS: nothing in the file
    if (!inFile(placed)) return std::nullopt;
    return placed;
  }
  return std::nullopt;
}

// A version block is a few hundred bytes; a section claiming more is not one.
constexpr uint64_t kMaxVersionSection = 1u << 20;

std::optional<VersionBlock> ParseSectionText(std::string_view text) {
  // The section may be padded with NULs after the text, so only the part before the first NUL is
  // parsed.
  return VersionBlock::Parse(text.substr(0, text.find('\0')));
}

}  // namespace

std::optional<std::string_view> FindElfSection(std::string_view file, std::string_view name) {
  // The same bounds check as Read, so a section outside the bytes makes the search fail instead of
  // reading past the end.
  auto read = [file](uint64_t offset, uint64_t size, char* into) {
    if (offset > file.size() || size > file.size() - offset) return false;
    std::memcpy(into, file.data() + offset, size);
    return true;
  };
  std::optional<Placed> placed = LocateElfSection(read, file.size(), name);
  if (!placed) return std::nullopt;
  // The view points into the caller's bytes and is valid only as long as they are.
  return file.substr(placed->offset, placed->size);
}

std::optional<VersionBlock> ParseVersionBlockOfImage(std::string_view fileBytes) {
  std::optional<std::string_view> section = FindElfSection(fileBytes, kVersionSection);
  // A section over kMaxVersionSection is refused before parsing.
  if (!section || section->size() > kMaxVersionSection) return std::nullopt;
  return ParseSectionText(*section);
}

std::optional<VersionBlock> ReadVersionBlock(const std::string& path, std::string* error) {
  // error is set only when opening fails; a file that opens but holds no valid block returns
  // nullopt with error left empty.
  if (error) error->clear();
  RegularFile file = RegularFile::Open(path, O_RDONLY);
  if (!file.IsOpen()) {
    if (error) *error = file.Error();
    return std::nullopt;
  }
  const int fd = file.Fd();
  auto read = [fd](uint64_t offset, uint64_t size, char* into) {
    while (size > 0) {
      // pread is retried after EINTR and continued after a short read; a return of zero means the
      // file ended early, and it fails the read.
      const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // an error, or the file shrank under us
      into += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<uint64_t>(n);
    }
    return true;
  };
  // The file's size at open bounds every offset the walk accepts.
  std::optional<Placed> placed = LocateElfSection(read, static_cast<uint64_t>(file.Size()), kVersionSection);
  if (!placed || placed->size > kMaxVersionSection) return std::nullopt;
  std::string text(placed->size, '\0');
  if (!read(placed->offset, placed->size, text.data())) return std::nullopt;
  return ParseSectionText(text);
}

}  // namespace qor::platform
