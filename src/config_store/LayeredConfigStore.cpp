/*
 * Implements every store operation on a tree of CLayeredConfigStore nodes whose children are held
 * in the sections_ and properties_ indexes. Each public call empties lastError_, turns its dotted
 * path into a node through ResolvePath, looks the name up in one of the two indexes, and on any
 * failure records a message through Fail and returns false. The typed property calls are thin
 * wrappers over three templates that pick the record class by its virtual Type. Structural changes
 * set the owning node's dirty_, value changes set the property's own flag, and the tree-wide dirty
 * reads, the dirty clears and the destructor all walk the subtree without recursion.
 */
#include "config_store/LayeredConfigStore.h"

#include <algorithm>
#include <cmath>

namespace qor::lcs {

namespace {

// Wraps a name in angle brackets for messages, e.g. "a.b" becomes "<a.b>".
std::string Quoted(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 2);
  r += '<';
  r += s;
  r += '>';
  return r;
}

// Messages put two blanks after the operation name, e.g. "AddSection  Path <x> is not valid".
std::string PathInvalid(const char* op, const std::string& path) {
  return std::string(op) + "  Path " + Quoted(path) + " is not valid";
}

// gap sits between the operation name and the rest; GetPropertyValue passes three blanks for the
// floating-point case and every other caller keeps the default.
std::string NotFound(const char* op, const char* what, const std::string& name, const std::string& path,
                     const char* gap = "  ") {
  return std::string(op) + gap + what + " " + Quoted(name) + " not found in path " + Quoted(path);
}

std::string AlreadyExists(const char* op, const char* what, const std::string& name, const std::string& path) {
  return std::string(op) + "  " + what + " " + Quoted(name) + " already exists in path " + Quoted(path);
}

std::string NotValid(const char* op, const char* what, const std::string& name) {
  return std::string(op) + "  " + what + " " + Quoted(name) + " is not valid";
}

// These overloads let SortedNames read the stored name, not the upper-case key, from either kind
// of index entry.
const std::string& NameOf(const CBaseProperty& p) { return p.name_; }
const std::string& NameOf(const CLayeredConfigStore& s) { return s.Name(); }

template <class Index>
std::vector<std::string> SortedNames(const Index& index) {
  std::vector<std::string> names;
  names.reserve(index.Size());
  index.ForEach([&](const auto& item) { names.push_back(NameOf(item)); });
  std::sort(names.begin(), names.end());
  return names;
}

// Decides whether a Set has changed anything; when it returns false, the Set neither writes the
// value nor marks it dirty.
template <class V>
bool ValuesDiffer(const V& a, const V& b) {
  return a != b;
}
// NaN compares unequal to itself, so without this every NaN written over NaN would mark the
// property dirty. Since 0.0 and -0.0 compare equal, writing -0.0 over 0.0 keeps the stored 0.0 and
// leaves it clean.
template <>
bool ValuesDiffer<double>(const double& a, const double& b) {
  if (std::isnan(a) && std::isnan(b)) return false;  // NaN over NaN changes nothing
  return a != b;
}

}  // namespace

// Each popped node has its children moved into pending before it goes out of scope at the end of
// the iteration, so its own destructor finds nothing left to drain, and the depth of the tree
// never turns into call depth.
CLayeredConfigStore::~CLayeredConfigStore() {
  // Tear the subtree down without recursion, so depth never costs stack.
  std::vector<std::unique_ptr<CLayeredConfigStore>> pending;
  sections_.DrainInto(pending);
  while (!pending.empty()) {
    std::unique_ptr<CLayeredConfigStore> node = std::move(pending.back());
    pending.pop_back();
    node->sections_.DrainInto(pending);
  }
}

// Empty names and any name containing the path delimiter are rejected, so "a.b" can never be a
// single name.
bool CLayeredConfigStore::IsValidName(std::string_view name) {
  return !name.empty() && name.find_first_of(IllegalNameCharacters) == std::string_view::npos;
}

