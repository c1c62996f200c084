// Builds a minimal little-endian ELF64 file with named sections, for tests of the version reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qor::testing {

// Lays out a 64-byte ELF header, each section's bytes back to back in the given order, a string
// table of section names, then the section header table, and fills only the header fields a
// section lookup needs. Each given section gets a type-1 header pointing at its bytes, placed
// between an all-zero null header first and a type-3 header for .shstrtab last.
inline std::string MakeElf(const std::vector<std::pair<std::string, std::string>>& sections) {
  // A leading NUL makes offset 0, the name the null header uses, the empty name.
  std::string shstrtab(1, '\0');
  std::vector<uint32_t> nameOffsets;
  for (const auto& [name, data] : sections) {
    nameOffsets.push_back(static_cast<uint32_t>(shstrtab.size()));
    shstrtab += name + '\0';
  }
  uint32_t shstrName = static_cast<uint32_t>(shstrtab.size());
  shstrtab += std::string(".shstrtab") + '\0';

  std::string file(64, '\0');
  const char ident[] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
  std::memcpy(file.data(), ident, sizeof ident);
  std::vector<std::pair<uint64_t, uint64_t>> placed;  // offset, size
  for (const auto& [name, data] : sections) {
    placed.emplace_back(file.size(), data.size());
    file += data;
  }
  uint64_t strOffset = file.size();
  file += shstrtab;
  uint64_t shoff = file.size();
  auto put = [&](std::size_t at, const void* v, std::size_t n) { std::memcpy(file.data() + at, v, n); };
  auto header = [&](uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
    std::string h(64, '\0');
    std::memcpy(h.data(), &name, 4);
    std::memcpy(h.data() + 4, &type, 4);
    std::memcpy(h.data() + 0x18, &offset, 8);
    std::memcpy(h.data() + 0x20, &size, 8);
    file += h;
  };
  header(0, 0, 0, 0);
  for (std::size_t i = 0; i < sections.size(); ++i) header(nameOffsets[i], 1, placed[i].first, placed[i].second);
  header(shstrName, 3, strOffset, shstrtab.size());
  // Two sections give shnum 4 (null, both sections, .shstrtab) and shstrndx 3, the index of the
  // .shstrtab header.
  uint16_t shentsize = 64, shnum = static_cast<uint16_t>(sections.size() + 2),
           shstrndx = static_cast<uint16_t>(sections.size() + 1);
  put(0x28, &shoff, 8);
  put(0x3A, &shentsize, 2);
  put(0x3C, &shnum, 2);
  put(0x3E, &shstrndx, 2);
  return file;
}

}  // namespace qor::testing
