/*
 * Reads one request at the start of a buffer and changes nothing in `request` unless it returns
 * Ready. It finds the empty line that ends the head within kMaxHttpHead, checks the request line,
 * and walks the header fields for Content-Length and Connection. It answers NeedMore until the
 * whole body has arrived. The caller then drops `request.length` bytes and calls again for the
 * next request.
 */
#include "platform/net/HttpRequest.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qor::net {

namespace {

// Compares ASCII case-insensitively; the cast to unsigned char keeps tolower defined for bytes
// above 127.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Also strips a trailing '\r', so lines of a CRLF head come out without it.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value names `token` ("keep-alive, Upgrade").
bool HasToken(std::string_view value, std::string_view token) {
  // "keep-alive, Upgrade" with token "upgrade": "keep-alive" fails, the prefix through the comma
  // goes, and " Upgrade" trimmed matches.
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (SameText(Trimmed(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// Only uppercase A–Z, so a method written "get" is Bad.
bool TokenChars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

HttpParse ParseHttpRequest(std::string_view buffer, HttpRequest& request) {
  // The head ends at the first empty line (CRLF CRLF, or bare LFs from a hand-typed request), and
  // must fit kMaxHttpHead bytes with it: a buffer that long without one is too large already.
  std::size_t headEnd = std::string_view::npos, bodyStart = 0;
  // "GET / HTTP/1.1\r\n\r\n": the first '\n' is at 15, followed by "\r\n", so headEnd is 15 and
  // bodyStart is 18.
  for (std::size_t i = buffer.find('\n'); i != std::string_view::npos && i < kMaxHttpHead;
       i = buffer.find('\n', i + 1)) {
    if (i + 1 < buffer.size() && buffer[i + 1] == '\n') {
      headEnd = i;
      bodyStart = i + 2;
      break;
    }
    if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') {
      headEnd = i;
      bodyStart = i + 3;
      break;
    }
  }
  if (headEnd == std::string_view::npos)
    return buffer.size() >= kMaxHttpHead ? HttpParse::HeadTooLarge : HttpParse::NeedMore;
  // An empty line found just under the limit can still end past it, because bodyStart counts the
  // terminator.
  if (bodyStart > kMaxHttpHead) return HttpParse::HeadTooLarge;

  std::string_view head = buffer.substr(0, headEnd);
  const std::size_t lineEnd = head.find('\n');
  std::string_view line = Trimmed(head.substr(0, lineEnd));
  head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 1);

  // METHOD SP target SP HTTP/1.x
  const std::size_t s1 = line.find(' '), s2 = line.rfind(' ');
  // Equal positions mean the line has a single space and so cannot hold three parts.
  if (s1 == std::string_view::npos || s2 == s1) return HttpParse::Bad;
  const std::string_view method = line.substr(0, s1), target = Trimmed(line.substr(s1 + 1, s2 - s1 - 1)),
                         version = line.substr(s2 + 1);
  if (!TokenChars(method) || target.empty() || target.find(' ') != std::string_view::npos) return HttpParse::Bad;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return HttpParse::Bad;
  // Control bytes, spaces and DEL in the target are refused rather than passed on as a path.
  if (std::any_of(target.begin(), target.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }))
    return HttpParse::Bad;

  bool closeToken = false, keepToken = false, haveLength = false;
  std::size_t bodyLength = 0;
  while (!head.empty()) {
    const std::size_t end = head.find('\n');
    const std::string_view field = Trimmed(head.substr(0, end));
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    if (field.empty()) continue;
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return HttpParse::Bad;
    const std::string_view name = field.substr(0, colon), value = Trimmed(field.substr(colon + 1));
    if (name.find(' ') != std::string_view::npos || name.find('\t') != std::string_view::npos) return HttpParse::Bad;
    if (SameText(name, "Transfer-Encoding")) return HttpParse::Bad;  // a body it would have to unchunk
    if (SameText(name, "Content-Length")) {
      std::size_t n = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // Signs, trailing text and values too large for size_t all fail here. Repeated
      // Content-Length fields are accepted only when they agree.
      if (ec != std::errc() || p != value.data() + value.size() || (haveLength && n != bodyLength))
        return HttpParse::Bad;
      if (n > kMaxHttpBody) return HttpParse::BodyTooLarge;
      bodyLength = n;
      haveLength = true;
    } else if (SameText(name, "Connection")) {
      if (HasToken(value, "close")) closeToken = true;
      if (HasToken(value, "keep-alive")) keepToken = true;
    }
  }
  // bodyStart never passes buffer.size(), so this subtraction cannot wrap.
  if (buffer.size() - bodyStart < bodyLength) return HttpParse::NeedMore;

  request.method = std::string(method);
  // "/metrics?x=1" becomes "/metrics", so a query does not turn a GET into a 404.
  request.path = std::string(target.substr(0, target.find('?')));
  // HTTP/1.1 keeps the connection unless told to close it; 1.0 closes it unless told to keep it.
  request.keepAlive = !closeToken && (version == "HTTP/1.1" || keepToken);
  // Covers the head, its terminator and the body, which is where the next pipelined request
  // starts.
  request.length = bodyStart + bodyLength;
  return HttpParse::Ready;
}

}  // namespace qor::net