// Upper-cases byte by byte through UpperAnsi, so "Port" and "PORT" give the same key "PORT"; the
// key's length always equals the name's.
std::string CLayeredConfigStore::MakeKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(UpperAnsi(static_cast<unsigned char>(c)));
  return key;
}

// Returns false so that callers can write return Fail(...) as their failure exit.
bool CLayeredConfigStore::Fail(std::string message) {
  lastError_ = std::move(message);
  return false;
}

// The empty path resolves to this node itself, and "a.b" is found by looking up "a" here and then
// "b" under it. Only successful lookups are remembered, and the memo matches only the exact same
// path string.
CLayeredConfigStore* CLayeredConfigStore::ResolvePath(const std::string& path) {
  if (cacheValid_ && cachePath_ == path) return cacheNode_;
  CLayeredConfigStore* node = this;
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t dot = rest.find(PathDelimiter[0]);
    // A delimiter at the start of what remains means an empty segment, as in ".a" or "a..b", and
    // the path fails.
    if (dot == 0) return nullptr;
    std::string_view head = rest.substr(0, dot);
    node = node->sections_.Find(head);
    if (!node) return nullptr;
    // With no delimiter left, head was the last segment and the loop ends.
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  cacheValid_ = true;
  cachePath_ = path;
  cacheNode_ = node;
  return node;
}

// dirty_ is set only when something was actually removed, so clearing an already empty node leaves
// it clean. The memo is dropped because it may point into a section that has just been destroyed.
void CLayeredConfigStore::ClearContent() {
  if (!properties_.Empty()) {
    properties_.Clear();
    dirty_ = 1;
  }
  if (!sections_.Empty()) {
    // Move the children out first so their teardown runs through the non-recursive destructor.
    std::vector<std::unique_ptr<CLayeredConfigStore>> children;
    sections_.DrainInto(children);
    dirty_ = 1;
  }
  cacheValid_ = false;
  cacheNode_ = nullptr;
}

// An invalid name leaves the old one in place, and setting the name it already has does not mark
// the node dirty.
bool CLayeredConfigStore::SetName(const std::string& name) {
  lastError_.clear();
  if (!IsValidName(name)) return Fail(NotValid("SetName", "Name", name));
  if (name_ != name) {
    name_ = name;
    dirty_ = 1;
  }
  return true;
}

// Cannot fail; it always succeeds, even on an empty store.
bool CLayeredConfigStore::RemoveAllContent() {
  lastError_.clear();
  ClearContent();
  return true;
}

// True when this node or any section or property below it is dirty. For example, if the root is
// clean and its first section is dirty, entering that section sets dirty to true and Stop ends the
// walk. The plain assignment is enough because the walk stops at the first true value.
bool CLayeredConfigStore::IsDirtyTree() const {
  bool dirty = false;
  WalkSections(
      [&](const CLayeredConfigStore& node, int) {
        dirty = node.dirty_ != 0;
        node.properties_.ForEach([&](const CBaseProperty& p) { dirty = dirty || p.dirty_ != 0; });
        return dirty ? WalkStep::Stop : WalkStep::Into;
      },
      [](const CLayeredConfigStore&, int) {});
  return dirty;
}

// Zeroes the node flag and every property flag throughout the whole subtree, not only this node.
void CLayeredConfigStore::ClearDirtyTree() {
  auto clear = [](CLayeredConfigStore& node, int) {
    node.dirty_ = 0;
    node.properties_.ForEach([](CBaseProperty& p) { p.dirty_ = 0; });
    return WalkStep::Into;
  };
  auto none = [](CLayeredConfigStore&, int) {};
  Walk(*this, clear, none);
}

// Zero clears the whole tree, but a nonzero value is stored as given, e.g. 5, on the root's own
// flag only.
bool CLayeredConfigStore::SetIsDirtyState(int32_t value) {
  lastError_.clear();
  if (value == 0)
    ClearDirtyTree();
  else
    dirty_ = value;
  return true;
}

