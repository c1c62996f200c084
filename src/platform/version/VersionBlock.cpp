#include "platform/version/VersionBlock.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qor::platform {

namespace {

constexpr std::string_view kMagic = "QORVER 1";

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
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool FourParts(std::string_view s, std::array<uint16_t, 4>& out) {
  for (int i = 0; i < 4; ++i) {
    std::size_t dot = i < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos) return false;
    if (!Number(s.substr(0, dot), out[static_cast<std::size_t>(i)])) return false;
    s = i < 3 ? s.substr(dot + 1) : std::string_view();
  }
  return true;
}

// Splits off the next blank-separated word.
std::string_view Word(std::string_view& s) {
  std::size_t sp = s.find(' ');
  std::string_view w = s.substr(0, sp);
  s = sp == std::string_view::npos ? std::string_view() : s.substr(sp + 1);
  return w;
}

// Little-endian reads with bounds checks.
template <class T>
bool Read(std::string_view bytes, uint64_t offset, T& out) {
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
  if (text.substr(0, nl) != kMagic) return std::nullopt;
  VersionBlock b;
  while (nl != std::string_view::npos) {
    text = text.substr(nl + 1);
    nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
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
      if (!Number(Word(rest), t.language) || !Number(rest, t.codePage)) return std::nullopt;
      b.translations.push_back(t);
    } else if (what == "String") {
      uint16_t lang = 0, cp = 0;
      if (!Number(Word(rest), lang) || !Number(Word(rest), cp)) return std::nullopt;
      std::string_view key = Word(rest);
      if (key.empty()) return std::nullopt;
      b.strings[{lang, cp}][std::string(key)] = Unescape(rest);
    } else {
      return std::nullopt;
    }
  }
  return b;
}

std::optional<std::string_view> FindElfSection(std::string_view file, std::string_view name) {
  if (file.size() < 16 || file.substr(0, 4) != "\x7f" "ELF") return std::nullopt;
  const bool is64 = file[4] == 2;
  if ((file[4] != 1 && file[4] != 2) || file[5] != 1) return std::nullopt;  // little-endian only
  uint64_t shoff = 0;
  uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
  if (is64) {
    if (!Read(file, 0x28, shoff) || !Read(file, 0x3A, shentsize) || !Read(file, 0x3C, shnum) ||
        !Read(file, 0x3E, shstrndx))
      return std::nullopt;
    if (shentsize < 64) return std::nullopt;
  } else {
    uint32_t off32 = 0;
    if (!Read(file, 0x20, off32) || !Read(file, 0x2E, shentsize) || !Read(file, 0x30, shnum) ||
        !Read(file, 0x32, shstrndx))
      return std::nullopt;
    shoff = off32;
    if (shentsize < 40) return std::nullopt;
  }
  if (shnum == 0 || shstrndx >= shnum) return std::nullopt;
  auto section = [&](uint16_t index, uint32_t& nameOffset, uint32_t& type, uint64_t& offset, uint64_t& size) {
    uint64_t at = shoff + uint64_t{index} * shentsize;
    if (is64)
      return Read(file, at, nameOffset) && Read(file, at + 4, type) && Read(file, at + 0x18, offset) &&
             Read(file, at + 0x20, size);
    uint32_t off32 = 0, size32 = 0;
    bool ok = Read(file, at, nameOffset) && Read(file, at + 4, type) && Read(file, at + 0x10, off32) &&
              Read(file, at + 0x14, size32);
    offset = off32;
    size = size32;
    return ok;
  };
  auto bytesOf = [&](uint64_t offset, uint64_t size) -> std::optional<std::string_view> {
    if (offset > file.size() || size > file.size() - offset) return std::nullopt;
    return file.substr(offset, size);
  };
  uint32_t n = 0, type = 0;
  uint64_t strOffset = 0, strSize = 0;
  if (!section(shstrndx, n, type, strOffset, strSize)) return std::nullopt;
  std::optional<std::string_view> names = bytesOf(strOffset, strSize);
  if (!names) return std::nullopt;
  for (uint16_t i = 0; i < shnum; ++i) {
    uint64_t offset = 0, size = 0;
    if (!section(i, n, type, offset, size)) return std::nullopt;
    if (n >= names->size()) continue;
    std::string_view candidate = names->substr(n);
    candidate = candidate.substr(0, candidate.find('\0'));
    if (candidate != name) continue;
    if (type == 8) return std::nullopt;  // SHT_NOBITS: nothing in the file
    return bytesOf(offset, size);
  }
  return std::nullopt;
}

std::optional<VersionBlock> ParseVersionBlockOfImage(std::string_view fileBytes) {
  std::optional<std::string_view> section = FindElfSection(fileBytes, kVersionSection);
  if (!section) return std::nullopt;
  std::string_view text = *section;
  text = text.substr(0, text.find('\0'));
  return VersionBlock::Parse(text);
}

std::optional<VersionBlock> ReadVersionBlock(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseVersionBlockOfImage(bytes);
}

}  // namespace qor::platform
