// A serial link control on a pseudo-terminal line (COM1 mapped to the pty, the test playing the
// PLC), with its real log pane, every event it raises recorded as a readable line and every question
// to a person answered from a script.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "../common/PtyLine.h"
#include "TestApplication.h"
#include "platform/automation/Dispatch.h"
#include "platform/resources/Resources.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/ScriptedPrompts.h"
#include "serial_link/LogPane.h"
#include "serial_link/SerialLink3X.h"
#include "serial_link/SerialLinkWidgets.h"
#include "support/LcsXInifile.h"

namespace qor::serial::test {

using Lines = std::vector<std::string>;
using testing::PtyLine;
using testing::ScopedRegistry;
using testing::WaitFor;

struct Recorder : ISerialLink3XEvents {
  Lines events;
  std::function<void()> onPacketEnd;
  void OnActivate() override { events.push_back("activate"); }
  void OnConfigureChange() override { events.push_back("cfg"); }
  void OnValue(const std::string& n, const std::string& v) override { events.push_back("val " + n + " " + v); }
  void OnCommand(const std::string& c) override { events.push_back("cmd " + c); }
  void OnError(int32_t id, const std::string& e) override { events.push_back("err " + std::to_string(id) + " " + e); }
  void OnPacketStart() override { events.push_back("start"); }
  void OnPacketEnd() override {
    events.push_back("end");
    if (onPacketEnd) onPacketEnd();
  }
  Lines Take() { return std::exchange(events, {}); }
};

// A document of the control's, from key=value texts: integers, booleans (true/false) and texts.
inline std::string Document(const std::vector<std::pair<std::string, std::string>>& keys,
                            const std::string& inner = {}) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<LCS name=\"SerialLink3\">\n" + inner;
  for (const auto& [key, value] : keys) {
    const bool number = !value.empty() && value.find_first_not_of("-0123456789") == std::string::npos;
    const bool flag = value == "true" || value == "false";
    const char* type = number ? "NTP_INT" : flag ? "NTP_BOOL" : "NTP_TXT";
    doc += std::string("  <") + type + " name=\"" + key + "\" value=\"" + value + "\"/>\n";
  }
  return doc + "</LCS>\n";
}

class ControlFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  ControlFixture() {
    platform::SetUiLanguageForTesting(platform::kLanguageEnglish);
    registry.Map(1, line.Device());  // the default port
    prompts.SetOnUnexpected([](const std::string& q) { ADD_FAILURE() << "unexpected question: " << q; });
    control = com::ComPtr<TSerialLink3X>(new TSerialLink3X);
    control->SetEventSink(&rec);
    control->SetPrompts(&prompts);
    control->SetShutdownWait(std::chrono::milliseconds(0));
    control->SetDialogRunner([](QDialog& d) {
      ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
      return 0;
    });
    Form().resize(600, 480);
  }
  ~ControlFixture() override {
    if (control) control->SetEventSink(nullptr);
    control.Reset();
    platform::SetUiLanguageForTesting(0);
  }

  TSerialLink3Form& Form() { return control->Form(); }
  // Writes a document and lets the posted apply run.
  void Write(const std::string& document) {
    control->SetConfigXML(document);
    Settle();
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // The far side sends `bytes`; returns once the control has heard as many events as expected.
  void FarSends(std::string_view bytes, std::size_t events) {
    line.Write(bytes);
    EXPECT_TRUE(WaitFor([&] { return rec.events.size() >= events; })) << ::testing::PrintToString(rec.events);
  }
  std::string FarReceives(std::size_t count) {
    std::string got;
    EXPECT_TRUE(WaitFor([&] { return (got += line.Take()).size() >= count; })) << got;
    return got;
  }
  // The log pane's events in memory, oldest first, as "level|sender|description".
  Lines Pane() {
    automation::IDispatch& pane = control->LogPane().Dispatch();
    auto call = [&](const char16_t* name, automation::InvokeKind kind) {
      automation::DISPID id = 0;
      pane.GetIDOfName(name, id);
      std::vector<automation::Variant> none;
      automation::Variant result;
      pane.Invoke(id, kind, none, &result, nullptr);
      return result;
    };
    call(u"GetEventLogValues", automation::kMethod);
    const automation::Variant levels = call(u"Level", automation::kPropertyGet);
    const automation::Variant senders = call(u"Sender", automation::kPropertyGet);
    const automation::Variant texts = call(u"Description", automation::kPropertyGet);
    Lines lines;
    for (std::size_t i = 0; levels.Array() && i < levels.Array()->items.size(); ++i)
      lines.push_back(std::to_string(automation::Convert(levels.Array()->items[i], automation::VT_I4)->I4()) + "|" +
                      platform::ToAnsi(senders.Array()->items[i].Str()) + "|" +
                      platform::ToAnsi(texts.Array()->items[i].Str()));
    return lines;
  }
  // A document read back, to ask for its keys.
  struct Read {
    explicit Read(const std::string& document) : ini("Check") { ini.SetXml(document); }
    support::TLcsXInifile ini;
  };

  ScopedRegistry registry;
  PtyLine line;
  Recorder rec;
  ui::ScriptedPrompts prompts;
  com::ComPtr<TSerialLink3X> control;
};

}  // namespace qor::serial::test
