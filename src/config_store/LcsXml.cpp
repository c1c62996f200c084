// LCS XML writer and reader of the layered config store.
//
// The reader is a marker scanner, not an XML parser: it looks for "<LCS", "</LCS>" and "<NTP_" and the
// name="..." / value="..." attributes after them, and ignores everything else. It works on the document
// in place and walks nested sections with an explicit stack, so neither document size nor depth costs
// call stack. Every marker search remembers its last answer, which keeps the whole read linear even
// where a naive "find the next marker" would rescan the rest of the document again and again.
// The writer walks the tree with an explicit stack too: stacking documents with SetLcsXmlAsSection
// builds stores far deeper than one document may be, and they must write.
#include <charconv>
#include <new>
#include <vector>

#include "config_store/LayeredConfigStore.h"
#include "config_store/LcsXmlCodec.h"

namespace qor::lcs {

namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="iso-8859-1" standalone="yes"?>)";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t npos = std::string_view::npos;

void Indent(std::string& out, bool formatted, int level) {
  if (formatted) out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void EndLine(std::string& out, bool formatted) {
  if (formatted) out += kCrLf;
}

void AppendInt(std::string& out, int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendProperty(std::string& out, const CBaseProperty& prop) {
  auto attrs = [&](const char* element) {
    out += element;
    out += " name=\"";
    AppendEscaped(out, prop.name_);
    out += "\" value=\"";
  };
  switch (prop.Type()) {
    case BooleanPropertyType:
      attrs("<NTP_BOOL");
      out += static_cast<const CBooleanProperty&>(prop).value_ == 1 ? "true" : "false";
      break;
    case IntegerPropertyType:
      attrs("<NTP_INT");
      AppendInt(out, static_cast<const CIntegerProperty&>(prop).value_);
      break;
    case FloatingPointPropertyType:
      attrs("<NTP_FP");
      AppendFixed6(out, static_cast<const CFloatingPointProperty&>(prop).value_);
      break;
    case BinaryPropertyType:
      attrs("<NTP_BIN");
      AppendBase64(out, static_cast<const CBinaryProperty&>(prop).value_);
      break;
    case TextPropertyType:
      attrs("<NTP_TXT");
      AppendEscaped(out, static_cast<const CTextProperty&>(prop).value_);
      break;
    case UnknownPropertyType:
      break;
  }
  out += "\"/>";
}

std::string At(std::string_view message, std::size_t position) {
  std::string s(message);
  s += std::to_string(position);
  return s;
}

// First occurrence of a marker at or after a position, remembering the last answer: a later question
// from a position between the last start and the last answer has the same answer.
class MarkerFinder {
 public:
  MarkerFinder(std::string_view doc, std::string_view marker) : doc_(doc), marker_(marker) {}
  std::size_t Find(std::size_t from) {
    if (known_ && from >= from_ && (at_ == npos || from <= at_)) return at_;
    known_ = true;
    from_ = from;
    at_ = doc_.find(marker_, from);
    return at_;
  }

 private:
  std::string_view doc_, marker_;
  bool known_ = false;
  std::size_t from_ = 0, at_ = npos;
};

}  // namespace

// ---- writing ----

// The pieces of one section: its start tag, and its properties with its end tag. The flag and the
// level come by value so that they stay in registers while characters are stored.
static void WriteStart(std::string& out, bool formatted, int level, const CLayeredConfigStore& node) {
  Indent(out, formatted, level);
  out += "<LCS name=\"";
  AppendEscaped(out, node.Name());
  out += "\">";
  EndLine(out, formatted);
}

static void WriteEnd(std::string& out, bool formatted, int level, const CLayeredConfigStore& node) {
  node.ForEachProperty([&](const CBaseProperty& prop) {
    Indent(out, formatted, level + 1);
    AppendProperty(out, prop);
    EndLine(out, formatted);
  });
  Indent(out, formatted, level);
  out += "</LCS>";
  EndLine(out, formatted);
}

// InternalGetLcsXml over the whole subtree, walked with an explicit stack like the reader's. A
// section that cannot be written does not stop the others; the result names the root's own section
// it lies in (the last such one), or is null when everything was written.
static const std::string* WriteTree(const CLayeredConfigStore& root, bool formatted, std::string& out) {
  using WalkStep = CLayeredConfigStore::WalkStep;
  const std::string* topSection = nullptr;
  const std::string* failedSection = nullptr;
  root.WalkSections(
      [&out, &topSection, &failedSection, formatted](const CLayeredConfigStore& node, int level) {
        if (level == 1) topSection = &node.Name();
        if (!CLayeredConfigStore::IsValidName(node.Name())) {
          failedSection = topSection;
          return WalkStep::Over;
        }
        WriteStart(out, formatted, level, node);
        return WalkStep::Into;
      },
      [&out, formatted](const CLayeredConfigStore& node, int level) {
        WriteEnd(out, formatted, level, node);
      });
  return failedSection;
}

static bool WriteDocument(const CLayeredConfigStore& root, bool formatted, std::string& document,
                          std::string& error) {
  if (!CLayeredConfigStore::IsValidName(root.Name())) {
    error = "InternalGetLcsXml  EncodeName Failed for Name = <" + root.Name() + ">";
    return false;
  }
  std::string out;
  const std::string* failedSection = nullptr;
  // The formatted form indents each line by its depth, so a store stacked deep enough asks for more
  // memory than there is: that write fails like any other instead of throwing into the host.
  try {
    out.reserve(4096);
    out += kDeclaration;
    EndLine(out, formatted);
    failedSection = WriteTree(root, formatted, out);
  } catch (const std::bad_alloc&) {
    error = "InternalGetLcsXml  Internal error";
    return false;
  }
  if (failedSection) {
    error = "InternalGetLcsXml  Failed for LayeredConfigStoreName = <" + *failedSection + ">";
    return false;
  }
  document = std::move(out);
  return true;
}

bool CLayeredConfigStore::GetLcsXml(bool formatted, std::string& document) {
  lastError_.clear();
  return WriteDocument(*this, formatted, document, lastError_);
}

bool CLayeredConfigStore::GetSectionAsLcsXml(const std::string& path, const std::string& name, bool formatted,
                                             std::string& document) {
  static const std::string op = "GetSectionAsLcsXml  ";
  lastError_.clear();
  CLayeredConfigStore* parent = ResolvePath(path);
  if (!parent) return Fail(op + "Path <" + path + "> is not valid");
  if (!IsValidName(name)) return Fail(op + "Section name <" + name + "> is not valid");
  CLayeredConfigStore* section = parent->sections_.Find(name);
  if (!section) return Fail(op + "Section name <" + name + "> not found in path <" + path + ">");
  return WriteDocument(*section, formatted, document, lastError_);
}

// ---- reading ----

class LcsXmlReader {
 public:
  explicit LcsXmlReader(std::string_view doc)
      : doc_(doc), ntp_(doc, "<NTP_"), lcs_(doc, "<LCS"), end_(doc, "</LCS>") {}

  std::string error;

  // FindLayeredConfigStoreName: "<LCS" from p, then name="...". On success `pos` is the closing quote.
  bool FindName(std::size_t p, std::string& name, std::size_t& pos, std::size_t* markerAt = nullptr) {
    std::size_t marker = lcs_.Find(p);
    if (marker == npos) return false;
    if (markerAt) *markerAt = marker;
    std::size_t attr = doc_.find("name=\"", marker);
    if (attr == npos) return false;
    std::size_t start = attr + 6;
    std::size_t quote = doc_.find('"', start);
    if (quote == npos || quote == start) return false;
    name = Unescape(doc_.substr(start, quote - start));
    if (!CLayeredConfigStore::IsValidName(name)) return false;
    pos = quote;
    return true;
  }

  // Reads the children of `root` from position p (the closing quote of its name) to its end tag.
  bool ReadChildren(CLayeredConfigStore& root, std::size_t p) {
    struct Frame {
      CLayeredConfigStore* node;
      std::size_t s = npos, e = npos;
      bool recompute = true;
    };
    std::vector<Frame> stack;
    auto enter = [&](CLayeredConfigStore* node) {
      if (p >= doc_.size()) {
        error = At("InternalSetLcsXml  Parsingerror at characterindex: ", p);
        return false;
      }
      stack.push_back(Frame{node});
      return true;
    };
    if (!enter(&root)) return false;
    while (!stack.empty()) {
      Frame& f = stack.back();
      std::size_t d = ntp_.Find(p);
      if (f.recompute) {
        f.s = lcs_.Find(p);
        f.e = end_.Find(p);
        f.recompute = false;
      }
      if (f.e == npos) {
        error = At("InternalSetLcsXml  Parsingerror at characterindex: ", p);
        return false;
      }
      bool propertyAhead = d != npos && d < f.e;
      bool sectionAhead = f.s != npos && f.s < f.e;
      if (propertyAhead && (!sectionAhead || d < f.s)) {
        if (!ReadProperty(*f.node, p)) return false;
        continue;
      }
      if (sectionAhead) {
        CLayeredConfigStore* child = ReadSectionStart(*f.node, p, stack.size());
        if (!child || !enter(child)) return false;
        continue;
      }
      p = f.e + 1;  // just past the "<" of this section's end tag
      stack.pop_back();
      if (!stack.empty()) stack.back().recompute = true;
    }
    return true;
  }

 private:
  // DecodeAndInsertLayeredConfigStore up to filing the new section; moves p to the closing quote of
  // its name. `depth` is the nesting level the new section gets below the document's root.
  CLayeredConfigStore* ReadSectionStart(CLayeredConfigStore& parent, std::size_t& p, std::size_t depth) {
    std::string name;
    std::size_t namePos = 0, markerAt = 0;
    if (!FindName(p, name, namePos, &markerAt)) {
      error = At("DecodeAndInsertLayeredConfigStore  FindLayeredConfigStoreName failed at characterindex: ", p);
      return nullptr;
    }
    if (depth > static_cast<std::size_t>(CLayeredConfigStore::kMaxReadDepth)) {
      error = At("InternalSetLcsXml  Parsingerror at characterindex: ", markerAt);
      return nullptr;
    }
    if (parent.sections_.Find(name)) {
      error = At("DecodeAndInsertLayeredConfigStore  LayeredConfigStore <" + name + "> already exists at characterindex: ",
                 namePos);
      return nullptr;
    }
    auto section = std::make_unique<CLayeredConfigStore>();
    section->name_ = std::move(name);
    section->dirty_ = 1;  // named as by SetName
    p = namePos;
    return parent.sections_.InsertLast(std::move(section));
  }

  // DecodeAndInsertProperty: reads the property element found from p and files it; p moves to the
  // closing quote of its value.
  bool ReadProperty(CLayeredConfigStore& node, std::size_t& p) {
    const std::size_t start = p;
    auto decodeFailed = [&]() {
      error = At("DecodeAndInsertProperty  DecodeProperty failed at characterindex: ", start);
      return false;
    };
    std::size_t d = ntp_.Find(p);
    if (d == npos || d + 7 > doc_.size()) return decodeFailed();
    std::string_view kindText = doc_.substr(d + 5, 2);
    PropertyTypeEnu kind;
    std::size_t elementLength;  // "<NTP_BOOL", "<NTP_INT", ...
    if (kindText == "BO") kind = BooleanPropertyType, elementLength = 9;
    else if (kindText == "IN") kind = IntegerPropertyType, elementLength = 8;
    else if (kindText == "FP") kind = FloatingPointPropertyType, elementLength = 7;
    else if (kindText == "BI") kind = BinaryPropertyType, elementLength = 8;
    else if (kindText == "TX") kind = TextPropertyType, elementLength = 8;
    else return decodeFailed();

    std::size_t attr = doc_.find("name=\"", std::min(d + elementLength, doc_.size()));
    if (attr == npos) return decodeFailed();
    std::size_t nameStart = attr + 6;
    std::size_t nameEnd = doc_.find('"', nameStart);
    if (nameEnd == npos || nameEnd == nameStart) return decodeFailed();
    std::string name = Unescape(doc_.substr(nameStart, nameEnd - nameStart));
    if (!CLayeredConfigStore::IsValidName(name)) return decodeFailed();

    std::size_t valueAttr = doc_.find("value=\"", nameEnd + 1);
    if (valueAttr == npos) return decodeFailed();
    std::size_t valueStart = valueAttr + 7;
    std::size_t valueEnd = doc_.find('"', valueStart);
    if (valueEnd == npos) return decodeFailed();
    std::string_view value = doc_.substr(valueStart, valueEnd - valueStart);

    std::unique_ptr<CBaseProperty> prop;
    switch (kind) {
      case BooleanPropertyType: {
        int32_t b;
        if (EqualsNoCase(value, "true")) b = 1;
        else if (EqualsNoCase(value, "false")) b = 0;
        else return decodeFailed();
        prop = std::make_unique<CBooleanProperty>(std::move(name), b);
        break;
      }
      case IntegerPropertyType:
        if (value.empty()) return decodeFailed();
        prop = std::make_unique<CIntegerProperty>(std::move(name), LeadingInt32(value));
        break;
      case FloatingPointPropertyType:
        if (value.empty()) return decodeFailed();
        prop = std::make_unique<CFloatingPointProperty>(std::move(name), LeadingDouble(value));
        break;
      case BinaryPropertyType:
        prop = std::make_unique<CBinaryProperty>(std::move(name), DecodeBase64(value));
        break;
      default:
        prop = std::make_unique<CTextProperty>(std::move(name), Unescape(value));
        break;
    }
    if (!node.properties_.TryInsertLast(prop)) {
      error = At("DecodeAndInsertProperty  Property <" + prop->name_ + "> already exists at characterindex: ",
                 valueEnd);
      return false;
    }
    p = valueEnd;
    return true;
  }

  static bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != b[i]) return false;
    }
    return true;
  }

  std::string_view doc_;
  MarkerFinder ntp_, lcs_, end_;
};

