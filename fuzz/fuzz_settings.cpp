// Any bytes as a settings file: its lines, sections and values, the routing table read from it, typed
// values, and a value written back. No crash, no hang; a file read and written without a change comes
// back byte for byte, whatever is written reads back unchanged, and saving the same values a second
// time gives the same file as the first.
//
// Input: the file's text; its first line (up to 200 bytes) is also written as a value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "router/hosted/route_grid/RouteTable.h"
#include "router/hosted/settings/IniDocument.h"

using namespace qor::router;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IniDocument doc = IniDocument::Parse(text);
  for (const char* section : {"General", "RouteGrid", "Plant.RouteGrid", "SerialLink"}) {
    for (const auto& [key, value] : doc.Entries(section)) {
      (void)ParseIniBool(value);
      (void)ParseIniInt(value);
      (void)doc.Get(section, key);
    }
    RouteTable table = RouteTable::FromIni(doc, section);
    for (const Route& r : table.Rows()) (void)table.Lookup(r.key);
  }
  if (doc.Text() != text) std::abort();  // reading and writing keep every byte

  const std::string value(text.substr(0, std::min<std::size_t>(text.find('\n'), 200)));
  doc.Set("Fuzz.Section", "Key", value);
  const std::string once = doc.Text();
  IniDocument back = IniDocument::Parse(once);
  if (back.Get("Fuzz.Section", "Key") != value) std::abort();
  back.Set("Fuzz.Section", "Key", value);
  if (back.Text() != once) std::abort();  // a second save of the same value changes nothing

  RouteTable written({{"cam=1", value}, {value, "127.0.0.1:7801"}});
  written.ToIni(doc, "RouteGrid");
  const std::string saved = doc.Text();
  IniDocument reread = IniDocument::Parse(saved);
  RouteTable read = RouteTable::FromIni(reread, "RouteGrid");
  if (!value.empty() && read.Rows() != written.Rows()) std::abort();
  written.ToIni(reread, "RouteGrid");
  if (reread.Text() != saved) std::abort();
  return 0;
}
