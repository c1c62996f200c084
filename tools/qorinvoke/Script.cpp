/*
 * Parses one command-line argument into an Operation, or into a single automation Variant, and
 * throws ScriptError naming the column and the whole text at the first mistake. A private Reader
 * walks the string by index and skips whitespace before each token. Word collects a run of name
 * characters. Literal looks at the first character and reads quoted text, a bracketed array
 * (recursively) or a bare word. Scalar tries a bare word as a keyword, then a prefix, then the
 * 16-bit suffix, then a 32-bit integer, and last a double. The Reader holds a reference to the
 * caller's string, so it must not outlive that string.
 */
#include "Script.h"

#include <charconv>
#include <cctype>

#include "platform/text/AnsiText.h"

namespace qor::tools {

using namespace automation;

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  void SkipSpace() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  bool AtEnd() {
    SkipSpace();
    return at_ >= s_.size();
  }
  bool Take(char c) {
    SkipSpace();
    // The comma expression steps past the matched character before yielding true.
    if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("\"") + c + "\" expected");
  }
  [[noreturn]] void Fail(const std::string& what) {
    // Columns count from one, so a failure at index 0 reports column 1.
    throw ScriptError(what + " at column " + std::to_string(at_ + 1) + " of: " + s_);
  }

  std::string Word() {
    SkipSpace();
    std::size_t b = at_;
    // The extra characters let "#12", "bytes:0aff", "date:4.5", "-3" and "1e+5" each come back as
    // one word; any other character, such as '(' or '=', gives an empty word.
    while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_' || s_[at_] == '#' ||
                               s_[at_] == ':' || s_[at_] == '.' || s_[at_] == '-' || s_[at_] == '+'))
      ++at_;
    return s_.substr(b, at_ - b);
  }

  Variant Literal() {
    SkipSpace();
    if (at_ >= s_.size()) Fail("a value expected");
    char c = s_[at_];
    if (c == '"' || c == '\'') return Variant(platform::FromAnsi(Quoted(c)));
    if (c == '[') {
      ++at_;
      std::vector<Variant> items;
      if (!Take(']')) {
        do items.push_back(Literal());
        while (Take(','));
        Expect(']');
      }
      // The element type is the first element's type when every element shares it and none is an
      // array; otherwise it is VT_VARIANT. So [1, 2] is typed VT_I4, [1, 2s] and [] are
      // VT_VARIANT.
      uint16_t type = items.empty() ? uint16_t{VT_VARIANT} : items[0].Type();
      for (const Variant& v : items)
        if (v.Type() != type || (v.Type() & VT_ARRAY)) type = VT_VARIANT;
      return Variant(SafeArray::Of(static_cast<VarType>(type), std::move(items)));
    }
    std::string w = Word();
    if (w.empty()) Fail("a value expected");
    return Scalar(w);
  }

  std::vector<Variant> Arguments() {
    std::vector<Variant> args;
    // A member with no parentheses and one with "()" both get no arguments; "(1,)" fails, because
    // the empty word after the comma is not a value.
    if (!Take('(')) return args;
    if (Take(')')) return args;
    do args.push_back(Literal());
    while (Take(','));
    Expect(')');
    return args;
  }

 private:
  std::string Quoted(char quote) {
    ++at_;
    std::string out;
    while (at_ < s_.size()) {
      char c = s_[at_++];
      if (c == quote) return out;
      if (c == '\\' && quote == '"' && at_ < s_.size()) {
        char e = s_[at_++];
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      } else {
        out += c;
      }
    }
    Fail("unterminated text");
  }

  Variant Scalar(const std::string& w) {
    // The keywords are checked before the number forms, so they never parse as numbers.
    if (w == "true") return Variant(true);
    if (w == "false") return Variant(false);
    if (w == "empty") return Variant();
    // rfind at position 0 is a starts-with test.
    if (w.rfind("bytes:", 0) == 0) {
      std::string hex = w.substr(6), bytes;
      // Each byte needs two digits: "bytes:0aff" gives the bytes 10 and 255, while "bytes:0af"
      // fails.
      if (hex.size() % 2) Fail("bytes: needs pairs of hexadecimal digits");
      for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        // The end-pointer check catches a pair with only one hex digit, such as "4g".
        if (r.ec != std::errc() || r.ptr != hex.data() + i + 2) Fail("bytes: needs pairs of hexadecimal digits");
        bytes += static_cast<char>(v);
      }
      return Variant(SafeArray::Bytes(bytes));
    }
    if (w.rfind("date:", 0) == 0) return Variant(Date{Number(w.substr(5))});
    // Any word ending in s or S must be a 16-bit integer: "12s" is 12, while "40000s" and "yes"
    // both fail instead of falling through to a double.
    if (!w.empty() && (w.back() == 's' || w.back() == 'S')) {
      int v = 0;
      std::string digits = w.substr(0, w.size() - 1);
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (r.ec == std::errc() && r.ptr == digits.data() + digits.size() && v >= INT16_MIN && v <= INT16_MAX)
        return Variant(static_cast<int16_t>(v));
      Fail("not a 16-bit integer: " + w);
    }
    int32_t i = 0;
    auto r = std::from_chars(w.data(), w.data() + w.size(), i);
    // The whole word must parse. "3000000000" overflows int32 and so becomes a double, and "1.5"
    // stops at the '.' and also goes on to Number.
    if (r.ec == std::errc() && r.ptr == w.data() + w.size()) return Variant(i);
    return Variant(Number(w));
  }

  double Number(const std::string& w) {
    double d = 0;
    auto r = std::from_chars(w.data(), w.data() + w.size(), d);
    // A word that is no number at all, such as "abc", ends here.
    if (r.ec != std::errc() || r.ptr != w.data() + w.size()) Fail("not a value: " + w);
    return d;
  }

  const std::string& s_;
  std::size_t at_ = 0;
};

}  // namespace

