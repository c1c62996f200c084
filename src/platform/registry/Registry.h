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
//   "Note"=hex(1):61,0a,62,00      (a text holding a control character, as its bytes)
//
// Key paths are case-insensitive and keep the case they were created with.
//
// Everything written reads back the same: a text with a control character (a newline, a tab) is
// written in the hex(1) form, and a key path or value name with one, which no line of the file could
// hold, is refused (RegistryError) before anything is written. A line of the file that cannot be read
// (damaged by hand, or written by an older writer) is skipped with a message naming the file and the
// line, together with the values under a key line that cannot be read; the other keys still count, and
// the next change writes the file without it.
//
// Two layers, as the original platform had: the user's file ($XDG_CONFIG_HOME/qor/registry.reg) over
// the machine's (<localstatedir>/lib/qor/registry.reg of the installation, /var/lib/qor/registry.reg
// for /usr). Reads see the keys of both; where both hold the same value, the user's wins.
// HKEY_LOCAL_MACHINE keys live in the machine's file and HKEY_CURRENT_USER keys in the user's only.
// Changes go to one layer, the user's unless told otherwise. QOR_REGISTRY, when set, names the one
// and only file instead (tests, the build's own registry).
//
// Every change re-reads its file and writes it atomically under an exclusive lock, so processes
// registering at the same time lose nothing.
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

enum class Layer { User, Machine };

// A damaged file or an I/O failure; the message names the file (and the line).
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The content of a registry file. Pure: parsing and writing text, no I/O.
class RegistryData {
 public:
  // Only a text that is no registry file at all (its first line is not REGEDIT4) is an error; a line
  // that cannot be read is skipped and described in `skipped` ("FILE:LINE: why"), when given.
  static RegistryData Parse(std::string_view text, const std::string& fileName,
                            std::vector<std::string>* skipped = nullptr);
  std::string Serialize() const;

  bool KeyExists(std::string_view key) const;
  // Name "" is the default value.
  std::optional<RegValue> GetValue(std::string_view key, std::string_view name = "") const;
  std::vector<std::string> SubKeys(std::string_view key) const;

  // Both refuse (RegistryError) a key path or value name holding a control character.
  void CreateKey(std::string_view key);  // and the keys above it
  void SetValue(std::string_view key, std::string_view name, RegValue value);
  void SetText(std::string_view key, std::string_view name, std::string text) {
    SetValue(key, name, RegValue{RegValue::Text, std::move(text), 0});
  }
  // Removes the key and everything below it; false when it was not there.
  bool DeleteKeyTree(std::string_view key);

  // The key and everything below it, alone.
  RegistryData Subtree(std::string_view key) const;
  // What reads of two layers see: every key of either; a value the user's file holds wins over the
  // machine's. HKEY_LOCAL_MACHINE comes from the machine's file only, HKEY_CURRENT_USER from the user's.
  static RegistryData Layered(const RegistryData& user, const RegistryData& machine);

  friend bool operator==(const RegistryData&, const RegistryData&) = default;

 private:
  struct Key {
    std::string path;                            // as created
    std::map<std::string, RegValue> values;      // by upper-case name; "" is the default
    std::map<std::string, std::string> names;    // upper-case name -> name as written
    friend bool operator==(const Key&, const Key&) = default;
  };
  static std::string Fold(std::string_view s);
  std::map<std::string, Key> keys_;  // by upper-case path; ordered, so a key's subtree is contiguous
};

class Registry {
 public:
  // The registry of this user and machine: QOR_REGISTRY alone when it is set, else the two layers
  // with changes going to `changes`.
  explicit Registry(Layer changes = Layer::User);
  // One file alone, for reads and changes.
  explicit Registry(std::string path);
  // The two layers at the given files.
  Registry(std::string userPath, std::string machinePath, Layer changes);

  // $XDG_CONFIG_HOME/qor/registry.reg (~/.config/qor/registry.reg); "" when there is no home.
  static std::string UserPath();
  // QOR_MACHINE_REGISTRY when set, else <localstatedir>/lib/qor/registry.reg of the installation
  // that holds the running code.
  static std::string MachinePath();

  // The file changes go to.
  const std::string& Path() const { return layered_ && changes_ == Layer::Machine ? machinePath_ : path_; }
  // Where reads look, for messages: the file, or "USER or MACHINE".
  std::string Where() const;

  // A snapshot under shared locks; a missing file is an empty registry. Lines that cannot be read are
  // skipped, each with one message on stderr per process.
  RegistryData Read() const;
  // Re-reads the file changes go to under an exclusive lock, applies the change, writes the file
  // atomically. With two layers, a change to the keys that live in the other layer's file is refused
  // (RegistryError) and nothing is written.
  void Edit(const std::function<void(RegistryData&)>& change);

 private:
  std::string path_;         // the one file, or the user's
  std::string machinePath_;  // with two layers
  bool layered_ = false;
  Layer changes_ = Layer::User;
};

}  // namespace qor::registry
