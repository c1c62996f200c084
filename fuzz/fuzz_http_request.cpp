// Any bytes as what a client sent the metrics endpoint: the requests read one after another as the
// endpoint reads them. No crash, no hang; a request read is never longer than the bytes, its path
// has no query; and every shorter prefix of a request that was read asks for more (bytes arriving
// a few at a time are read as the whole would be).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/net/HttpRequest.h"

using namespace qor::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int n = 0; n < 64 && !rest.empty(); ++n) {
    HttpRequest request;
    if (ParseHttpRequest(rest, request) != HttpParse::Ready) break;
    if (request.length == 0 || request.length > rest.size()) std::abort();
    if (request.path.find('?') != std::string::npos || request.method.empty()) std::abort();
    for (std::size_t cut : {std::size_t{0}, request.length / 2, request.length - 1}) {
      HttpRequest partial;
      if (ParseHttpRequest(rest.substr(0, cut), partial) != HttpParse::NeedMore) std::abort();
    }
    rest.remove_prefix(request.length);
  }
  return 0;
}