// Reports the whole tree, normalised to 0 or 1, so a stored 5 reads back as 1.
bool CLayeredConfigStore::GetIsDirtyState(int32_t& value) {
  lastError_.clear();
  value = IsDirtyTree() ? 1 : 0;
  return true;
}

// ---- sections ----

bool CLayeredConfigStore::AddSection(const std::string& path, const std::string& name) {
  static const char* op = "AddSection";
  lastError_.clear();
  // The name is checked before the path, so a call with both a bad name and a bad path reports the
  // name.
  if (!IsValidName(name)) return Fail(NotValid(op, "Section name", name));
  CLayeredConfigStore* parent = ResolvePath(path);
  if (!parent) return Fail(PathInvalid(op, path));
  // Find matches by key, so "Foo" and "FOO" collide here.
  if (parent->sections_.Find(name)) return Fail(AlreadyExists(op, "Section name", name, path));
  // The new section starts empty with its own flag untouched; only the parent is marked dirty.
  auto section = std::make_unique<CLayeredConfigStore>();
  section->name_ = name;
  parent->sections_.Insert(std::move(section));
  parent->dirty_ = 1;
  return true;
}

template <class T, class NameOf>
bool CLayeredConfigStore::RenameIn(LcsIndex<T, NameOf> CLayeredConfigStore::*index, const char* op,
                                   const char* kind, const std::string& path, const std::string& oldName,
                                   const std::string& newName) {
  // Checks run in a fixed order that decides which message a caller sees: new name valid, path
  // valid, old name present, new name free.
  lastError_.clear();
  std::string newWhat = std::string("New ") + kind + " name";
  if (!IsValidName(newName)) return Fail(NotValid(op, newWhat.c_str(), newName));
  CLayeredConfigStore* node = ResolvePath(path);
  if (!node) return Fail(PathInvalid(op, path));
  auto& entries = node->*index;
  if (!entries.Find(oldName)) return Fail(NotFound(op, (std::string("Old ") + kind + " name").c_str(), oldName, path));
  if (entries.Find(newName)) return Fail(AlreadyExists(op, newWhat.c_str(), newName, path));
  // The entry is taken out and inserted again so the index files it under the key of its new name.
  // The entry's own flag is marked dirty, not the node holding it.
  std::unique_ptr<T> entry = entries.Take(oldName);
  entry->name_ = newName;
  entry->dirty_ = 1;
  entries.Insert(std::move(entry));
  return true;
}

bool CLayeredConfigStore::RenameSection(const std::string& path, const std::string& oldName,
                                        const std::string& newName) {
  // The memo is dropped before the rename is tried, so it is also dropped when the rename fails.
  cacheValid_ = false;  // a remembered path may run through the old name
  return RenameIn(&CLayeredConfigStore::sections_, "RenameSection", "section", path, oldName, newName);
}

// The name is not validated here, so an invalid name simply ends as not found.
bool CLayeredConfigStore::RemoveSection(const std::string& path, const std::string& name) {
  static const char* op = "RemoveSection";
  lastError_.clear();
  CLayeredConfigStore* parent = ResolvePath(path);
  if (!parent) return Fail(PathInvalid(op, path));
  // Take hands over ownership. The detached subtree is destroyed when this function returns,
  // through the non-recursive destructor.
  std::unique_ptr<CLayeredConfigStore> section = parent->sections_.Take(name);
  if (!section) return Fail(NotFound(op, "Section name", name, path));
  parent->dirty_ = 1;
  cacheValid_ = false;
  return true;
}

// False means either the section is absent, with the last error left empty, or the path is bad,
// with the message set; callers tell the two apart through LastErrorInfo.
bool CLayeredConfigStore::IsSection(const std::string& path, const std::string& name) {
  lastError_.clear();
  CLayeredConfigStore* parent = ResolvePath(path);
  if (!parent) return Fail("Path " + Quoted(path) + " is not valid");
  return parent->sections_.Find(name) != nullptr;
}

bool CLayeredConfigStore::GetSectionNames(const std::string& path, std::vector<std::string>& names) {
  lastError_.clear();
  CLayeredConfigStore* parent = ResolvePath(path);
  if (!parent) return Fail(PathInvalid("GetSectionNames", path));
  names = SortedNames(parent->sections_);
  return true;
}

