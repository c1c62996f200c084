/*
 * Holds the five framings of the serial command protocol, each with its start text, end text and
 * whether a checksum is sent, and the pure text work on frames. ProtocolFor maps a stored number
 * to its row. VerifyChecksum trims the frame with TrimControl, sums the bytes with ByteSum and
 * compares the result with ChecksumDigits. Dequote, DisplayField and NamedControls only build the
 * texts the log shows.
 */
#include "serial_link/FrameCodec.h"

namespace qor::serial {

const std::array<ProtocolRow, 5> kProtocols = {{
    {1, "1. <STX><Data><ETX>", "\x02", "\x03", false},
    {2, "2. <STX><Data><Checksum><ETX>", "\x02", "\x03", true},
    {3, "3. <SOH><STX><Data><ETX>", "\x01\x02", "\x03", false},
    {4, "4. <STX><Data><ETX><CR>", "\x02", "\x03\r", false},
    {5, "5. <Data><CR>", "", "\r", false},
}};

const ProtocolRow& ProtocolFor(int number) {
  // The number minus one is the index: 3 gives kProtocols[2], and 0 or 6 give the first row.
  return number >= 1 && number <= 5 ? kProtocols[static_cast<std::size_t>(number - 1)] : kProtocols[0];
}

std::string ChecksumDigits(uint32_t sum) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Only the low byte counts: a sum of 0x1A3 keeps 0xA3 and gives "A3".
  uint32_t low = sum & 0xFF;
  return {kHex[low >> 4], kHex[low & 0xF]};
}

uint32_t ByteSum(std::string_view text) {
  uint32_t sum = 0;
  // The cast to unsigned char makes bytes above 127 add 128 to 255 rather than negative values.
  for (char c : text) sum += static_cast<unsigned char>(c);
  return sum;
}

std::string_view TrimControl(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

bool VerifyChecksum(std::string_view frame, char separator) {
  std::string_view trimmed = TrimControl(frame);
  // Without a separator the received text is empty, which never equals two digits, so the check
  // fails.
  std::size_t last = trimmed.rfind(separator);
  std::string_view received = last == std::string_view::npos ? std::string_view() : trimmed.substr(last + 1);
  // For "A;B;7F", "7F" is compared with the sum of "A;B". A trimmed frame shorter than three
  // characters sums nothing.
  std::string_view summed = trimmed.substr(0, trimmed.size() >= 3 ? trimmed.size() - 3 : 0);
  return received == ChecksumDigits(ByteSum(summed));
}

namespace {

// The quoted text of a field that begins with a double quote, doubled quotes read as one and
// anything after the closing quote dropped; without a closing quote, the rest less its last
// character. A field without a leading quote, or with empty quoted text, stays as it is.
std::string Dequote(std::string_view field) {
  if (field.empty() || field[0] != '"') return std::string(field);
  std::string out;
  bool closed = false;
  for (std::size_t i = 1; i < field.size(); ++i) {
    if (field[i] == '"') {
      if (i + 1 < field.size() && field[i + 1] == '"') {
        out += '"';
        ++i;
        continue;
      }
      closed = true;
      break;
    }
    out += field[i];
  }
  // For the text "ab with no closing quote, "ab" is read and its last character dropped, which
  // leaves "a".
  if (!closed && !out.empty()) out.pop_back();
  // An empty result gives back the field itself, so "" stays as two quote characters.
  return out.empty() ? std::string(field) : out;
}

}  // namespace

std::string DisplayField(std::string_view field) {
  std::string shown = Dequote(field);
  std::size_t eq = shown.find('=');
  if (eq == std::string::npos) return shown;
  // The text a="x y" has no leading quote, so it is split at its first '=' and shown as a=x y.
  return Dequote(std::string_view(shown).substr(0, eq)) + "=" + Dequote(std::string_view(shown).substr(eq + 1));
}

std::string NamedControls(std::string_view text) {
  static constexpr const char* kNames[33] = {
      "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>", "<BS>",  "<HT>",  "<LF>",
      "<VT>",  "<FF>",  "<CR>",  "<SO>",  "<SI>",  "<SLE>", "<CSI>", "<DC2>", "<DC3>", "<DC4>", "<NAK>",
      "<SYN>", "<ETB>", "<CAN>", "<EM>",  "<STB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>",  " "};
  std::string out;
  // Every name is longer than the character it replaces, so the text gets a little more room up
  // front.
  out.reserve(text.size() + 8);
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // Code 32 maps to a plain space, so a space is written unchanged.
    if (u < 33) out += kNames[u]; else out += c;
  }
  return out;
}

}  // namespace qor::serial
