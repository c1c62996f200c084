/*
 * Finds files by trying a name against the current folder, then the running executable's folder,
 * then each PATH folder, and takes the first regular file. Search lists are consumed in place by
 * CutItem, so a loop ends when its list is empty. A registry error counts as a missing entry.
 */
#include "support/FileUtil.h"

#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <cstdlib>
#include <filesystem>

namespace qor::support {

namespace {

// Moves the text before the first separator into item and erases it, with the separator, from
// list; e.g. "a;b" gives item "a" and list "b". Without a separator the whole list moves and list
// becomes empty.
void CutItem(std::string& list, std::string& item, char separator) {
  std::size_t at = list.find(separator);
  if (at == std::string::npos) {
    item = std::move(list);
    list.clear();
  } else {
    item = list.substr(0, at);
    list.erase(0, at + 1);
  }
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string InFolder(std::string folder, const std::string& name) {
  // Adds "/" only when it is missing, so "/usr/bin" and "/usr/bin/" give the same result; an empty
  // folder gives "/name".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + name;
}

}  // namespace

std::string GetEnvVar(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

void CutListItem(std::string& list, std::string& item) { CutItem(list, item, ';'); }

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

bool FindFile(const std::string& fileName, std::string& fullName) {
  std::string name = fileName;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty()) return false;

  std::error_code ec;
  std::string candidate = std::filesystem::absolute(name, ec).lexically_normal().string();
  if (!ec && IsFile(candidate)) {
    fullName = candidate;
    return true;
  }
  candidate = InFolder(ProgramFolder(), name);
  if (IsFile(candidate)) {
    fullName = candidate;
    return true;
  }
  std::string path = GetEnvVar("PATH");
  while (!path.empty()) {
    std::string folder;
    CutItem(path, folder, ':');
    candidate = InFolder(folder, name);
    if (IsFile(candidate)) {
      fullName = candidate;
      return true;
    }
  }
  return false;
}

bool GetInprocServerPath(const std::string& classId, std::string& fileName) {
  try {
    registry::RegistryData data = registry::Registry().Read();
    auto value = data.GetValue("HKEY_CLASSES_ROOT\\CLSID\\" + classId + "\\InprocServer32");
    if (!value) return false;
    // fileName is set before the existence test, so it holds the registered name even when false
    // is returned.
    fileName = value->text;
    return IsFile(fileName);
  } catch (const registry::RegistryError&) {
    return false;
  }
}

std::string RegisteredLibrary(const std::string& classId) {
  std::string file;
  return GetInprocServerPath(classId, file) ? file : std::string();
}

}  // namespace qor::support
