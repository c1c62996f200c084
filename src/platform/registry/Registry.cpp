/*
 * Keeps a registry of keys and typed values in REGEDIT4 text files. RegistryData parses such text
 * into keys held by upper-cased path, with each key's and value's own spelling kept for writing
 * back. It answers lookups, takes edits and serializes itself again. Registry picks either the
 * single file that QOR_REGISTRY names, or a user file over a machine file. It reads under a shared
 * flock on a sibling ".lock" file, and Edit reads, changes and rewrites one file under an
 * exclusive lock. Lines that cannot be read are skipped, with one warning per process, and a
 * missing file reads as empty.
 */
#include "platform/registry/Registry.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/InstallDirs.h"
#include "platform/text/HexDigit.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

namespace qor::registry {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";

// Strips spaces, tabs and carriage returns, so CRLF files read like LF files; an all-blank text
// gives "".
std::string Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// A quoted text at the start of `s`, with \\ and \" escapes; moves past it.
bool ReadQuoted(std::string_view& s, std::string& out) {
  // A backslash takes the next character as it is (\n gives 'n'). With no closing quote it returns
  // false, `s` is not moved and `out` holds the partial text.
  if (s.empty() || s[0] != '"') return false;
  out.clear();
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

// Only bytes below 0x20 and DEL count; bytes from 0x80 up do not.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool HasControl(std::string_view s) {
  for (unsigned char c : s)
    if (IsControl(c)) return true;
  return false;
}

// For messages: the text with its control characters as \xNN.
std::string Shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (IsControl(c)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The bytes of a hex(N): value, ",".separated pairs; false when malformed.
bool DecodeHex(std::string_view bytes, std::string& decoded) {
  decoded.clear();
  while (!bytes.empty()) {
    // Exactly two hex digits per byte with single commas between, no blanks; a trailing comma is
    // accepted and an empty input decodes to "". For example "41,42,00" gives "AB".
    if (bytes.size() < 2 || platform::HexDigitValue(bytes[0]) < 0 || platform::HexDigitValue(bytes[1]) < 0) return false;
    decoded += static_cast<char>(platform::HexDigitValue(bytes[0]) * 16 + platform::HexDigitValue(bytes[1]));
    bytes.remove_prefix(2);
    if (!bytes.empty()) {
      if (bytes[0] != ',') return false;
      bytes.remove_prefix(1);
    }
  }
  // The closing 0 the writer adds.
  if (!decoded.empty() && decoded.back() == '\0') decoded.pop_back();
  return true;
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Only quote and backslash are escaped, which is all ReadQuoted undoes; control characters are
    // not, so Serialize sends such texts as hex instead.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// "A\B\C" gives "A\B", and a root with no backslash gives "", which ends CreateKey's recursion.
std::string Parent(std::string_view key) {
  std::size_t at = key.rfind('\\');
  return at == std::string_view::npos ? std::string() : std::string(key.substr(0, at));
}

class Lock {
 public:
  Lock(const std::string& registryPath, int how) {
    std::string lockPath = registryPath + ".lock";
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Only a shared lock goes on without its lock file; an exclusive one throws.
    if (fd_ < 0 && how == LOCK_SH) return;  // a read-only place: read without a lock
    if (fd_ < 0) throw RegistryError(lockPath + ": cannot open the lock file: " + std::strerror(errno));
    // Blocks until the lock is granted, retrying when a signal interrupts the wait.
    while (::flock(fd_, how) != 0) {
      if (errno != EINTR) throw RegistryError(lockPath + ": cannot lock: " + std::strerror(errno));
    }
  }
  ~Lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  int fd_ = -1;
};

// The layer whose file a key lives in; nullopt for keys both layers hold (HKEY_CLASSES_ROOT).
std::optional<Layer> HomeLayer(std::string_view foldedPath) {
  // The path must be the root itself or continue with a backslash, so "HKEY_LOCAL_MACHINEX" is
  // under neither root; the path must already be folded.
  auto under = [&](std::string_view root) {
    return foldedPath.starts_with(root) && (foldedPath.size() == root.size() || foldedPath[root.size()] == '\\');
  };
  if (under("HKEY_LOCAL_MACHINE")) return Layer::Machine;
  if (under("HKEY_CURRENT_USER")) return Layer::User;
  return std::nullopt;
}

// Says once per process and file that a user's registry file cannot be read and is taken as empty.
void WarnUnreadableUserLayer(const std::string& path, int error) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  std::lock_guard<std::mutex> hold(mutex);
  if (!warned.insert(path).second) return;
  std::fprintf(stderr, "registry: %s: cannot read: %s; the user's layer is taken as empty\n", path.c_str(),
               std::strerror(error));
}

// Says once per process what line of a file was skipped.
void WarnSkipped(const std::vector<std::string>& skipped) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  std::lock_guard<std::mutex> hold(mutex);
  for (const std::string& what : skipped)
    if (warned.insert(what).second) std::fprintf(stderr, "registry: %s; the line is skipped\n", what.c_str());
}

// The file's keys; a file that does not exist (or whose folder does not) has none. With `optional`,
// as for the user's layer, a file that cannot be read for any other reason (a home that may not be
// entered, as a service's protected /home) has none either, with one warning.
RegistryData ReadFile(const std::string& path, bool optional = false) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    // A missing file is always empty; a missing folder is empty only for the optional layer. Any
    // other error is one warning and no keys when optional, and a throw otherwise.
    if (error == ENOENT || (optional && error == ENOTDIR)) return RegistryData();
    if (optional) {
      WarnUnreadableUserLayer(path, error);
      return RegistryData();
    }
    throw RegistryError(path + ": cannot read: " + std::strerror(error));
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> skipped;
  // A wrong first line still throws, even for the optional layer.
  RegistryData data = RegistryData::Parse(text, path, &skipped);
  WarnSkipped(skipped);
  return data;
}

}  // namespace

