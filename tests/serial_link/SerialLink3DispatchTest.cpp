// The serial link control as hosts meet it: created by ProgID through the registry, driven by
// DISPID, heard through the connection point, and the documented demo with plcsim and qorinvoke.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../common/PtyLine.h"
#include "../tools/ToolRun.h"
#include "TestApplication.h"
#include "platform/automation/Dispatch.h"
#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/ControlWindow.h"

namespace qor::serial::test {
namespace {

using namespace automation;
using Lines = std::vector<std::string>;
using testing::PtyLine;
using testing::ScopedRegistry;
using testing::WaitFor;

// The fixture maps port 1 to a pty and creates the control by ProgID. It subscribes a sink that
// records each event as its decimal DISPID, its name and its arguments as text.
class Hosted : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  Hosted() {
    registry.Map(1, line.Device());
    std::string reason;
    EXPECT_TRUE(Succeeded(com::CreateInstance("SerialLink3.SerialLink3X", com::IID_IDispatch, control, &reason)))
        << reason;
    control.As(com::IID_IEventSource, source);
    sink = com::ComPtr<CallbackSink>(new CallbackSink([this](DISPID id, std::vector<Variant>& args) {
      BStr name;
      source->GetEventName(id, name);
      std::string heard = std::to_string(id) + " " + platform::ToAnsi(name);
      for (const Variant& a : args) {
        auto text = Convert(a, VT_BSTR);
        // Each argument is converted to a BSTR; one that will not convert is shown as "?".
        heard += " " + (text ? platform::ToAnsi(text->Str()) : std::string("?"));
      }
      events.push_back(heard);
    }));
    // The cookie is kept so the destructor can unsubscribe the sink.
    source->Advise(sink.Get(), cookie);
  }
  ~Hosted() override {
    // If creation failed, source is null, so the check avoids calling through it.
    if (source) source->Unadvise(cookie);
  }

  HRESULT Invoke(const char16_t* name, InvokeKind kind, std::vector<Variant> args, Variant* result = nullptr,
                 BStr* error = nullptr) {
    DISPID id = 0;
    HRESULT hr = control->GetIDOfName(name, id);
    // The name is resolved first; a lookup failure is returned as it is, without invoking.
    return Failed(hr) ? hr : control->Invoke(id, kind, args, result, error);
  }

