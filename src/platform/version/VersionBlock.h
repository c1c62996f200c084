// Version information of a binary: fixed file and product versions, file flags, translations and
// per-translation string tables. Every binary of the project carries one in its ELF section
// ".qor_version" (cmake: qor_version_block), as a small text:
//
//   QORVER 1
//   FileVersion 1.0.2.7
//   ProductVersion 1.0.2.0
//   FileFlags 0x2
//   Translation 1033 1252
//   String 1033 1252 FileDescription Layered config store
//
// (values are UTF-8 and escape "\" as "\\" and a line break as "\n"). The reader finds the section by parsing the
// ELF section headers and is safe on any file: whatever is truncated, malformed or out of bounds
// gives "no version information". From disk it takes regular files only and reads the headers and
// the section, never the whole file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::platform {

struct Translation {
  uint16_t language = 0;
  uint16_t codePage = 0;
  friend bool operator==(const Translation&, const Translation&) = default;
};

enum FileFlagBits : uint32_t {
  kFlagDebug = 1,
  kFlagPreRelease = 2,
  kFlagPatched = 4,
  kFlagPrivateBuild = 8,
  kFlagInfoInferred = 16,
  kFlagSpecialBuild = 32,
};

struct VersionBlock {
  std::array<uint16_t, 4> fileVersion{};
  std::array<uint16_t, 4> productVersion{};
  uint32_t fileFlags = 0;
  std::vector<Translation> translations;
  // (language, code page) -> key -> value
  std::map<std::pair<uint16_t, uint16_t>, std::map<std::string, std::string>> strings;

  std::string Serialize() const;
  // nullopt for anything that is not a well-formed block.
  static std::optional<VersionBlock> Parse(std::string_view text);
};

inline constexpr const char* kVersionSection = ".qor_version";

// The contents of a named section of an ELF file held in memory; nullopt when the bytes are not a
// well-formed ELF file or have no such section.
std::optional<std::string_view> FindElfSection(std::string_view file, std::string_view name);
// The version block of a file on disk; nullopt when it has none or cannot be used. `error`, when
// given, says why a file cannot be used (the system's reason, "is a directory", "is not a regular
// file") and is left empty for a file that is simply without a block. Never throws.
std::optional<VersionBlock> ReadVersionBlock(const std::string& path, std::string* error = nullptr);
std::optional<VersionBlock> ParseVersionBlockOfImage(std::string_view fileBytes);

}  // namespace qor::platform