// Only ASCII a-z are upper-cased, byte for byte, so the folded text has the same length and other
// bytes compare exactly.
std::string RegistryData::Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

RegistryData RegistryData::Parse(std::string_view text, const std::string& fileName,
                                 std::vector<std::string>* skipped) {
  RegistryData data;
  std::string current;      // folded path of the key being read
  bool badKey = false;      // the key line above could not be read: its values go with it
  int lineNo = 0;
  bool sawHeader = false;
  auto where = [&] { return fileName + ":" + std::to_string(lineNo) + ": "; };
  auto skip = [&](const std::string& why) {
    if (skipped) skipped->push_back(where() + why);
  };
  std::size_t pos = 0;
  // `<=` lets a last line without a newline be read; a text ending in a newline yields one more
  // empty line, which is skipped.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineNo;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    // The first line that is neither blank nor a comment must be one of the two headers; Serialize
    // always writes REGEDIT4.
    if (!sawHeader) {
      if (line != kHeader && line != "Windows Registry Editor Version 5.00")
        throw RegistryError(where() + "not a registry file (the first line must be REGEDIT4)");
      sawHeader = true;
      continue;
    }
    if (line[0] == '[') {
      current.clear();
      // Set before any check, so the values under a rejected key line are dropped without a
      // warning of their own.
      badKey = true;
      // "[]" is rejected; "[x]" is the shortest key line.
      if (line.back() != ']' || line.size() < 3) {
        skip("a key line must be [KEY\\PATH] (its values are skipped with it)");
        continue;
      }
      std::string path = line.substr(1, line.size() - 2);
      if (HasControl(path)) {
        skip("a key path must not hold control characters (its values are skipped with it)");
        continue;
      }
      while (!path.empty() && path.back() == '\\') path.pop_back();  // as CreateKey takes it
      // CreateKey also makes every parent key, so "[A\B]" alone makes both A and A\B.
      data.CreateKey(path);
      current = Fold(path);
      badKey = current.empty();
      if (badKey) skip("a key line must name a key (its values are skipped with it)");
      continue;
    }
    if (badKey) continue;  // said at the key line
    if (current.empty()) {
      skip("a value before the first key");
      continue;
    }
    std::string_view rest(line);
    std::string name;
    // @ is the key's default value, whose name is "".
    if (rest[0] == '@') {
      rest.remove_prefix(1);
    } else if (!ReadQuoted(rest, name)) {
      skip("a value line must start with @ or a quoted name");
      continue;
    } else if (HasControl(name)) {
      skip("a value name must not hold control characters");
      continue;
    }
    std::string r = Trim(rest);
    if (r.empty() || r[0] != '=') {
      skip("\"=\" expected after the value name");
      continue;
    }
    // Blanks are allowed on both sides of '='.
    std::string restText = Trim(std::string_view(r).substr(1));
    rest = restText;
    RegValue value;
    if (!rest.empty() && rest[0] == '"') {
      // Anything but blanks after the closing quote rejects the line.
      if (!ReadQuoted(rest, value.text) || !Trim(rest).empty()) {
        skip("unterminated or malformed text value");
        continue;
      }
    } else if (rest.starts_with("dword:")) {
      std::string digits(rest.substr(6));
      // "dword:1" is rejected; `v` is built even from bad digits but is then thrown away.
      bool good = digits.size() == 8;
      uint32_t v = 0;
      for (char c : digits) {
        int h = platform::HexDigitValue(c);
        good = good && h >= 0;
        v = v * 16 + static_cast<uint32_t>(h < 0 ? 0 : h);
      }
      if (!good) {
        skip("dword: needs eight hexadecimal digits");
        continue;
      }
      value.kind = RegValue::Dword;
      value.dword = v;
    } else if (rest.starts_with("hex(2):") || rest.starts_with("hex(1):")) {
      // rest[4] is the digit between the parentheses.
      value.kind = rest[4] == '2' ? RegValue::ExpandText : RegValue::Text;
      if (!DecodeHex(rest.substr(7), value.text)) {
        skip(std::string(rest.substr(0, 7)) + " needs hex byte pairs separated by commas");
        continue;
      }
    } else {
      skip("a value must be \"text\", dword:XXXXXXXX, hex(1):.. or hex(2):..");
      continue;
    }
    Key& key = data.keys_[current];
    std::string folded = Fold(name);
    // A name given twice in one key keeps the later value and the later spelling.
    key.values[folded] = std::move(value);
    key.names[folded] = name;
  }
  // Reached only when no line set the header: a text of only comments throws here, while an
  // all-blank text gives no keys.
  if (!sawHeader && !Trim(text).empty()) throw RegistryError(fileName + ": not a registry file");
  return data;
}

