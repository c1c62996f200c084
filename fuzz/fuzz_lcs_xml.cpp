// Reading any bytes as an LCS XML document must neither crash nor hang, and whatever reads must
// survive a round trip: written, read and written again, the text is the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config_store/LayeredConfigStore.h"

using qor::lcs::CLayeredConfigStore;

static void Check(bool condition) {
  if (!condition) std::abort();
}

static void RoundTrip(CLayeredConfigStore& store) {
  for (bool formatted : {true, false}) {
    std::string first;
    if (!store.GetLcsXml(formatted, first)) continue;  // only a store without a name cannot be written
    CLayeredConfigStore again;
    Check(again.SetLcsXml(first));
    std::string second;
    Check(again.GetLcsXml(formatted, second));
    Check(first == second);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view doc(reinterpret_cast<const char*>(data), size);

  CLayeredConfigStore store;
  if (store.SetLcsXml(doc)) RoundTrip(store);
  else Check(!store.LastErrorInfo().empty());

  CLayeredConfigStore host;
  Check(host.SetName("Host"));
  Check(host.AddSection("", "Inner"));
  if (host.SetLcsXmlAsSection("Inner", doc)) {
    RoundTrip(host);
  } else {
    Check(!host.LastErrorInfo().empty());
  }
  return 0;
}
