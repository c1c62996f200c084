// qorversion: prints the version information of files (any binary the project built, or any file:
// one without a version block says so). The block's texts are UTF-8; they print in the locale's
// character set.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text/LocaleText.h"
#include "platform/version/VersionBlock.h"

namespace {

constexpr const char* kUsage =
    "usage: qorversion FILE...\n"
    "  prints the version block of each file; exit status 1 when a file has none\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return std::fputs(kUsage, stdout), 0;
  if (argc < 2) return std::fputs(kUsage, stderr), 2;
  const qor::platform::ToolText text("qorversion");
  int missing = 0;
  for (int i = 1; i < argc; ++i) {
    if (argc > 2) std::printf("%s:\n", argv[i]);
    std::string error;
    auto block = qor::platform::ReadVersionBlock(argv[i], &error);
    if (!block && !error.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "qorversion: %s: %s\n", argv[i], error.c_str());
      ++missing;
      continue;
    }
    if (!block) {
      std::printf("no version information\n");
      ++missing;
      continue;
    }
    auto four = [](const auto& v) { return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]); };
    std::printf("FileVersion    %s\nProductVersion %s\nFileFlags      0x%X\n", four(block->fileVersion).c_str(),
                four(block->productVersion).c_str(), block->fileFlags);
    for (const auto& t : block->translations) {
      std::printf("Translation    %u, code page %u\n", t.language, t.codePage);
      auto table = block->strings.find({t.language, t.codePage});
      if (table == block->strings.end()) continue;
      for (const auto& [key, value] : table->second)
        std::printf("  %-16s %s\n", key.c_str(), text.OutUtf8(value).c_str());
    }
  }
  return missing ? 1 : 0;
}
