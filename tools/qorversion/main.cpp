// qorversion: prints the version information of files (any binary the project built, or any file:
// one without a version block says so). The block's texts are UTF-8; they print in the locale's
// character set.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../ToolCommon.h"
#include "platform/text/LocaleText.h"
#include "platform/version/VersionBlock.h"

namespace {

// Written with fputs, not printf, so the text is printed exactly as it stands.
constexpr const char* kUsage =
    "usage: qorversion FILE...\n"
    "       qorversion --help | --version\n"
    "  prints the version block of each file (any binary the project built). A file without a block\n"
    "  prints \"no version information\"; a file that cannot be read (missing, a folder, a device)\n"
    "  is named on standard error with the reason. Exit status 0 when every file had a block, 1 when\n"
    "  one had none or could not be read, 2 for a wrong command line. \"--\" ends the options.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool operands = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A lone "-" is taken as a file name, and after "--" every argument is, even one like
    // "--help".
    if (operands || a.empty() || a[0] != '-' || a == "-") {
      files.push_back(a);
    } else if (a == "--") {
      operands = true;
    } else if (a == "--help" || a == "-h") {
      // The comma expression prints the usage and then returns 0, ending before any file is read.
      return std::fputs(kUsage, stdout), 0;
    } else if (a == "--version") {
      return qor::tools::PrintVersion("qorversion");
    } else {
      return qor::tools::WrongUsage("qorversion", "unknown option " + a);
    }
  }
  if (files.empty()) return qor::tools::WrongUsage("qorversion", "no file named");
  const qor::platform::ToolText text("qorversion");
  int missing = 0;
  for (const std::string& file : files) {
    // Each file's output gets a heading with its name only when several files are named.
    if (files.size() > 1) std::printf("%s:\n", file.c_str());
    std::string error;
    auto block = qor::platform::ReadVersionBlock(file, &error);
    // No block with a reason means the file could not be read; no block and no reason means it has
    // no version block. Both count toward exit status 1.
    if (!block && !error.empty()) {
      // Flushing first keeps the file's heading ahead of its error when both streams reach one
      // terminal.
      std::fflush(stdout);
      std::fprintf(stderr, "qorversion: %s: %s\n", file.c_str(), error.c_str());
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
      // Strings are looked up by the translation's language and code page together; a translation
      // without a table prints only its own line.
      auto table = block->strings.find({t.language, t.codePage});
      if (table == block->strings.end()) continue;
      for (const auto& [key, value] : table->second)
        std::printf("  %-16s %s\n", key.c_str(), text.OutUtf8(value).c_str());
    }
  }
  return missing ? 1 : 0;
}