std::string RegistryData::Serialize() const {
  std::ostringstream out;
  out << kHeader << "\n";
  // Keys come out in folded-path order and values in folded-name order, each key after a blank
  // line.
  for (const auto& [folded, key] : keys_) {
    out << "\n[" << key.path << "]\n";
    for (const auto& [name, value] : key.values) {
      out << (name.empty() ? std::string("@") : Quoted(key.names.at(name))) << "=";
      switch (value.kind) {
        case RegValue::Text:
          // A text with a control character goes as hex(1) bytes plus a closing 00, which
          // DecodeHex drops again: "a\nb" gives hex(1):61,0a,62,00.
          if (!HasControl(value.text)) {
            out << Quoted(value.text);
            break;
          }
          // A line of the file cannot hold a newline: such a text goes as its bytes.
          out << "hex(1):";
          for (unsigned char c : value.text) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02x,", c);
            out << buf;
          }
          out << "00";
          break;
        case RegValue::Dword: {
          char buf[16];
          // Always eight digits, which is what Parse requires.
          std::snprintf(buf, sizeof buf, "dword:%08x", value.dword);
          out << buf;
          break;
        }
        // Expandable text always goes as hex(2), whatever its characters.
        case RegValue::ExpandText: {
          out << "hex(2):";
          char buf[4];
          for (unsigned char c : value.text) {
            std::snprintf(buf, sizeof buf, "%02x,", c);
            out << buf;
          }
          out << "00";
          break;
        }
      }
      out << "\n";
    }
  }
  return out.str();
}

