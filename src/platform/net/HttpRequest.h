// The head of an HTTP/1.x request, read from what a connection has sent so far, without Qt or I/O:
// the request line, whether the connection stays open after the answer, and how many bytes the
// request takes (head and body), so that the next request starts after them. Only what a small
// read-only endpoint needs; anything it cannot frame safely is Bad.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor::net {

struct HttpRequest {
  std::string method;  // "GET"
  std::string path;    // the target without its query ("/metrics")
  bool keepAlive = true;
  std::size_t length = 0;  // bytes of the request in the buffer: head and body
};

enum class HttpParse {
  NeedMore,  // not all of the request has arrived yet
  Ready,     // `request` is filled
  Bad,       // not a request this reader can frame: answer 400 and close
  HeadTooLarge,  // the head is longer than kMaxHttpHead: answer 431 and close
  BodyTooLarge,  // the body is longer than kMaxHttpBody: answer 413 and close
};

inline constexpr std::size_t kMaxHttpHead = 8192;
inline constexpr std::size_t kMaxHttpBody = 8192;

// Reads the request at the start of `buffer`.
HttpParse ParseHttpRequest(std::string_view buffer, HttpRequest& request);

}  // namespace qor::net
