// What every command-line tool of the project answers the same way: --version prints the program's
// own version block, and a wrong command line is one line naming the problem and one pointing at
// --help, exit status 2, never the whole usage on standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/LocaleText.h"
#include "platform/version/VersionBlock.h"

namespace qor::tools {

// "PROGRAM: PROBLEM" and "Try 'PROGRAM --help' for more information." on standard error; returns 2,
// the exit status of a wrong command line. PROBLEM is in the locale's character set.
inline int WrongUsage(const char* program, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, problem.c_str(), program);
  return 2;
}

// --version: "PROGRAM (PRODUCT) VERSION", the description and the copyright from the program's own
// version block (its English texts, else its first translation's); exit status 0, or 1 when the
// program file carries no block.
inline int PrintVersion(const char* program) {
  std::string error;
  std::optional<platform::VersionBlock> block = platform::ReadVersionBlock("/proc/self/exe", &error);
  if (!block || block->translations.empty()) {
    std::fprintf(stderr, "%s: no version information%s%s\n", program, error.empty() ? "" : ": ", error.c_str());
    return 1;
  }
  platform::Translation t = block->translations.front();
  for (const platform::Translation& each : block->translations)
    if (each.language == 1033) t = each;
  const auto& table = block->strings[{t.language, t.codePage}];
  auto text = [&table](const char* key) {
    auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
  };
  const platform::ToolText out(program);
  const auto& v = block->productVersion;
  std::string product = text("ProductName");
  std::printf("%s%s%s%s %u.%u.%u.%u\n", program, product.empty() ? "" : " (", out.OutUtf8(product).c_str(),
              product.empty() ? "" : ")", v[0], v[1], v[2], v[3]);
  for (const char* key : {"FileDescription", "LegalCopyright"})
    if (std::string value = text(key); !value.empty()) std::printf("%s\n", out.OutUtf8(value).c_str());
  return 0;
}

// Short options written together ("-us") as one each ("-u", "-s"); long options, operands and a lone
// "-" pass unchanged. Everything after "--" is an operand.
inline std::vector<std::string> SplitShortOptions(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool operands = false;
  for (const std::string& a : args) {
    if (operands || a.size() <= 2 || a[0] != '-' || a[1] == '-') {
      operands = operands || a == "--";
      out.push_back(a);
      continue;
    }
    for (std::size_t i = 1; i < a.size(); ++i) out.push_back(std::string("-") + a[i]);
  }
  return out;
}

}  // namespace qor::tools