bool RegistryData::KeyExists(std::string_view key) const { return keys_.count(Fold(key)) != 0; }

std::optional<RegValue> RegistryData::GetValue(std::string_view key, std::string_view name) const {
  auto k = keys_.find(Fold(key));
  if (k == keys_.end()) return std::nullopt;
  auto v = k->second.values.find(Fold(name));
  if (v == k->second.values.end()) return std::nullopt;
  return v->second;
}

// Only direct children, in the spelling they were created with: under A, the keys A\B and A\B\C
// give just "B". The folded and stored paths have the same length, so the prefix length cuts both.
std::vector<std::string> RegistryData::SubKeys(std::string_view key) const {
  std::string prefix = Fold(key) + "\\";
  std::vector<std::string> out;
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it) {
    std::string_view rest = std::string_view(it->second.path).substr(prefix.size());
    if (rest.find('\\') == std::string_view::npos) out.emplace_back(rest);
  }
  return out;
}

// Trailing backslashes are dropped, "" does nothing and a key already held keeps its first
// spelling. Parents are made first, so "A\B\C" makes A, A\B and A\B\C.
void RegistryData::CreateKey(std::string_view key) {
  if (HasControl(key))
    throw RegistryError("the key path \"" + Shown(key) + "\" holds a control character, which the registry file cannot hold");
  std::string path(key);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.empty()) return;
  std::string folded = Fold(path);
  if (keys_.count(folded)) return;
  CreateKey(Parent(path));
  keys_[folded].path = path;
}

// Setting a name again replaces the value and takes the new spelling of the name.
void RegistryData::SetValue(std::string_view key, std::string_view name, RegValue value) {
  if (HasControl(name))
    throw RegistryError("the value name \"" + Shown(name) + "\" holds a control character, which the registry file cannot hold");
  CreateKey(key);
  Key& k = keys_[Fold(key)];
  std::string folded = Fold(name);
  k.values[folded] = std::move(value);
  k.names[folded] = std::string(name);
}

bool RegistryData::DeleteKeyTree(std::string_view key) {
  std::string folded = Fold(key);
  auto it = keys_.find(folded);
  // False only when the key itself is not held; the descendants of a missing key are then left
  // alone.
  if (it == keys_.end()) return false;
  keys_.erase(it);
  // The subtree is the contiguous run of keys beginning with "KEY\" (not necessarily right after KEY:
  // "KEY.1" sorts between them).
  std::string prefix = folded + "\\";
  for (it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix);) it = keys_.erase(it);
  return true;
}

// The key and all its descendants, keeping their spellings; Edit compares two of these to see
// whether a root was touched.
RegistryData RegistryData::Subtree(std::string_view key) const {
  RegistryData out;
  std::string folded = Fold(key);
  std::string prefix = folded + "\\";
  if (auto it = keys_.find(folded); it != keys_.end()) out.keys_.insert(*it);
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it)
    out.keys_.insert(*it);
  return out;
}

// Machine keys come first, except those under HKEY_CURRENT_USER, then the user's keys, except
// those under HKEY_LOCAL_MACHINE. For a key in both, the user's spelling and values win and the
// machine's other values stay.
RegistryData RegistryData::Layered(const RegistryData& user, const RegistryData& machine) {
  RegistryData out;
  for (const auto& [folded, key] : machine.keys_)
    if (HomeLayer(folded) != Layer::User) out.keys_.insert({folded, key});
  for (const auto& [folded, key] : user.keys_) {
    if (HomeLayer(folded) == Layer::Machine) continue;
    auto [it, added] = out.keys_.insert({folded, key});
    if (added) continue;
    Key& merged = it->second;
    merged.path = key.path;
    for (const auto& [name, value] : key.values) {
      merged.values[name] = value;
      merged.names[name] = key.names.at(name);
    }
  }
  return out;
}

