/*
 * Checks the messenger's socket-free helpers: address parsing and normalising, the peer
 * allow-list, the receive buffer with its shared byte budget, and the reading of a shed event's
 * text into a refusal kind. Most tests run tables of input and expected output through one
 * function. The ReceiveAccumulator tests are sequences instead, where each Append result depends
 * on what earlier calls left in the buffer and the budget.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "messenger/Address.h"
#include "messenger/PeerFilter.h"
#include "platform/text/AnsiCase.h"
#include "messenger/ReceiveAccumulator.h"
#include "messenger/Refusal.h"
#include "platform/net/Tls.h"

using namespace qor::messenger;

namespace {

TEST(Address, Normalize) {
  // The port must be decimal and within 1..65535. A space or plus sign before it passes, and the
  // text comes back as written, while a minus sign fails. Text after the port is dropped, and an
  // empty computer is kept.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"pc2:5001", "pc2:5001"}, {"pc2:5001:x", "pc2:5001"}, {":5001", ":5001"}, {"5001", ""},
      {"pc2:", ""},             {"pc2:0", ""},              {"pc2:65536", ""}, {"pc2:50a1", ""},
      {"pc2: 80", "pc2: 80"},   {"pc2:+80", "pc2:+80"},     {"pc2:-80", ""},   {"pc2:99999999999999", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(NormalizeComputerAndPort(in), out) << in;
}

// Every spelling of one address a socket reaches is one key for the limits and guards.
TEST(Address, CanonicalAddressIsWhatTheSocketReaches) {
  // Unlike normalizing, this rewrites the key. Zeros, spaces and a plus sign around the port go,
  // IPv4 shorthands (short, hex, single-number) and localhost become dotted form, and names are
  // lowercased without a trailing dot. An empty computer fails here.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"127.0.0.1:7720", "127.0.0.1:7720"},  {"127.0.0.1:07720", "127.0.0.1:7720"},
      {"127.0.0.1:  7720", "127.0.0.1:7720"}, {"127.0.0.1:+7720", "127.0.0.1:7720"},
      {"127.1:7720", "127.0.0.1:7720"},       {"0x7f.0.0.1:7720", "127.0.0.1:7720"},
      {"2130706433:7720", "127.0.0.1:7720"},  {"127.0.0.1 :7720", "127.0.0.1:7720"},
      {"localhost:7720", "127.0.0.1:7720"},   {"LocalHost.:7720", "127.0.0.1:7720"},
      {"Station-4:0080", "station-4:80"},     {"127.0.0.1:7720:text", "127.0.0.1:7720"},
      {"127.0.0.1", ""},                      {"127.0.0.1:0", ""},
      {":7720", ""},                          {"127.0.0.1:77x", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(CanonicalAddress(in), out) << in;
}

TEST(Address, ParseAndDestination) {
  std::string computer;
  uint16_t port = 0;
  EXPECT_TRUE(ParseComputerAndPort("pc2:5001", computer, port));
  EXPECT_EQ(computer, "pc2");
  EXPECT_EQ(port, 5001);
  // False for an empty computer, yet the port is still written.
  EXPECT_FALSE(ParseComputerAndPort(":5001", computer, port));
  EXPECT_EQ(port, 5001) << "outputs are filled either way";
  // The "destination=" prefix matches in any letter case but only at the very start, and the
  // computer keeps its case.
  EXPECT_TRUE(ParseDestination("Destination=PC2:5001:Start", computer, port));
  EXPECT_EQ(computer, "PC2") << "as written";
  EXPECT_EQ(port, 5001);
  EXPECT_FALSE(ParseDestination("x destination=pc2:5001:Start", computer, port));
  EXPECT_FALSE(ParseDestination("destination=pc2", computer, port));
  // Everything after the second colon, further colons included.
  EXPECT_EQ(TextAfterAddress("pc2:5001:Start:now"), "Start:now");
  EXPECT_EQ(TextAfterAddress("pc2:5001"), "");
}

TEST(Address, FromTextReceiverKeyAndSplit) {
  // A text without a colon gains one at its end; otherwise it is cut at the second colon.
  EXPECT_EQ(FromText(""), ":");
  EXPECT_EQ(FromText("5000"), "5000:");
  EXPECT_EQ(FromText(":5000"), ":5000");
  EXPECT_EQ(FromText("pc1:5000:x"), "pc1:5000");
  EXPECT_EQ(ReceiverKey("pc2:5001:Start"), "pc2:5001");
  // With no second colon the text comes back whole.
  EXPECT_EQ(ReceiverKey("pc2:"), "pc2:") << "the first colon is the last character";
  EXPECT_EQ(ReceiverKey(":Start"), ":Start") << "no second colon";
  EXPECT_TRUE(SameAddress("PC2:5001", "pc2:5001"));
  // Letters above ASCII fold by the code page's case rules, so both the comparison and the key
  // treat them like plain letters.
  EXPECT_TRUE(SameAddress("T\xD8NSBERG:1", "t\xF8nsberg:1")) << "letters of the code page fold too";
  EXPECT_EQ(AddressKey("t\xF8nsberg:1"), AddressKey("T\xD8NSBERG:1"));
  std::string from, command;
  // The split is at the second colon. With no colon, both outputs get the whole text, and a
  // trailing colon leaves an empty command.
  SplitReceived("10.0.0.7:5000:Go:now", from, command);
  EXPECT_EQ(from + "|" + command, "10.0.0.7:5000|Go:now");
  SplitReceived("hello", from, command);
  EXPECT_EQ(from + "|" + command, "hello|hello");
  SplitReceived("a:b:", from, command);
  EXPECT_EQ(from + "|" + command, "a:b|");
}

// cert: entries take no address: a peer they name gets in by its certificate (after the handshake),
// and an answer may go to a host they name (the TLS sender checks the station's certificate names
// it). Only a name the certificate answers to counts, in any letter case.
TEST(PeerFilter, CertificateIdentitiesTakeNoAddressButTheCertificatesTheyName) {
  // Resolves nothing, so a host name in a list never turns into an address; only literal IPv4
  // entries and cert: entries take effect.
  const auto noLookup = [](const std::string&) { return std::vector<uint32_t>{}; };
  struct Case {
    const char* list;
    std::vector<std::string> problems;
    const char* address;             // a connection from it, taken by address
    std::vector<const char*> names;  // what its certificate answers to
    bool byCertificate;
    const char* answer;  // a host an answer goes to
    bool answered;
  };
  const Case cases[] = {
      {"cert:oven-01", {}, "127.0.0.1", {"oven-01", "127.0.0.1"}, true, "OVEN-01:7790", true},
      {"cert:oven-01", {}, "127.0.0.1", {"oven-02"}, false, "oven-02:7790", false},
      {"CERT:Oven-01, cert:press-07", {}, "127.0.0.1", {"press-07"}, true, "127.0.0.1:7790", false},
      {"127.0.0.2 cert:oven-01", {}, "127.0.0.2", {"oven-02"}, false, "127.0.0.2:7790", true},
      {"cert:", {"'cert:' names no certificate identity"}, "127.0.0.1", {"cert:"}, false, "cert:1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<std::string> problems;
    const PeerFilter f = PeerFilter::Parse(c.list, noLookup, &problems);
    EXPECT_EQ(problems, c.problems);
    EXPECT_FALSE(f.Empty());
    uint32_t address = 0;
    ASSERT_TRUE(ParseIPv4(c.address, address));
    // Only the row whose list begins with the address entry admits the connection by address.
    EXPECT_EQ(f.Allows(address), std::string_view(c.list).starts_with("127.0.0.2")) << "addresses only by address";
    // The predicate stands for the peer's certificate and says whether it answers to a given name,
    // ignoring case.
    EXPECT_EQ(f.AllowsIdentity([&](std::string_view name) {
      return std::any_of(c.names.begin(), c.names.end(),
                         [&](const char* n) { return qor::platform::SameAnsiTextIgnoringCase(n, name); });
    }),
              c.byCertificate);
    EXPECT_EQ(f.AllowsHost(c.answer, noLookup), c.answered);
  }
  // A list of addresses alone has no certificate identities.
  EXPECT_FALSE(PeerFilter::Parse("10.0.0.0/8", noLookup, nullptr).HasIdentities());
}

TEST(ReceiveAccumulator, StopsAtTheZeroByteAndCapsTheSize) {
  ReceiveAccumulator a;
  EXPECT_EQ(a.Append("a:b"), ReceiveAccumulator::State::NeedMore);
  EXPECT_EQ(a.Capacity() >= ReceiveAccumulator::kInitialCapacity, true);
  // Bytes after the zero byte are dropped, and Text holds everything before it without the zero.
  EXPECT_EQ(a.Append(std::string(":c\0tail", 7)), ReceiveAccumulator::State::Complete);
  EXPECT_EQ(a.Text(), "a:b:c");
  // After Complete, every further Append reports Delivered and leaves the text as it was.
  EXPECT_EQ(a.Append(std::string("more\0", 5)), ReceiveAccumulator::State::Delivered) << "complete only once";
  EXPECT_EQ(a.Text(), "a:b:c");
  ReceiveAccumulator big;
  std::string chunk(1 << 20, 'x');
  ReceiveAccumulator::State s = ReceiveAccumulator::State::NeedMore;
  // Stops at the first result other than NeedMore; the 65 MiB bound only keeps the loop finite.
  for (int i = 0; i < 65 && s == ReceiveAccumulator::State::NeedMore; ++i) s = big.Append(chunk);
  EXPECT_EQ(s, ReceiveAccumulator::State::TooLong);
  EXPECT_LE(big.Capacity(), ReceiveAccumulator::kMaxMessage);
}

TEST(ReceiveAccumulator, ChargesWhatItHoldsWithinTheBudgetAndOnePeersShare) {
  using S = ReceiveAccumulator::State;
  // The per-peer limit is half of the 64 KiB budget.
  ReceiveBudget budget(64u << 10);  // one peer may hold 32 KiB of it
  ASSERT_EQ(budget.PeerLimit(), 32u << 10);
  {
    ReceiveAccumulator header(&budget, 1), big(&budget, 1), other(&budget, 2), third(&budget, 3);
    EXPECT_EQ(header.Append("pc1:1:Cmd"), S::NeedMore);
    // The charge is the buffer's capacity, not the three bytes sent.
    EXPECT_EQ(budget.Used(), ReceiveAccumulator::kInitialCapacity)
        << "a few bytes hold a few kilobytes, not what a large message would need";
    EXPECT_EQ(big.Append(std::string(12u << 10, 'x')), S::NeedMore);
    // Peer 1's use sums both of its buffers, header and big.
    EXPECT_EQ(budget.UsedBy(1), 20u << 10);
    EXPECT_EQ(big.Append(std::string(8u << 10, 'x')), S::OverBudget) << "past the peer's share (36 KiB of 32)";
    EXPECT_EQ(big.Append("x"), S::OverBudget) << "and stays so";
    EXPECT_EQ(other.Append(std::string(20u << 10, 'y')), S::NeedMore) << "another peer has its own share";
    EXPECT_EQ(budget.Used(), 52u << 10);
    // Ten KiB fits peer 3's own share but would push the total past the budget.
    EXPECT_EQ(third.Append(std::string(10u << 10, 'z')), S::OverBudget) << "the whole budget (68 KiB of 64)";
    EXPECT_EQ(header.Append(std::string("\0", 1)), S::Complete) << "what the others hold is untouched";
    EXPECT_EQ(header.Text(), "pc1:1:Cmd");
  }
  // Leaving the scope destroys all four accumulators, and each returns its charge.
  EXPECT_EQ(budget.Used(), 0u) << "every buffer gives its share back";
  EXPECT_EQ(budget.UsedBy(1) + budget.UsedBy(2) + budget.UsedBy(3), 0u);
  // Construction alone charges nothing; the first Append does.
  ReceiveAccumulator idle(&budget, 4);
  EXPECT_EQ(budget.Used(), 0u) << "a connection that sent nothing holds nothing";
}

// A host reads from the shed event's text whether a peer was refused and why, whatever the TLS layer
// adds after its words; every limit of the listener is no refusal.
TEST(Refusal, TheShedTextSaysWhetherAndWhyAPeerWasRefused) {
  using qor::net::TlsRefusal;
  // Each row pairs a shed text, built the way the listener builds it, with the refusal a host
  // should read from it.
  const struct {
    std::string reason;
    std::optional<PeerRefusal> refusal;
  } cases[] = {
      {TlsRefusedText(std::string(qor::net::TlsRefusalText(TlsRefusal::NoCertificate)) + ": peer did not return a certificate"),
       PeerRefusal::NoCertificate},
      {TlsRefusedText(std::string(qor::net::TlsRefusalText(TlsRefusal::UnknownCa)) + ": unable to get local issuer certificate"),
       PeerRefusal::UnknownCa},
      {TlsRefusedText(std::string(qor::net::TlsRefusalText(TlsRefusal::Expired)) + ": certificate has expired"),
       PeerRefusal::Expired},
      {TlsRefusedText(std::string(qor::net::TlsRefusalText(TlsRefusal::NotTls)) + ": the peer sent plain text"),
       PeerRefusal::NotTls},
      {TlsRefusedText(std::string(qor::net::TlsRefusalText(TlsRefusal::Failed)) + ": the connection broke"),
       PeerRefusal::TlsFailed},
      {TlsRefusedText(NotAllowedWhy("press-07")), PeerRefusal::NotAllowed},
      {TlsRefusedText(NotAllowedWhy("expired.example")), PeerRefusal::NotAllowed},
      {ShedReasonText(ShedReason::TlsOnPlain), PeerRefusal::TlsOnPlain},
      {ShedReasonText(ShedReason::Idle), std::nullopt},
      {ShedReasonText(ShedReason::Stalled), std::nullopt},
      {ShedReasonText(ShedReason::PeerConnections), std::nullopt},
      {ShedReasonText(ShedReason::OverBudget), std::nullopt},
      {ShedReasonText(ShedReason::TooLong), std::nullopt},
      {ShedReasonText(ShedReason::Descriptors), std::nullopt},
      {"", std::nullopt},
      {"TLS refused", std::nullopt},
  };
  // Detail text after a TLS reason does not change the result. Listener limits, an empty text and
  // a bare "TLS refused" with no reason all give no refusal.
  for (const auto& c : cases) EXPECT_EQ(RefusalOf(c.reason), c.refusal) << c.reason;
  EXPECT_STREQ(PeerRefusalLabel(PeerRefusal::UnknownCa), "unknown_ca");
}

}  // namespace
