// The layered config store: a tree of named sections holding named, typed properties.
//
// One class is both the store (the root) and each of its sections. Every public operation is called
// on the root, empties the last error, and returns success or failure; after a failure
// LastErrorInfo() holds the message. Names are case-insensitive (filed under their upper-case key),
// sections are addressed by dotted paths relative to the root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config_store/LcsIndex.h"
#include "config_store/Properties.h"

namespace qor::lcs {

class CLayeredConfigStore;
struct SectionNameOf {
  const std::string& operator()(const CLayeredConfigStore& s) const;
};
struct PropertyNameOf {
  const std::string& operator()(const CBaseProperty& p) const { return p.name_; }
};

class CLayeredConfigStore {
 public:
  static constexpr const char* PathDelimiter = ".";
  static constexpr const char* IllegalNameCharacters = ".";
  // Deepest section nesting a document may have below its root element when it is read.
  static constexpr int kMaxReadDepth = 10000;

  CLayeredConfigStore() = default;
  ~CLayeredConfigStore();
  CLayeredConfigStore(const CLayeredConfigStore&) = delete;
  CLayeredConfigStore& operator=(const CLayeredConfigStore&) = delete;

  static bool IsValidName(std::string_view name);
  // The key a name is filed under: upper case in the Windows-1252 code page.
  static std::string MakeKey(std::string_view name);

  const std::string& Name() const { return name_; }
  const std::string& LastErrorInfo() const { return lastError_; }

  bool SetName(const std::string& name);
  bool RemoveAllContent();
  bool SetIsDirtyState(int32_t value);
  bool GetIsDirtyState(int32_t& value);

  bool AddSection(const std::string& path, const std::string& name);
  bool RenameSection(const std::string& path, const std::string& oldName, const std::string& newName);
  bool RemoveSection(const std::string& path, const std::string& name);
  bool IsSection(const std::string& path, const std::string& name);
  bool GetSectionNames(const std::string& path, std::vector<std::string>& names);
  bool SetSectionIsDirtyState(const std::string& path, const std::string& name, int32_t value);
  bool GetSectionIsDirtyState(const std::string& path, const std::string& name, int32_t& value);

  bool AddBooleanProperty(const std::string& path, const std::string& name, int32_t value);
  bool AddIntegerProperty(const std::string& path, const std::string& name, int32_t value);
  bool AddFloatingPointProperty(const std::string& path, const std::string& name, double value);
  bool AddBinaryProperty(const std::string& path, const std::string& name, const std::string& value);
  bool AddTextProperty(const std::string& path, const std::string& name, const std::string& value);

  bool SetBooleanPropertyValue(const std::string& path, const std::string& name, int32_t value);
  bool SetIntegerPropertyValue(const std::string& path, const std::string& name, int32_t value);
  bool SetFloatingPointPropertyValue(const std::string& path, const std::string& name, double value);
  bool SetBinaryPropertyValue(const std::string& path, const std::string& name, const std::string& value);
  bool SetTextPropertyValue(const std::string& path, const std::string& name, const std::string& value);

  bool GetBooleanPropertyValue(const std::string& path, const std::string& name, int32_t& value);
  bool GetIntegerPropertyValue(const std::string& path, const std::string& name, int32_t& value);
  bool GetFloatingPointPropertyValue(const std::string& path, const std::string& name, double& value);
  bool GetBinaryPropertyValue(const std::string& path, const std::string& name, std::string& value);
  bool GetTextPropertyValue(const std::string& path, const std::string& name, std::string& value);

  bool IsProperty(const std::string& path, const std::string& name);
  bool RenameProperty(const std::string& path, const std::string& oldName, const std::string& newName);
  bool RemoveProperty(const std::string& path, const std::string& name);
  bool GetPropertyType(const std::string& path, const std::string& name, int32_t& type);
  bool GetPropertyNames(const std::string& path, std::vector<std::string>& names);
  bool GetPropertyNamesByType(const std::string& path, int32_t type, std::vector<std::string>& names);
  bool SetPropertyIsDirtyState(const std::string& path, const std::string& name, int32_t value);
  bool GetPropertyIsDirtyState(const std::string& path, const std::string& name, int32_t& value);