  ScopedRegistry registry;
  PtyLine line;
  com::ComPtr<IDispatch> control;
  com::ComPtr<IEventSource> source;
  com::ComPtr<CallbackSink> sink;
  uint32_t cookie = 0;
  Lines events;
};

TEST_F(Hosted, MembersAndEventsHaveTheirIdentifiers) {
  // Hosts call members by these fixed numbers; the gaps between them are not member names.
  const std::pair<const char16_t*, DISPID> members[] = {
      {u"PortOpen", 0x1},  {u"Mode", 0x2},       {u"AxBorderStyle", 0x4},      {u"ConfigXML", 0x10},
      {u"Timeout", 0x11},  {u"Checksum", 0x13},  {u"Send", 0x15},              {u"SetPortNo", 0x16},
      {u"GetPortNo", 0x17}, {u"SetPortParametres", 0x18}, {u"GetPortParametres", 0x19}, {u"Separator", 0x1a},
      {u"AboutBox", 0x1b}};
  for (auto [name, expected] : members) {
    DISPID id = -1;
    EXPECT_EQ(control->GetIDOfName(name, id), S_OK) << platform::ToAnsi(name);
    EXPECT_EQ(id, expected) << platform::ToAnsi(name);
  }
  const std::pair<DISPID, const char16_t*> eventNames[] = {
      {0x1, u"OnActivate"}, {0x2, u"OnConfigureChange"}, {0x4, u"OnValue"}, {0x8, u"OnCommand"},
      {0x9, u"OnError"},    {0xa, u"OnPacketStart"},     {0xc, u"OnPacketEnd"}};
  for (auto [id, expected] : eventNames) {
    BStr name;
    EXPECT_EQ(source->GetEventName(id, name), S_OK);
    EXPECT_EQ(name, expected);
  }
  // The control must also hand out a window through its window interface.
  com::ComPtr<ui::IControlWindow> window;
  EXPECT_EQ(control.As(com::IID_IControlWindow, window), S_OK);
  EXPECT_NE(window->Window(), nullptr);
}

TEST_F(Hosted, AHostDrivesTheLineByDispatch) {
  // An empty ConfigXML applies the default configuration. The processEvents rounds let the queued
  // work finish before PortOpen is read.
  ASSERT_EQ(Invoke(u"ConfigXML", kPropertyPut, {Variant(u"")}), S_OK);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  Variant open;
  ASSERT_EQ(Invoke(u"PortOpen", kPropertyGet, {}, &open), S_OK);
  EXPECT_TRUE(open.Bool());
  events.clear();

  // A quoted value keeps its separator and its quotes, so it arrives as the single value "a;b".
  line.Write("\x02" "Cmd;cam=\"a;b\"\x03");
  ASSERT_TRUE(WaitFor([&] { return events.size() >= 4; }));
  // The numbers are the events' DISPIDs in decimal: 0xa is 10 and 0xc is 12.
  EXPECT_EQ(events, (Lines{"10 OnPacketStart", "8 OnCommand Cmd", "4 OnValue cam \"a;b\"", "12 OnPacketEnd"}));
  events.clear();

  // The host's UTF-16 ø becomes the single byte 0xF8 on the line.
  ASSERT_EQ(Invoke(u"Send", kMethod, {Variant(u"T\u00f8n")}), S_OK);
  std::string far;
  ASSERT_TRUE(WaitFor([&] { return (far += line.Take()).size() >= 5; }));
  EXPECT_EQ(far, "\x02" "T\xf8n\x03") << "the line carries the code page";

  Variant portNo;
  // An invalid port number is still stored and the call succeeds; the failure reaches the host
  // only as OnError.
  ASSERT_EQ(Invoke(u"SetPortNo", kMethod, {Variant(int32_t{40})}), S_OK) << "reported, not failed";
  EXPECT_EQ(events, (Lines{"2 OnConfigureChange", "9 OnError 3 Invalid port number, port 40"}));
  ASSERT_EQ(Invoke(u"GetPortNo", kMethod, {}, &portNo), S_OK);
  EXPECT_EQ(portNo.I4(), 40);

}

TEST_F(Hosted, SeparatorIsAByteAndOutOfRangeValuesAreRefusedAlike) {
  ASSERT_EQ(Invoke(u"ConfigXML", kPropertyPut, {Variant(u"")}), S_OK);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  Variant separator;
  ASSERT_EQ(Invoke(u"Separator", kPropertyGet, {}, &separator), S_OK);
  // The separator comes back as one unsigned byte (VT_UI1), whatever type was put.
  EXPECT_EQ(separator.Type(), VT_UI1);
  EXPECT_EQ(separator.UI1(), ';');
  // Any integer that fits a byte, whatever its type.
  for (const Variant& v : {Variant(uint8_t{','}), Variant(int16_t{'|'}), Variant(int32_t{255}), Variant(u"59")}) {
    EXPECT_EQ(Invoke(u"Separator", kPropertyPut, {v}), S_OK) << Describe(v);
    ASSERT_EQ(Invoke(u"Separator", kPropertyGet, {}, &separator), S_OK);
    // The values are compared as I4 because the type put and the type read back differ.
    EXPECT_EQ(Convert(separator, VT_I4)->I4(), Convert(v, VT_I4)->I4());
  }
  struct Refused {
    const char16_t* name;
    int32_t value;
    const char16_t* error;
  };
  // Out-of-range numbers return E_INVALIDARG together with a message. Text that is not a number
  // returns DISP_E_TYPEMISMATCH.
  for (const Refused& r : {Refused{u"Separator", 256, u"Separator is one byte, 0 to 255"},
                           Refused{u"Separator", -1, u"Separator is one byte, 0 to 255"},
                           Refused{u"Timeout", -1, u"Timeout is a number of seconds, 0 to 2147483"},
                           Refused{u"Timeout", 2147484, u"Timeout is a number of seconds, 0 to 2147483"}}) {
    BStr error;
    EXPECT_EQ(Invoke(r.name, kPropertyPut, {Variant(r.value)}, nullptr, &error), E_INVALIDARG) << r.value;
    EXPECT_EQ(error, r.error);
  }
  EXPECT_EQ(Invoke(u"Separator", kPropertyPut, {Variant(u"x")}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Invoke(u"Timeout", kPropertyPut, {Variant(u"x")}), DISP_E_TYPEMISMATCH);
  Variant timeout;
  // 2147483 seconds is the largest timeout accepted.
  EXPECT_EQ(Invoke(u"Timeout", kPropertyPut, {Variant(int32_t{2147483})}), S_OK);
  ASSERT_EQ(Invoke(u"Timeout", kPropertyGet, {}, &timeout), S_OK);
  EXPECT_EQ(timeout.I4(), 2147483);
}

TEST(Registration, TheControlsKeys) {
  const registry::RegistryData d = registry::Registry().Read();
  // A missing value reads as "(none)", so a failed check shows what was absent rather than an
  // empty string.
  auto text = [&](const std::string& key, const std::string& name = "") {
    auto v = d.GetValue("HKEY_CLASSES_ROOT\\" + key, name);
    return v ? v->text : std::string("(none)");
  };
  const std::string clsid = com::CLSID_SerialLink3X.ToString();
  EXPECT_EQ(text("SerialLink3.SerialLink3X.1\\CLSID"), clsid);
  EXPECT_EQ(text("SerialLink3.SerialLink3X\\CurVer"), "SerialLink3.SerialLink3X.1");
  EXPECT_EQ(text("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  // SERIALLINK3_LIBRARY is the built library's path, passed in at build time.
  EXPECT_EQ(text("CLSID\\" + clsid + "\\InprocServer32"), SERIALLINK3_LIBRARY);
  EXPECT_TRUE(d.KeyExists("HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\Control"));
  EXPECT_EQ(text("CLSID\\" + clsid + "\\MiscStatus\\1"), "73728");  // 0x12000
  EXPECT_EQ(text("CLSID\\" + clsid + "\\ToolboxBitmap32"), std::string(SERIALLINK3_LIBRARY) + ",1");
  EXPECT_EQ(text("TypeLib\\" + com::LIBID_SerialLink3Lib.ToString() + "\\3.0"), "SerialLink3 Library");
  EXPECT_EQ(text("CLSID\\" + com::CLSID_SerialLinkPropertyPage.ToString()), "TSerialLinkPropertyPage");
}

TEST(Demo, TheDocumentedDemoRuns) {
  ScopedRegistry registry;
  tools::testing::ToolOptions options;
  // Points the demo's processes at this test's scoped registry, so their port mappings stay inside
  // it.
  options.env.push_back("QOR_REGISTRY=" + registry.Path());
  // This build's programs, whichever build runs the test (a sanitizer build cannot load its
  // components into the plain build's programs).
  options.env.push_back(std::string("PLCSIM=") + PLCSIM_TOOL);
  options.env.push_back(std::string("QORINVOKE=") + QORINVOKE_TOOL);
  // The demo script runs under bash with port number 7.
  const auto r = tools::testing::RunTool("/bin/bash", {std::string(EXAMPLES_DIR) + "/serial-link-demo.sh", "7"}, options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The host's events in order; plcsim's frames (time-stamped) share the output and may come
  // between them.
  std::string events;
  std::istringstream lines(r.out);
  // Only lines starting with "event " are kept, so plcsim's frames printed between them cannot
  // break the sequence searched for below.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("event ", 0) == 0) events += line + "\n";
  EXPECT_NE(events.find("event OnCommand(BSTR \"Cmd\")\nevent OnValue(BSTR \"cam\", BSTR \"1\")\nevent OnPacketEnd()\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" <- Ack  cam=1\n"), std::string::npos) << r.out;
  // After the demo, port 7 resolves to its default device again, one lower as with port 9 and
  // /dev/ttyS8 in the port tests.
  EXPECT_EQ(platform::ComPort::DevicePath(7), "/dev/ttyS6") << "the mapping went with plcsim";
}

}  // namespace
}  // namespace qor::serial::test