bool CLayeredConfigStore::SetLcsXml(std::string_view document) {
  lastError_.clear();
  ClearContent();
  if (document.empty()) return Fail("SetLcsXml  Invalid parameter");
  LcsXmlReader reader(document);
  std::string name;
  std::size_t pos = 0;
  if (!reader.FindName(0, name, pos)) return Fail("SetLcsXml  FindLayeredConfigStoreName Failed");
  if (name_ != name) {
    name_ = std::move(name);
    dirty_ = 1;
  }
  if (!reader.ReadChildren(*this, pos)) return Fail(std::move(reader.error));
  return true;
}

bool CLayeredConfigStore::SetLcsXmlAsSection(const std::string& path, std::string_view document) {
  static const std::string op = "SetLcsXmlAsSection  ";
  lastError_.clear();
  CLayeredConfigStore* parent = ResolvePath(path);
  if (!parent) return Fail(op + "Path <" + path + "> is not valid");
  std::string name;
  std::size_t pos = 0;
  if (!LcsXmlReader(document).FindName(0, name, pos)) return Fail(op + "Name not found");
  if (!IsValidName(name)) return Fail(op + "Name <" + name + "> is not valid");
  if (parent->sections_.Find(name)) return Fail(op + "Section name <" + name + "> already exists in path <" + path + ">");
  auto section = std::make_unique<CLayeredConfigStore>();
  if (!section->SetLcsXml(document)) return Fail(section->lastError_);
  parent->sections_.Insert(std::move(section));
  parent->dirty_ = 1;
  return true;
}

}  // namespace qor::lcs