Registry::Registry(Layer changes) : changes_(changes) {
  // A non-empty QOR_REGISTRY makes a single file, not layered, so Edit does no layer check.
  if (const char* p = std::getenv("QOR_REGISTRY"); p && *p) {
    path_ = p;
  } else {
    path_ = UserPath();
    machinePath_ = MachinePath();
    layered_ = true;
  }
}

Registry::Registry(std::string path) : path_(std::move(path)) {}

Registry::Registry(std::string userPath, std::string machinePath, Layer changes)
    : path_(std::move(userPath)), machinePath_(std::move(machinePath)), layered_(true), changes_(changes) {}

std::string Registry::UserPath() {
  // XDG: a relative XDG_CONFIG_HOME is invalid and ignored.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::string(x) + "/qor/registry.reg";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    return {};
  }
  return home + "/.config/qor/registry.reg";
}

std::string Registry::MachinePath() {
  if (const char* m = std::getenv("QOR_MACHINE_REGISTRY"); m && *m) return m;
  return platform::InstallLayout::Built().LocalStateDirOf(platform::InstallPrefix()) + "/lib/qor/registry.reg";
}

std::string Registry::Where() const {
  if (!layered_) return path_;
  // Names both files for messages, or only the machine's when there is no user path.
  return path_.empty() ? machinePath_ : path_ + " or " + machinePath_;
}

RegistryData Registry::Read() const {
  auto read = [](const std::string& path, bool optional) {
    if (path.empty()) return RegistryData();
    // Each file has its own shared lock, taken one after the other, so the two layers are not read
    // at one instant.
    Lock lock(path, LOCK_SH);
    return ReadFile(path, optional);
  };
  if (!layered_) return read(path_, false);
  // Only the machine's layer is a reason to fail: a user without a home it may enter has no keys.
  return RegistryData::Layered(read(path_, true), read(machinePath_, false));
}

void Registry::Edit(const std::function<void(RegistryData&)>& change) {
  const std::string& path = Path();
  if (path.empty()) throw RegistryError("there is no user registry file: neither XDG_CONFIG_HOME nor HOME names a folder");
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // Errors making the folder are ignored here; they show when the lock file or the registry file
  // cannot be opened.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  // Held through the read, the change and the write, so two edits of the file follow one another
  // and readers wait for the write.
  Lock lock(path, LOCK_EX);
  // Not optional here: a file that cannot be read throws before any change.
  RegistryData data = ReadFile(path);
  if (layered_) {
    const char* foreign = changes_ == Layer::User ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    RegistryData before = data.Subtree(foreign);
    change(data);
    // Any difference under the other layer's root throws before anything is written, leaving the
    // file as it was.
    if (!(data.Subtree(foreign) == before))
      throw RegistryError(path + ": " + foreign + " keys live in the " +
                          (changes_ == Layer::User ? "machine's registry file " + machinePath_
                                                   : "user's registry file " + path_) +
                          "; change them there");
  } else {
    change(data);
  }
  // A new file is made readable as any new file is (the umask decides): the machine's file is read
  // by every user, and the atomic writer alone would leave its temporary file's 0600.
  if (::access(path.c_str(), F_OK) != 0) {
    // O_EXCL with its failure ignored: if the file appears meanwhile, it is left as it is.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  try {
    platform::WriteFileAtomically(path, data.Serialize());
  } catch (const std::runtime_error& e) {
    // Rethrown as RegistryError, so callers catch a single type for every failure here.
    throw RegistryError(e.what());
  }
}

}  // namespace qor::registry
