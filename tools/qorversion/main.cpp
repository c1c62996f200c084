// qorversion: prints the version information of files (any binary the project built, or any file:
// one without a version block says so).
#include <cstdio>
#include <string>

#include "platform/version/VersionBlock.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qorversion FILE...\n");
    return 2;
  }
  int missing = 0;
  for (int i = 1; i < argc; ++i) {
    if (argc > 2) std::printf("%s:\n", argv[i]);
    auto block = qor::platform::ReadVersionBlock(argv[i]);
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
      for (const auto& [key, value] : table->second) std::printf("  %-16s %s\n", key.c_str(), value.c_str());
    }
  }
  return missing ? 1 : 0;
}