// Exactly one of setValue and getValue is non-null. A set of zero clears the section's whole
// subtree, while nonzero sets only the section's own flag. A get reports the subtree as 0 or 1.
bool CLayeredConfigStore::SectionDirtyOp(const char* op, const std::string& path, const std::string& name,
                                         int32_t* setValue, int32_t* getValue) {
  lastError_.clear();
  CLayeredConfigStore* parent = ResolvePath(path);
  if (!parent) return Fail(PathInvalid(op, path));
  CLayeredConfigStore* section = parent->sections_.Find(name);
  if (!section) return Fail(NotFound(op, "Section name", name, path));
  if (setValue) {
    if (*setValue == 0)
      section->ClearDirtyTree();
    else
      section->dirty_ = *setValue;
  }
  if (getValue) *getValue = section->IsDirtyTree() ? 1 : 0;
  return true;
}

bool CLayeredConfigStore::SetSectionIsDirtyState(const std::string& path, const std::string& name, int32_t value) {
  return SectionDirtyOp("SetSectionIsDirtyState", path, name, &value, nullptr);
}

bool CLayeredConfigStore::GetSectionIsDirtyState(const std::string& path, const std::string& name,
                                                 int32_t& value) {
  return SectionDirtyOp("GetSectionIsDirtyState", path, name, nullptr, &value);
}

// ---- properties ----

template <class P>
bool CLayeredConfigStore::AddProperty(const char* op, const std::string& path, const std::string& name,
                                      typename P::ValueType value) {
  // The new record is built from name and value, and the node holding it is marked dirty.
  lastError_.clear();
  if (!IsValidName(name)) return Fail(NotValid(op, "Property name", name));
  CLayeredConfigStore* node = ResolvePath(path);
  if (!node) return Fail(PathInvalid(op, path));
  if (node->properties_.Find(name)) return Fail(AlreadyExists(op, "Property name", name, path));
  node->properties_.Insert(std::make_unique<P>(name, std::move(value)));
  node->dirty_ = 1;
  return true;
}

// The write leaves the value untouched on a type mismatch. An equal value is not rewritten, and
// only the property's own flag, never the node's, records a change.
template <class P>
bool CLayeredConfigStore::SetPropertyValue(const char* op, const char* typeWord, const std::string& path,
                                           const std::string& name, const typename P::ValueType& value) {
  lastError_.clear();
  CLayeredConfigStore* node = ResolvePath(path);
  if (!node) return Fail(PathInvalid(op, path));
  CBaseProperty* base = node->properties_.Find(name);
  if (!base) return Fail(NotFound(op, "Property name", name, path));
  // The record's class decides (its virtual Type), not a number stored in it.
  P* prop = base->Type() == P::kTypeNumber ? static_cast<P*>(base) : nullptr;
  if (!prop)
    return Fail(std::string(op) + "  Property " + Quoted(name) + " in path " + Quoted(path) + " is not of type " +
                typeWord);
  if (ValuesDiffer(prop->value_, value)) {
    prop->value_ = value;
    prop->dirty_ = 1;
  }
  return true;
}

template <class P>
bool CLayeredConfigStore::GetPropertyValue(const char* op, const char* typeWord, const std::string& path,
                                           const std::string& name, typename P::ValueType& value) {
  // On any failure the caller's value is left as it was.
  lastError_.clear();
  CLayeredConfigStore* node = ResolvePath(path);
  if (!node) return Fail(PathInvalid(op, path));
  CBaseProperty* base = node->properties_.Find(name);
  if (!base) {
    // This one message has always carried three blanks; callers match it as it is.
    const char* gap = std::is_same_v<P, CFloatingPointProperty> ? "   " : "  ";
    return Fail(NotFound(op, "Property name", name, path, gap));
  }
  // The record's class decides (its virtual Type), not a number stored in it.
  P* prop = base->Type() == P::kTypeNumber ? static_cast<P*>(base) : nullptr;
  if (!prop)
    return Fail(std::string(op) + "  Property " + Quoted(name) + " in path " + Quoted(path) + " is not of type " +
                typeWord);
  value = prop->value_;
  return true;
}

