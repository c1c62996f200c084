// lcs: read, print and edit LCS XML configuration documents from the command line. Names and values
// on the command line and in printed output are in the locale's character set; documents keep their
// own bytes (fmt writes a document, not text for a terminal).
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "../ToolCommon.h"
#include "config_store/LayeredConfigStore.h"
#include "config_store/LcsXmlCodec.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/RegularFile.h"
#include "platform/text/AnsiText.h"
#include "platform/text/LocaleText.h"

using namespace qor::lcs;

namespace {

// Printed to standard output with exit status 0 for --help or -h, whether it stands first or among
// a command's options; the tests expect it to begin with "usage: ".
constexpr const char* kUsage =
    "usage: lcs fmt [--compact] FILE|-\n"
    "       lcs tree FILE|-\n"
    "       lcs get FILE|- PATH.KEY\n"
    "       lcs set [--compact] [--create] FILE PATH.KEY TYPE VALUE\n"
    "       lcs --help | --version\n"
    "TYPE is one of bool, int, float, bin (VALUE in base64), text.\n"
    "  --compact  write the document without line breaks and indentation\n"
    "  --create   set: start a new document when FILE does not exist, its root named after the file\n"
    "             (my.lcs.xml: my)\n"
    "A float keeps six decimals in a document; set warns when a value does not survive that.\n"
    "Exit status 0 done, 1 the document or the change failed, 2 a wrong command line.\n";

// Every wrong command line in lcs ends here: one line naming the problem, one pointing at --help,
// and 2 as the status that Run passes straight back to main.
int Wrong(const std::string& problem) { return qor::tools::WrongUsage("lcs", problem); }

// Texts between the terminal and the store.
const qor::platform::ToolText& Text() {
  // Built on first use and kept for the whole run, so every conversion between the terminal's
  // character set and the store's goes through one object.
  static const qor::platform::ToolText text("lcs");
  return text;
}

std::string ReadInput(const std::string& file) {
  // "-" reads all of standard input, so fmt, tree and get can take a document from a pipe; Set
  // refuses "-" before anything is read.
  if (file == "-") return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  return qor::platform::ReadWholeFile(file);
}

// Splits PATH.KEY at its last ".": the key alone names a property of the root.
void SplitKey(const std::string& pathKey, std::string& path, std::string& key) {
  // Only the last dot splits: "a.b.c" gives path "a.b" and key "c", and "c" gives an empty path
  // and key "c", a property of the root, so a key can never hold a dot.
  std::size_t dot = pathKey.rfind('.');
  if (dot == std::string::npos) {
    path.clear();
    key = pathKey;
  } else {
    path = pathKey.substr(0, dot);
    key = pathKey.substr(dot + 1);
  }
}

// These names are the same words ParseValue takes as TYPE, which lets Set compare an existing
// property's type with the command line by name.
const char* TypeName(int32_t type) {
  switch (type) {
    case BooleanPropertyType: return "bool";
    case IntegerPropertyType: return "int";
    case FloatingPointPropertyType: return "float";
    case BinaryPropertyType: return "bin";
    case TextPropertyType: return "text";
    default: return "unknown";
  }
}

// "a bool", "an int": for messages.
std::string WithArticle(const std::string& typeName) {
  return (typeName == "int" ? "an " : "a ") + typeName;
}

std::string ShortestDouble(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string PlainValue(const CBaseProperty& p) {
  // A boolean holding something other than 0 or 1 prints as its number, so such a value shows as
  // it is stored rather than as true.
  if (auto* b = dynamic_cast<const CBooleanProperty*>(&p))
    return b->value_ == 1 ? "true" : b->value_ == 0 ? "false" : std::to_string(b->value_);
  if (auto* i = dynamic_cast<const CIntegerProperty*>(&p)) return std::to_string(i->value_);
  if (auto* f = dynamic_cast<const CFloatingPointProperty*>(&p)) return ShortestDouble(f->value_);
  if (auto* bin = dynamic_cast<const CBinaryProperty*>(&p)) {
    // Line breaks are dropped so that get prints one line, the same one-line form ParseValue
    // requires for bin, which lets get's output be handed back to set.
    std::string s = EncodeBase64(bin->value_);
    s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
    return s;
  }
  if (auto* t = dynamic_cast<const CTextProperty*>(&p)) return t->value_;
  return {};
}

// One line per property: control characters, quotes and backslashes in texts are shown as escapes.
std::string TreeValue(const CBaseProperty& p) {
  std::string v = PlainValue(p);
  if (dynamic_cast<const CTextProperty*>(&p)) return qor::platform::EscapeText(v, true);
  // In the tree a binary value also shows its byte count after the base64 text.
  if (auto* bin = dynamic_cast<const CBinaryProperty*>(&p)) return v + " (" + std::to_string(bin->value_.size()) + " bytes)";
  return v;
}

template <class T>
bool ByName(const T* a, const T* b) {
  return a->name_ < b->name_;
}

// Sections and properties are gathered as pointers and sorted by name, so the output does not
// depend on the store's own order; each section is followed by its contents, two spaces deeper,
// and the node's properties come after all its sections.
void PrintTree(const CLayeredConfigStore& node, int level) {
  std::string indent(static_cast<std::size_t>(level) * 2, ' ');
  std::vector<const CLayeredConfigStore*> sections;
  node.ForEachSection([&](const CLayeredConfigStore& s) { sections.push_back(&s); });
  std::sort(sections.begin(), sections.end(),
            [](auto* a, auto* b) { return a->Name() < b->Name(); });
  std::vector<const CBaseProperty*> props;
  node.ForEachProperty([&](const CBaseProperty& p) { props.push_back(&p); });
  std::sort(props.begin(), props.end(), ByName<CBaseProperty>);
  // Names are escaped as values are: a name holding a line break must not forge a line.
  using qor::platform::EscapeText;
  for (auto* s : sections) {
    std::cout << indent << "[" << Text().Out(EscapeText(s->Name())) << "]\n";
    PrintTree(*s, level + 1);
  }
  for (auto* p : props)
    std::cout << indent << Text().Out(EscapeText(p->name_)) << " (" << TypeName(p->Type())
              << ") = " << Text().Out(TreeValue(*p)) << "\n";
}

// A document keeps a float with six decimals: say so when the value read back differs.
void WarnWhenNotKept(const std::string& doc, const std::string& path, const std::string& key, double value,
                     const std::string& pathKey) {
  // A fresh store parses the document just produced and reads the float back; exact equality is
  // the test, and when parsing or reading fails nothing is said.
  CLayeredConfigStore again;
  double stored = 0;
  if (!again.SetLcsXml(doc) || !again.GetFloatingPointPropertyValue(path, key, stored) || stored == value) return;
  std::cerr << "lcs: warning: " << Text().Out(pathKey) << " is stored as " << ShortestDouble(stored) << ", not "
            << ShortestDouble(value) << ": a document keeps six decimals\n";
}

// A document that does not parse is named, or called "standard input" for "-", with the store's
// reason; every caller then exits with status 1.
bool Load(CLayeredConfigStore& store, const std::string& file) {
  if (!store.SetLcsXml(ReadInput(file))) {
    std::cerr << "lcs: " << (file == "-" ? "standard input" : file) << ": " << Text().Out(store.LastErrorInfo()) << "\n";
    return false;
  }
  return true;
}

bool ParseValue(const std::string& type, const std::string& text, int32_t& i, double& d, std::string& s,
                std::string& error) {
  // The whole text must be consumed and must not be empty: "12x", " 12" and "+5" are refused, and
  // for int a value outside 32 bits fails with an error code rather than wrapping.
  auto whole = [&](auto& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
  };
  if (type == "bool") {
    if (text == "true" || text == "1") i = 1;
    else if (text == "false" || text == "0") i = 0;
    else return error = "a bool is true, false, 1 or 0", false;
  } else if (type == "int") {
    if (!whole(i)) return error = "not a 32-bit integer: " + Text().Out(text), false;
  } else if (type == "float") {
    if (!whole(d)) return error = "not a number: " + Text().Out(text), false;
  } else if (type == "bin") {
    // Decoding and encoding again must give back the input exactly, so only one spelling of each
    // byte string is taken.
    s = DecodeBase64(text);
    std::string canonical = EncodeBase64(s);
    canonical.erase(std::remove(canonical.begin(), canonical.end(), '\n'), canonical.end());
    if (canonical != text) return error = "not canonical base64: " + Text().Out(text), false;
  } else if (type == "text") {
    s = text;
  } else {
    return error = "unknown type " + type, false;
  }
  return true;
}

// The root of a new document is named after its file: "my.lcs.xml" gives "my".
std::string RootNameOf(const std::string& file) {
  // "/tmp/my.lcs.xml" gives base "my.lcs.xml" and root "my"; a base name starting with a dot gives
  // an empty name, which goes to SetName as is.
  std::string base = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
  return base.substr(0, base.find('.'));
}

int Set(bool compact, bool create, const std::string& file, const std::string& pathKey, const std::string& type,
        const std::string& text) {
  // set has to write its result back to a file, so "-" is a wrong command line, status 2, before
  // anything is read.
  if (file == "-") return Wrong("set writes a file; standard input (-) cannot be written back");
  CLayeredConfigStore store;
  // Only a missing file may start a new document, and only with --create; a file that exists but
  // cannot be read still goes to Load, which reports why.
  if (!qor::platform::RegularFile::Open(file, O_RDONLY).Missing()) {
    if (!Load(store, file)) return 1;
  } else if (!create) {
    std::cerr << "lcs: cannot open " << file << ": No such file or directory; lcs set --create starts a new document\n";
    return 1;
  } else if (!store.SetName(Text().In(RootNameOf(file)))) {
    std::cerr << "lcs: a new document's root is named after its file, and " << Text().Out(RootNameOf(file))
              << " is not a name: " << Text().Out(store.LastErrorInfo()) << "\n";
    return 1;
  }
  std::string path, key;
  SplitKey(pathKey, path, key);
  int32_t i = 0;
  double d = 0;
  std::string s, error;
  // The document is loaded before the value is checked, so a broken document reports status 1
  // before a bad VALUE reports status 2; in either case nothing is written.
  if (!ParseValue(type, text, i, d, s, error)) return Wrong(error);
  // Create the sections along the path as needed.
  std::string walked;
  std::size_t from = 0;
  // For path "a.b" this checks or adds section "a" under the root, then "b" under "a"; an empty
  // path skips the loop and the key lands on the root.
  while (from < path.size()) {
    std::size_t dot = path.find('.', from);
    std::string name = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (!store.IsSection(walked, name) && !store.AddSection(walked, name)) {
      std::cerr << "lcs: " << Text().Out(store.LastErrorInfo()) << "\n";
      return 1;
    }
    walked += (walked.empty() ? "" : ".") + name;
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  bool ok;
  // An existing property keeps its type: a TYPE that differs from it is refused with status 1
  // instead of replacing the property.
  if (store.IsProperty(path, key)) {
    int32_t existing = 0;
    store.GetPropertyType(path, key, existing);
    if (std::string(TypeName(existing)) != type) {
      std::cerr << "lcs: " << Text().Out(pathKey) << " is " << WithArticle(TypeName(existing)) << " property, not "
                << type << "\n";
      return 1;
    }
    if (type == "bool") ok = store.SetBooleanPropertyValue(path, key, i);
    else if (type == "int") ok = store.SetIntegerPropertyValue(path, key, i);
    else if (type == "float") ok = store.SetFloatingPointPropertyValue(path, key, d);
    else if (type == "bin") ok = store.SetBinaryPropertyValue(path, key, s);
    else ok = store.SetTextPropertyValue(path, key, s);
  } else {
    if (type == "bool") ok = store.AddBooleanProperty(path, key, i);
    else if (type == "int") ok = store.AddIntegerProperty(path, key, i);
    else if (type == "float") ok = store.AddFloatingPointProperty(path, key, d);
    else if (type == "bin") ok = store.AddBinaryProperty(path, key, s);
    else ok = store.AddTextProperty(path, key, s);
  }
  std::string doc;
  // GetLcsXml takes whether to indent, hence !compact; a failed add or set and a failed
  // serialisation are reported alike with the store's last error.
  if (!ok || !store.GetLcsXml(!compact, doc)) {
    std::cerr << "lcs: " << Text().Out(store.LastErrorInfo()) << "\n";
    return 1;
  }
  // Nothing reaches the file until every earlier step has succeeded, so a failing set leaves the
  // file as it was.
  qor::platform::WriteFileAtomically(file, doc);
  // The warning comes after the file is written and does not change the exit status of 0.
  if (type == "float") WarnWhenNotKept(doc, path, key, d, pathKey);
  return 0;
}

int Run(std::vector<std::string> args) {
  if (args.empty()) return Wrong("no command given");
  const std::string command = args[0];
  // --help, -h and --version are taken here only as the first argument; later on, --version is an
  // unknown option.
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "--version") return qor::tools::PrintVersion("lcs");
  // Any other word starting with a dash in the command's place is an unknown option, while a lone
  // "-" goes on to be an unknown command.
  if (command.size() > 1 && command[0] == '-') return Wrong("unknown option " + command);
  if (command != "fmt" && command != "tree" && command != "get" && command != "set")
    return Wrong("unknown command " + command);
  // Options may stand anywhere after the command; "-" is standard input and "--" ends them.
  bool compact = false, create = false, operandsOnly = false;
  std::vector<std::string> operands;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A negative number is a value, not an option.
    if (operandsOnly || a.size() < 2 || a[0] != '-' || std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.') {
      operands.push_back(a);
    } else if (a == "--") {
      operandsOnly = true;
    } else if (a == "--compact" && (command == "fmt" || command == "set")) {
      compact = true;
    } else if (a == "--create" && command == "set") {
      create = true;
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--compact" || a == "--create") {
      return Wrong(command + " takes no option " + a);
    } else {
      return Wrong("unknown option " + a);
    }
  }
  // get takes 2 operands, set takes 4, fmt and tree take 1; one too many or too few is status 2
  // with what the command takes.
  const std::size_t want = command == "get" ? 2 : command == "set" ? 4 : 1;
  if (operands.size() != want)
    return Wrong(command + (command == "get"   ? " takes FILE and PATH.KEY"
                            : command == "set" ? " takes FILE, PATH.KEY, TYPE and VALUE"
                                               : " takes one FILE"));
  if (command == "fmt") {
    CLayeredConfigStore store;
    if (!Load(store, operands[0])) return 1;
    std::string doc;
    if (!store.GetLcsXml(!compact, doc)) {
      std::cerr << "lcs: " << Text().Out(store.LastErrorInfo()) << "\n";
      return 1;
    }
    // Unlike tree and get, fmt passes the document to standard output unconverted.
    std::cout << doc;
    return 0;
  }
  if (command == "tree") {
    CLayeredConfigStore store;
    if (!Load(store, operands[0])) return 1;
    std::cout << Text().Out(qor::platform::EscapeText(store.Name())) << "\n";
    PrintTree(store, 1);
    return 0;
  }
  if (command == "get") {
    CLayeredConfigStore store;
    if (!Load(store, operands[0])) return 1;
    std::string path, key;
    // PATH.KEY is converted to the store's character set before it is split, whereas FILE is used
    // as typed.
    SplitKey(Text().In(operands[1]), path, key);
    const CBaseProperty* found = store.FindPropertyRecord(path, key);
    if (!found) {
      std::cerr << "lcs: " << Text().Out(store.LastErrorInfo()) << "\n";
      return 1;
    }
    std::cout << Text().Out(PlainValue(*found)) << "\n";
    return 0;
  }
  // FILE and TYPE go on as typed; PATH.KEY and VALUE are converted to the store's character set.
  return Set(compact, create, operands[0], Text().In(operands[1]), operands[2], Text().In(operands[3]));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // argv[0] is dropped; any std::exception that escapes Run is printed after "lcs:" and gives
    // status 1.
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "lcs: " << e.what() << "\n";
    return 1;
  }
}
