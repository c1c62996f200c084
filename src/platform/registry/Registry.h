// The registry stand-in: one text file of keys with default and named values, in the REGEDIT4 form
// a person can read and edit:
//
//   REGEDIT4
//
//   [HKEY_CLASSES_ROOT\QorLcs.Lcs.1\CLSID]
//   @="{3D0A7C21-5B9E-4F6A-8C12-6E4B910F2A11}"
//   "ThreadingModel"="Apartment"
//   "Count"=dword:0000000a
//   "Path"=hex(2):25,00            (expandable text: its bytes and a closing 0, in hex)
//
// Key paths are case-insensitive and keep the case they were created with. The file comes from
// QOR_REGISTRY, else $XDG_CONFIG_HOME/qor/registry.reg (~/.config/qor/registry.reg). Every change
// re-reads the file and writes it atomically under an exclusive lock, so processes registering at
// the same time lose nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qor::registry {

struct RegValue {
  enum Kind { Text, ExpandText, Dword } kind = Text;
  std::string text;
  uint32_t dword = 0;
  friend bool operator==(const RegValue&, const RegValue&) = default;
};

// A damaged file or an I/O failure; the message names the file (and the line).
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The content of a registry file. Pure: parsing and writing text, no I/O.
class RegistryData {
 public:
  static RegistryData Parse(std::string_view text, const std::string& fileName);
  std::string Serialize() const;

  bool KeyExists(std::string_view key) const;
  // Name "" is the default value.
  std::optional<RegValue> GetValue(std::string_view key, std::string_view name = "") const;
  std::vector<std::string> SubKeys(std::string_view key) const;

  void CreateKey(std::string_view key);  // and the keys above it
  void SetValue(std::string_view key, std::string_view name, RegValue value);
  void SetText(std::string_view key, std::string_view name, std::string text) {
    SetValue(key, name, RegValue{RegValue::Text, std::move(text), 0});
  }
  // Removes the key and everything below it; false when it was not there.
  bool DeleteKeyTree(std::string_view key);

 private:
  struct Key {
    std::string path;                            // as created
    std::map<std::string, RegValue> values;      // by upper-case name; "" is the default
    std::map<std::string, std::string> names;    // upper-case name -> name as written
  };
  static std::string Fold(std::string_view s);
  std::map<std::string, Key> keys_;  // by upper-case path; ordered, so a key's subtree is contiguous
};

class Registry {
 public:
  explicit Registry(std::string path = DefaultPath());
  static std::string DefaultPath();
  const std::string& Path() const { return path_; }

  // A snapshot of the file under a shared lock; a missing file is an empty registry.
  RegistryData Read() const;
  // Re-reads under an exclusive lock, applies the change, writes the file atomically.
  void Edit(const std::function<void(RegistryData&)>& change);

 private:
  std::string path_;
};

}  // namespace qor::registry