Variant ParseLiteral(const std::string& text) {
  Reader r(text);
  Variant v = r.Literal();
  // Only whitespace may follow the literal.
  if (!r.AtEnd()) r.Fail("unexpected text after the value");
  return v;
}

Operation ParseOperation(const std::string& text) {
  Reader r(text);
  Operation op;
  op.text = text;
  std::string verb = r.Word();
  if (verb == "wait") {
    Variant v = r.Literal();
    std::optional<Variant> d = Convert(v, VT_R8);
    // The value goes through Convert to VT_R8, so "wait 2" and "wait 0.5" both work; the wait
    // fails when Convert gives no value or the count is negative.
    if (!d || d->R8() < 0) r.Fail("wait takes a number of seconds");
    op.kind = Operation::Wait;
    op.seconds = d->R8();
    if (!r.AtEnd()) r.Fail("unexpected text");
    return op;
  }
  if (verb == "get") op.kind = Operation::Get;
  else if (verb == "put") op.kind = Operation::Put;
  else if (verb == "call") op.kind = Operation::Call;
  else r.Fail("an operation starts with get, put, call or wait");

  r.SkipSpace();
  std::string name = r.Word();
  if (name.empty()) r.Fail("a member name or #DISPID expected");
  // "#7" sets the id to 7 and leaves name empty, which tells the runner to use the id; "#" alone
  // or "#x" fails.
  if (name[0] == '#') {
    auto res = std::from_chars(name.data() + 1, name.data() + name.size(), op.id);
    if (res.ec != std::errc() || res.ptr != name.data() + name.size()) r.Fail("#DISPID needs a number");
  } else {
    op.name = name;
  }
  // Arguments are optional for every verb, so "call Refresh" runs with none.
  op.args = r.Arguments();
  if (op.kind == Operation::Put) {
    // A put must have "= VALUE" after its name and any arguments.
    r.Expect('=');
    op.value = r.Literal();
  }
  if (!r.AtEnd()) r.Fail("unexpected text");
  return op;
}

}  // namespace qor::tools