// Each wrapper's operation name appears at the start of its error messages, and the type word
// passed to the Set and Get wrappers ends the type-mismatch message.
bool CLayeredConfigStore::AddBooleanProperty(const std::string& path, const std::string& name, int32_t value) {
  return AddProperty<CBooleanProperty>("AddBooleanProperty", path, name, value);
}
bool CLayeredConfigStore::AddIntegerProperty(const std::string& path, const std::string& name, int32_t value) {
  return AddProperty<CIntegerProperty>("AddIntegerProperty", path, name, value);
}
bool CLayeredConfigStore::AddFloatingPointProperty(const std::string& path, const std::string& name, double value) {
  return AddProperty<CFloatingPointProperty>("AddFloatingPointProperty", path, name, value);
}
bool CLayeredConfigStore::AddBinaryProperty(const std::string& path, const std::string& name,
                                            const std::string& value) {
  return AddProperty<CBinaryProperty>("AddBinaryProperty", path, name, value);
}
bool CLayeredConfigStore::AddTextProperty(const std::string& path, const std::string& name,
                                          const std::string& value) {
  return AddProperty<CTextProperty>("AddTextProperty", path, name, value);
}

bool CLayeredConfigStore::SetBooleanPropertyValue(const std::string& path, const std::string& name, int32_t value) {
  return SetPropertyValue<CBooleanProperty>("SetBooleanPropertyValue", "boolean", path, name, value);
}
bool CLayeredConfigStore::SetIntegerPropertyValue(const std::string& path, const std::string& name, int32_t value) {
  return SetPropertyValue<CIntegerProperty>("SetIntegerPropertyValue", "integer", path, name, value);
}
bool CLayeredConfigStore::SetFloatingPointPropertyValue(const std::string& path, const std::string& name,
                                                        double value) {
  return SetPropertyValue<CFloatingPointProperty>("SetFloatingPointPropertyValue", "floatingpoint", path, name,
                                                  value);
}
bool CLayeredConfigStore::SetBinaryPropertyValue(const std::string& path, const std::string& name,
                                                 const std::string& value) {
  return SetPropertyValue<CBinaryProperty>("SetBinaryPropertyValue", "binary", path, name, value);
}
bool CLayeredConfigStore::SetTextPropertyValue(const std::string& path, const std::string& name,
                                               const std::string& value) {
  return SetPropertyValue<CTextProperty>("SetTextPropertyValue", "text", path, name, value);
}

bool CLayeredConfigStore::GetBooleanPropertyValue(const std::string& path, const std::string& name,
                                                  int32_t& value) {
  return GetPropertyValue<CBooleanProperty>("GetBooleanPropertyValue", "boolean", path, name, value);
}
bool CLayeredConfigStore::GetIntegerPropertyValue(const std::string& path, const std::string& name,
                                                  int32_t& value) {
  return GetPropertyValue<CIntegerProperty>("GetIntegerPropertyValue", "integer", path, name, value);
}
bool CLayeredConfigStore::GetFloatingPointPropertyValue(const std::string& path, const std::string& name,
                                                        double& value) {
  return GetPropertyValue<CFloatingPointProperty>("GetFloatingPointPropertyValue", "floatingpoint", path, name,
                                                  value);
}
bool CLayeredConfigStore::GetBinaryPropertyValue(const std::string& path, const std::string& name,
                                                 std::string& value) {
  return GetPropertyValue<CBinaryProperty>("GetBinaryPropertyValue", "binary", path, name, value);
}
bool CLayeredConfigStore::GetTextPropertyValue(const std::string& path, const std::string& name,
                                               std::string& value) {
  return GetPropertyValue<CTextProperty>("GetTextPropertyValue", "text", path, name, value);
}

