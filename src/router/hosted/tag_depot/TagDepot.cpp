/*
 * Exposes the tag storage control's typed reads and writes to automation clients and can show its
 * settings in a read-only window. A dispatch table, built once, maps each member's dispatch id and
 * name to a lambda. Each lambda converts the arguments, calls the typed method and stores its
 * result, and GetIDOfName and Invoke only delegate to that table. The typed methods work on the
 * document behind Settings(). Each Write method passes its outcome through Written, which asks for
 * a refresh, and RefreshWindow then has TagDepotView rebuild its tree from the current document.
 */
#include "router/hosted/tag_depot/TagDepot.h"

#include <QFormLayout>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/ui/QtText.h"

#include "platform/com/Identifiers.h"

namespace qor::router {

using namespace automation;

namespace {

// Built on first use by a function-local static. AddHostedMembers puts in the shared members
// first, then each typed member is added with its dispatch id, name and argument types. Each
// handler uses the comma operator: the assignment to c.Result() runs first, and S_OK is what the
// handler returns.
const DispatchTable<CTagDepot>& Table() {
  static const DispatchTable<CTagDepot> table = [] {
    DispatchTable<CTagDepot> t;
    // Turns BSTR argument i into the ANSI text the typed methods take.
    auto s = [](DispCall& c, std::size_t i) { return platform::ToAnsi(c.Str(i)); };
    AddHostedMembers(t);
    t.Method(DISPID_TagDepot_ReadString, u"ReadString", {VT_BSTR, VT_BSTR}, [s](CTagDepot& o, DispCall& c) {
      // The string result is wrapped with AnsiVariant, while the other members assign their bool
      // or int result directly.
      return c.Result() = AnsiVariant(o.ReadString(s(c, 0), s(c, 1))), S_OK;
    });
    t.Method(DISPID_TagDepot_WriteString, u"WriteString", {VT_BSTR, VT_BSTR}, [s](CTagDepot& o, DispCall& c) {
      return c.Result() = o.WriteString(s(c, 0), s(c, 1)), S_OK;
    });
    t.Method(DISPID_TagDepot_ReadBool, u"ReadBool", {VT_BSTR, VT_BOOL}, [s](CTagDepot& o, DispCall& c) {
      // The second argument is the fallback, given back when the key is absent or its text is not
      // a bool.
      return c.Result() = o.ReadBool(s(c, 0), c.Bool(1)), S_OK;
    });
    t.Method(DISPID_TagDepot_WriteBool, u"WriteBool", {VT_BSTR, VT_BOOL}, [s](CTagDepot& o, DispCall& c) {
      return c.Result() = o.WriteBool(s(c, 0), c.Bool(1)), S_OK;
    });
    t.Method(DISPID_TagDepot_ReadInteger, u"ReadInteger", {VT_BSTR, VT_I4}, [s](CTagDepot& o, DispCall& c) {
      return c.Result() = o.ReadInteger(s(c, 0), c.I4(1)), S_OK;
    });
    t.Method(DISPID_TagDepot_WriteInteger, u"WriteInteger", {VT_BSTR, VT_I4}, [s](CTagDepot& o, DispCall& c) {
      return c.Result() = o.WriteInteger(s(c, 0), c.I4(1)), S_OK;
    });
    t.Method(DISPID_TagDepot_Exists, u"Exists", {VT_BSTR},
             [s](CTagDepot& o, DispCall& c) { return c.Result() = o.Exists(s(c, 0)), S_OK; });
    // Gives true only for "Port" with a settings file whose NetLink sections hold both address
    // keys afterwards.
    t.Method(DISPID_TagDepot_Prepare, u"Prepare", {VT_BSTR},
             [s](CTagDepot& o, DispCall& c) { return c.Result() = o.Prepare(s(c, 0)), S_OK; });
    return t;
  }();
  return table;
}

}  // namespace

// Passes the dispatch interface id and the about-text id to the hosted-control base.
CTagDepot::CTagDepot() : CHostedControl(com::DIID_ITagDepot, platform::StringId::AboutTagDepot) {}

std::string CTagDepot::ReadString(std::string_view key, std::string_view fallback) {
  // An absent key yields the fallback. A key stored with empty text is returned as that empty
  // text, not replaced by the fallback.
  return Settings().Read(key).value_or(std::string(fallback));
}

bool CTagDepot::WriteString(std::string_view key, std::string_view value) { return Written(Settings().Write(key, value)); }

bool CTagDepot::ReadBool(std::string_view key, bool fallback) {
  auto text = Settings().Read(key);
  // Two cases give the fallback: a missing key, and text that ParseIniBool rejects. So unreadable
  // text reads as the default rather than as false.
  return text ? ParseIniBool(*text).value_or(fallback) : fallback;
}

// Stored as IniBoolText's text so that ReadBool's ParseIniBool reads it back.
bool CTagDepot::WriteBool(std::string_view key, bool value) { return Written(Settings().Write(key, IniBoolText(value))); }

int32_t CTagDepot::ReadInteger(std::string_view key, int32_t fallback) {
  auto text = Settings().Read(key);
  // As with ReadBool, text that ParseIniInt rejects reads as the fallback, not as 0.
  return text ? ParseIniInt(*text).value_or(fallback) : fallback;
}

bool CTagDepot::WriteInteger(std::string_view key, int32_t value) {
  // Written in decimal, with a leading minus for negatives: -5 is stored as "-5".
  return Written(Settings().Write(key, std::to_string(value)));
}

// True whenever Read yields text, whatever that text is. So Exists can be true while ReadInteger
// still gives its fallback.
bool CTagDepot::Exists(std::string_view key) { return Settings().Read(key).has_value(); }

bool CTagDepot::Prepare(std::string_view what) {
  // Any word but "Port", or having no settings file, returns false without touching the document.
  if (what != "Port" || IniFile().empty()) return false;
  std::vector<std::string> sections;
  // Section names are qualified by Root when it is set. With Root "A", "RouterInNetLink" becomes
  // "A.RouterInNetLink"; with no root the bare name is used.
  for (const char* name : kNetLinkSections) sections.push_back(Root().empty() ? name : Root() + "." + name);
  // True if any of the three sections lacks either address key, which makes six checks in all.
  auto missing = [&](const IniDocument& d) {
    for (const std::string& section : sections)
      for (const char* key : {"LocalComputerAndPortName", "RemoteComputerAndPortName"})
        if (!d.Get(section, key)) return true;
    return false;
  };
  // When nothing is missing, no Edit is made and true is returned at once.
  if (!missing(Settings().Document())) return true;
  // Only absent keys are added, with empty values, and values already present stay as they are.
  // Prepare returns whatever Edit returns.
  return Settings().Edit([&](IniDocument& d) {
    for (const std::string& section : sections)
      for (const char* key : {"LocalComputerAndPortName", "RemoteComputerAndPortName"})
        if (!d.Get(section, key)) d.Set(section, key, "");
  });
}

// The control is invisible on a form; a host that shows it anyway sees the file, the root and the
// keys stored under it, read-only.
class TagDepotView : public QWidget {
 public:
  // The children are created with the view as parent, so Qt deletes them with it. The key tree
  // gets stretch 1, so it takes the height the two form rows leave.
  explicit TagDepotView(CTagDepot& depot) : depot_(depot) {
    setObjectName("TagDepot");
    FileLabel = new QLabel(this);
    FileLabel->setObjectName("FileLabel");
    // The path can be selected with the mouse and copied.
    FileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    RootLabel = new QLabel(this);
    RootLabel->setObjectName("RootLabel");
    Keys = new QTreeWidget(this);
    Keys->setObjectName("Keys");
    // Two columns: the key, and its value.
    Keys->setHeaderLabels({UiText(platform::StringId::RoutesKey), UiText(platform::StringId::TagDepotValue)});
    Keys->setRootIsDecorated(true);
    Keys->setUniformRowHeights(true);
    auto* form = new QFormLayout;
    form->addRow(UiText(platform::StringId::TagDepotFile), FileLabel);
    form->addRow(UiText(platform::StringId::TagDepotRoot), RootLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Keys, 1);
  }
  // Rebuilds the whole tree from the current document on each call. Nothing is kept between calls,
  // so writes made by any route show up on the next refresh.
  void Show() {
    FileLabel->setText(depot_.IniFile().empty() ? UiText(platform::StringId::TagDepotNoFile)
                                                : ui::FromFileName(depot_.IniFile()));
    RootLabel->setText(ui::FromCodePage(depot_.Root()));
    // The tree is cleared before the no-file return, so a file that is gone leaves an empty tree
    // rather than stale keys.
    Keys->clear();
    if (depot_.IniFile().empty()) return;
    const IniDocument& document = depot_.Settings().Document();
    const std::string& root = depot_.Root();
    for (const std::string& section : document.Sections()) {
      // With root "A", the sections "A" and "A.B" pass but "AB" does not, since only an exact
      // match or the "A." prefix is accepted. An empty root shows every section.
      if (!root.empty() && section != root && !section.starts_with(root + ".")) continue;
      // One top-level item per section, with each key as a child and its value in the second
      // column.
      auto* item = new QTreeWidgetItem(Keys, {ui::FromCodePage(section)});
      for (const auto& [key, value] : document.Entries(section))
        new QTreeWidgetItem(item, {ui::FromCodePage(key), ui::FromCodePage(value)});
    }
    Keys->expandAll();
    Keys->resizeColumnToContents(0);
  }

 private:
  // The control that made the view; Show reads the file, the root and the document through it.
  CTagDepot& depot_;
  QLabel* FileLabel;
  QLabel* RootLabel;
  QTreeWidget* Keys;
};

QWidget* CTagDepot::MakeWindow() {
  // view_ is a QPointer, so once Qt deletes the window view_ becomes null.
  view_ = new TagDepotView(*this);
  return view_;
}

void CTagDepot::RefreshWindow() {
  // No view exists before MakeWindow or after the window is destroyed, and refreshes are then
  // dropped.
  if (view_) view_->Show();
}

// Names are resolved by the shared table alone, including the hosted members AddHostedMembers put
// in.
HRESULT CTagDepot::GetIDOfName(std::u16string_view name, DISPID& id) { return Table().GetIDOfName(name, id); }

HRESULT CTagDepot::Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result, BStr* errorText) {
  return Table().Invoke(*this, id, kind, args, result, errorText);
}

}  // namespace qor::router