  // LCS XML text form.
  bool GetLcsXml(bool formatted, std::string& document);
  bool SetLcsXml(std::string_view document);
  bool GetSectionAsLcsXml(const std::string& path, const std::string& name, bool formatted, std::string& document);
  bool SetLcsXmlAsSection(const std::string& path, std::string_view document);

  // The property record itself, or null with the messages of GetPropertyType.
  const CBaseProperty* FindPropertyRecord(const std::string& path, const std::string& name);

  // Read-only walk for tools and hosts, in the index order the writer uses.
  template <class F>
  void ForEachSection(F&& f) const { sections_.ForEach(f); }
  template <class F>
  void ForEachProperty(F&& f) const { properties_.ForEach(f); }
  int32_t OwnDirtyFlag() const { return dirty_; }

  // What a walk does after entering a node: go into its sections, pass over them, or end the walk.
  enum class WalkStep { Into, Over, Stop };
  // Visits this node (level 0) and every section below it depth first, in the writer's order:
  // enter(node, level) before a node's sections, leave(node, level) after them for each node
  // entered with Into. The walk keeps its own stack: the API can stack documents into a tree far
  // deeper than any call stack would hold.
  template <class Enter, class Leave>
  void WalkSections(Enter&& enter, Leave&& leave) const { Walk(*this, enter, leave); }

 private:
  friend class LcsXmlReader;

  CLayeredConfigStore* ResolvePath(const std::string& path);
  bool Fail(std::string message);
  void ClearContent();
  bool IsDirtyTree() const;
  void ClearDirtyTree();
  template <class Node, class Enter, class Leave>
  static void Walk(Node& root, Enter& enter, Leave& leave);

  template <class P>
  bool AddProperty(const char* op, const std::string& path, const std::string& name, typename P::ValueType value);
  template <class P>
  bool SetPropertyValue(const char* op, const char* typeWord, const std::string& path, const std::string& name,
                        const typename P::ValueType& value);
  template <class P>
  bool GetPropertyValue(const char* op, const char* typeWord, const std::string& path, const std::string& name,
                        typename P::ValueType& value);
  template <class T, class NameOf>
  bool RenameIn(LcsIndex<T, NameOf> CLayeredConfigStore::*index, const char* op, const char* kind,
                const std::string& path, const std::string& oldName, const std::string& newName);
  bool PropertyDirtyOp(const char* op, const std::string& path, const std::string& name, int32_t* setValue,
                       int32_t* getValue);
  bool SectionDirtyOp(const char* op, const std::string& path, const std::string& name, int32_t* setValue,
                      int32_t* getValue);

  int32_t dirty_ = 0;
  std::string name_;
  LcsIndex<CLayeredConfigStore, SectionNameOf> sections_;
  LcsIndex<CBaseProperty, PropertyNameOf> properties_;
  std::string lastError_;

  // One-entry memo of the last path resolved from this node; dropped by every change that could
  // make it point at a section that is gone or renamed.
  bool cacheValid_ = false;
  std::string cachePath_;
  CLayeredConfigStore* cacheNode_ = nullptr;
};

inline const std::string& SectionNameOf::operator()(const CLayeredConfigStore& s) const { return s.Name(); }

template <class Node, class Enter, class Leave>
void CLayeredConfigStore::Walk(Node& root, Enter& enter, Leave& leave) {
  if (enter(root, 0) != WalkStep::Into) return;
  // The sections not yet visited of every node on the stack, one run per node, the top node's last.
  std::vector<Node*> pending;
  struct Frame {
    Node* node;
    std::size_t first, next;  // its run in `pending`, and the next section to visit
  };
  std::vector<Frame> stack;
  auto push = [&](Node& node) {
    std::size_t first = pending.size();
    node.sections_.ForEach([&](Node& section) { pending.push_back(&section); });
    stack.push_back(Frame{&node, first, first});
  };
  push(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == pending.size()) {
      Node& done = *top.node;
      pending.resize(top.first);
      stack.pop_back();
      leave(done, static_cast<int>(stack.size()));
      continue;
    }
    Node& section = *pending[top.next++];
    const int level = static_cast<int>(stack.size());
    WalkStep step = enter(section, level);
    if (step == WalkStep::Stop) return;
    if (step != WalkStep::Into) continue;
    if (section.sections_.Empty())
      leave(section, level);  // most sections are leaves: no frame for them
    else
      push(section);
  }
}

}  // namespace qor::lcs