// As with IsSection, false means absent when the error is empty and a bad path when it is set.
bool CLayeredConfigStore::IsProperty(const std::string& path, const std::string& name) {
  lastError_.clear();
  CLayeredConfigStore* node = ResolvePath(path);
  if (!node) return Fail(PathInvalid("IsProperty", path));
  return node->properties_.Find(name) != nullptr;
}

bool CLayeredConfigStore::RenameProperty(const std::string& path, const std::string& oldName,
                                         const std::string& newName) {
  return RenameIn(&CLayeredConfigStore::properties_, "RenameProperty", "property", path, oldName, newName);
}

// The record is destroyed as soon as Take returns it, and the node holding it is marked dirty.
bool CLayeredConfigStore::RemoveProperty(const std::string& path, const std::string& name) {
  static const char* op = "RemoveProperty";
  lastError_.clear();
  CLayeredConfigStore* node = ResolvePath(path);
  if (!node) return Fail(PathInvalid(op, path));
  if (!node->properties_.Take(name)) return Fail(NotFound(op, "Property name", name, path));
  node->dirty_ = 1;
  return true;
}

// Messages always name GetPropertyType, whichever caller uses this. The comma expressions record
// the message and then return null.
const CBaseProperty* CLayeredConfigStore::FindPropertyRecord(const std::string& path, const std::string& name) {
  static const char* op = "GetPropertyType";
  lastError_.clear();
  CLayeredConfigStore* node = ResolvePath(path);
  if (!node) return Fail(PathInvalid(op, path)), nullptr;
  CBaseProperty* prop = node->properties_.Find(name);
  if (!prop) return Fail(NotFound(op, "Property name", name, path)), nullptr;
  return prop;
}

bool CLayeredConfigStore::GetPropertyType(const std::string& path, const std::string& name, int32_t& type) {
  const CBaseProperty* prop = FindPropertyRecord(path, name);
  if (!prop) return false;
  type = prop->Type();
  return true;
}

bool CLayeredConfigStore::GetPropertyNames(const std::string& path, std::vector<std::string>& names) {
  lastError_.clear();
  CLayeredConfigStore* node = ResolvePath(path);
  if (!node) return Fail(PathInvalid("GetPropertyNames", path));
  names = SortedNames(node->properties_);
  return true;
}

// An unknown type number is not an error; it just yields an empty list.
bool CLayeredConfigStore::GetPropertyNamesByType(const std::string& path, int32_t type,
                                                 std::vector<std::string>& names) {
  lastError_.clear();
  CLayeredConfigStore* node = ResolvePath(path);
  if (!node) return Fail(PathInvalid("GetPropertyNamesByType", path));
  names.clear();
  node->properties_.ForEach([&](const CBaseProperty& p) {
    if (p.Type() == type) names.push_back(p.name_);
  });
  std::sort(names.begin(), names.end());
  return true;
}

// Unlike the section form, a set here stores the value exactly as given and a get returns it raw,
// so 5 written reads back as 5, not 1.
bool CLayeredConfigStore::PropertyDirtyOp(const char* op, const std::string& path, const std::string& name,
                                          int32_t* setValue, int32_t* getValue) {
  lastError_.clear();
  CLayeredConfigStore* node = ResolvePath(path);
  if (!node) return Fail(PathInvalid(op, path));
  CBaseProperty* prop = node->properties_.Find(name);
  if (!prop) return Fail(NotFound(op, "Property name", name, path));
  if (setValue) prop->dirty_ = *setValue;
  if (getValue) *getValue = prop->dirty_;
  return true;
}

bool CLayeredConfigStore::SetPropertyIsDirtyState(const std::string& path, const std::string& name,
                                                  int32_t value) {
  return PropertyDirtyOp("SetPropertyIsDirtyState", path, name, &value, nullptr);
}

bool CLayeredConfigStore::GetPropertyIsDirtyState(const std::string& path, const std::string& name,
                                                  int32_t& value) {
  return PropertyDirtyOp("GetPropertyIsDirtyState", path, name, nullptr, &value);
}

}  // namespace qor::lcs
