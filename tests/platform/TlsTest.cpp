// TLS streams driven in memory, with certificates the test makes: a mutual handshake and the
// messenger's bytes both ways, every kind of refusal, resumed sessions, the key file's mode, and
// garbage before the handshake.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "../common/TestCertificates.h"
#include "platform/net/Tls.h"

namespace qor::net {
namespace {

using qor::testing::TestPki;

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place. folder_ takes the resulting path.
    char pattern[] = "/tmp/qor-tls-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    pki_ = std::make_unique<TestPki>(folder_);
    ca_ = pki_->MakeCa("plant-ca");
    otherCa_ = pki_->MakeCa("other-ca");
    relay_ = pki_->Issue(ca_, "relay", {{"localhost"}, {"127.0.0.1"}});
    oven_ = pki_->Issue(ca_, "oven-01", {{"oven-01"}, {}});
  }
  void TearDown() override {
    // The PKI is released before its folder is removed.
    pki_.reset();
    std::filesystem::remove_all(folder_);
  }
  std::shared_ptr<TlsContext> Context(TlsContext::Side side, const TestPki::Issued& own, const std::string& ca) {
    std::string error;
    auto c = TlsContext::Load(side, {own.certificate, own.key, ca}, error);
    // EXPECT rather than ASSERT, so a failed load returns null. Callers then check it with
    // ASSERT_TRUE.
    EXPECT_TRUE(c) << error;
    return c;
  }
  // Carries what each side sends to the other until neither has more.
  static void Pump(TlsStream& a, TlsStream& b) {
    // The 50-round bound keeps a side that never stops producing output from looping forever.
    for (int i = 0; i < 50; ++i) {
      // Both outputs are taken before either is delivered, so each round moves one flight each
      // way.
      const std::string x = a.ToSend(), y = b.ToSend();
      if (!x.empty()) b.Received(x.data(), x.size());
      if (!y.empty()) a.Received(y.data(), y.size());
      if (x.empty() && y.empty()) return;
    }
  }
  static std::string ReadAll(TlsStream& s) {
    std::string out;
    char buffer[4096];
    // Stops when Read returns 0 (closed) or -1 (nothing more or failed).
    for (long n; (n = s.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

  std::string folder_, ca_, otherCa_;
  std::unique_ptr<TestPki> pki_;
  TestPki::Issued relay_, oven_;
};

TEST_F(TlsTest, BothEndsProveWhoTheyAreAndTheWireIsCarriedByteForByte) {
  auto server = Context(TlsContext::Side::Server, relay_, ca_);
  auto client = Context(TlsContext::Side::Client, oven_, ca_);
  ASSERT_TRUE(server && client);
  EXPECT_EQ(server->OwnIdentity(), "localhost");
  // The issued certificates must stay valid for more than 300 days from now.
  EXPECT_GT(server->NotAfter(), std::time(nullptr) + 300 * 86400);

  TlsStream s(server), c(client, "127.0.0.1:7801");
  const std::string message("127.0.0.1:7802:Cmd;ovn=\xF8\0", 23);
  // Data written before the handshake is accepted in full and delivered once the connection is
  // established.
  EXPECT_EQ(c.Write(message.data(), message.size()), static_cast<long>(message.size()));  // before the handshake
  Pump(c, s);
  ASSERT_TRUE(s.Established()) << s.Error();
  ASSERT_TRUE(c.Established()) << c.Error();
  EXPECT_EQ(s.PeerIdentity(), "oven-01");
  // Identity matching ignores case.
  EXPECT_TRUE(s.PeerHasIdentity("OVEN-01"));
  EXPECT_FALSE(s.PeerHasIdentity("oven-02"));
  EXPECT_EQ(c.PeerIdentity(), "localhost");
  EXPECT_TRUE(c.PeerHasIdentity("127.0.0.1"));
  EXPECT_FALSE(c.PeerHasIdentity("relay")) << "the common name counts only without alternative names";
  EXPECT_EQ(ReadAll(s), message);
  s.Write("\n", 1);  // the acknowledgement byte
  Pump(c, s);
  EXPECT_EQ(ReadAll(c), "\n");
  c.Close();
  Pump(c, s);
  char byte;
  // Read returning 0 is the orderly end of the stream after the client's close.
  EXPECT_EQ(s.Read(&byte, 1), 0) << "the client's close reaches the server";
}

struct RefusalCase {
  const char* name;
  // What is wrong, set up on a fresh PKI by the case.
  enum class Wrong { ClientFromOtherCa, ClientExpired, ClientWithoutCertificate, StationNameDiffers, ServerFromOtherCa, ServerExpired } wrong;
  TlsRefusal server, client;  // None: that side does not see the failure first
};

class TlsRefusalTest : public TlsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TlsRefusalTest, IsRefusedWithItsReason) {
  using W = RefusalCase::Wrong;
  const RefusalCase& k = GetParam();
  // Both sides start valid. Each case spoils exactly one thing.
  TestPki::Issued serverOwn = relay_, clientOwn = oven_;
  std::string station = "127.0.0.1:7801";
  switch (k.wrong) {
    case W::ClientFromOtherCa: clientOwn = pki_->Issue(otherCa_, "oven-01", {{"oven-01"}, {}}); break;
    // A validity window that ended in the past, so this certificate is expired.
    case W::ClientExpired: clientOwn = pki_->Issue(ca_, "oven-01", {{"oven-01"}, {}, -30, -1}); break;
    // An empty Issued gives the client no certificate or key at all.
    case W::ClientWithoutCertificate: clientOwn = {}; break;
    case W::StationNameDiffers: station = "127.0.0.2:7801"; break;
    case W::ServerFromOtherCa: serverOwn = pki_->Issue(otherCa_, "relay", {{"localhost"}, {"127.0.0.1"}}); break;
    case W::ServerExpired: serverOwn = pki_->Issue(ca_, "relay", {{"localhost"}, {"127.0.0.1"}, -30, -1}); break;
  }
  auto server = Context(TlsContext::Side::Server, serverOwn, ca_);
  auto client = Context(TlsContext::Side::Client, clientOwn, ca_);
  ASSERT_TRUE(server && client);
  TlsStream s(server), c(client, station);
  c.Write("x\0", 2);
  Pump(c, s);
  // At least one side must not be established. The refusal is checked only on the side that sees
  // it first.
  EXPECT_FALSE(s.Established() && c.Established());
  if (k.server != TlsRefusal::None) {
    EXPECT_EQ(s.Refusal(), k.server) << s.Error();
  }
  if (k.client != TlsRefusal::None) {
    EXPECT_EQ(c.Refusal(), k.client) << c.Error();
  }
  char buffer[8];
  EXPECT_EQ(c.Read(buffer, sizeof buffer), -1);  // waiting for the acknowledgement, it reads the refusal
  EXPECT_TRUE(c.Failed()) << "the client knows it did not get through";
  EXPECT_EQ(s.Read(buffer, sizeof buffer), -1) << "nothing reaches the server's reader";
}

const RefusalCase kRefusals[] = {
    {"ClientFromAnotherCa", RefusalCase::Wrong::ClientFromOtherCa, TlsRefusal::UnknownCa, TlsRefusal::None},
    {"ClientExpired", RefusalCase::Wrong::ClientExpired, TlsRefusal::Expired, TlsRefusal::None},
    {"ClientWithoutCertificate", RefusalCase::Wrong::ClientWithoutCertificate, TlsRefusal::NoCertificate,
     TlsRefusal::None},
    {"StationNamedDifferently", RefusalCase::Wrong::StationNameDiffers, TlsRefusal::None, TlsRefusal::NameMismatch},
    {"ServerFromAnotherCa", RefusalCase::Wrong::ServerFromOtherCa, TlsRefusal::None, TlsRefusal::UnknownCa},
    {"ServerExpired", RefusalCase::Wrong::ServerExpired, TlsRefusal::None, TlsRefusal::Expired},
};
INSTANTIATE_TEST_SUITE_P(Cases, TlsRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& c) { return std::string(c.param.name); });

TEST_F(TlsTest, APlainPeerIsNotTlsOnEitherSide) {
  auto server = Context(TlsContext::Side::Server, relay_, ca_);
  auto client = Context(TlsContext::Side::Client, oven_, ca_);
  TlsStream s(server);
  const std::string plain("127.0.0.1:7802:Cmd;x=1\0", 23);
  // The first plain bytes already show the stream is not TLS, so the server fails without
  // answering.
  s.Received(plain.data(), plain.size());
  EXPECT_EQ(s.Refusal(), TlsRefusal::NotTls) << s.Error();
  EXPECT_TRUE(s.ToSend().empty()) << "a plain peer gets no TLS alert";

  TlsStream c(client, "127.0.0.1:7801");
  (void)c.ToSend();
  c.Received("\n", 1);  // a plain messenger's acknowledgement
  // The newline and the bytes after it are not a TLS record either, so the client fails with
  // NotTls.
  c.Received("\n\n\n\n", 4);
  EXPECT_TRUE(c.Failed());
  EXPECT_EQ(c.Refusal(), TlsRefusal::NotTls) << c.Error();
}

TEST_F(TlsTest, TheNextConnectionToAStationResumesItsSession) {
  auto server = Context(TlsContext::Side::Server, relay_, ca_);
  auto client = Context(TlsContext::Side::Client, oven_, ca_);
  for (int round = 0; round < 5; ++round) {
    TlsStream s(server), c(client, "127.0.0.1:7801");
    c.Write("m\0", 2);
    Pump(c, s);
    ASSERT_TRUE(c.Established()) << c.Error();
    EXPECT_EQ(ReadAll(s), std::string("m\0", 2));
    s.Write("\n", 1);
    Pump(c, s);
    EXPECT_EQ(ReadAll(c), "\n");
    // Only the first round makes a full handshake. Every later round to the same station resumes.
    EXPECT_EQ(c.Resumed(), round > 0) << "round " << round;
    EXPECT_EQ(s.PeerIdentity(), "oven-01") << "a resumed session still names its client";
  }
  // The client keeps one session per station, replacing it each round.
  EXPECT_EQ(client->KeptSessions(), 1u);
  EXPECT_LE(server->KeptSessions(), 2u) << "a session resumed is not kept beside the one that follows it";
}

// Clients that never come back cannot grow a server's sessions without bound; the newest resume.
TEST_F(TlsTest, AServerKeepsABoundedNumberOfSessions) {
  auto server = Context(TlsContext::Side::Server, relay_, ca_);
  // One message and its acknowledgement; the client takes its session with the acknowledgement.
  auto exchange = [&](const std::shared_ptr<TlsContext>& client) {
    TlsStream s(server), c(client, "127.0.0.1:7801");
    c.Write("m\0", 2);
    Pump(c, s);
    (void)ReadAll(s);
    s.Write("\n", 1);
    Pump(c, s);
    EXPECT_EQ(ReadAll(c), "\n") << c.Error();
    return c.Resumed();
  };
  std::vector<std::shared_ptr<TlsContext>> clients;
  // A fresh client context each time has no session to offer, so every exchange is a full one and
  // adds a session on the server.
  for (int i = 0; i < 1100; ++i) {
    clients.push_back(Context(TlsContext::Side::Client, oven_, ca_));
    ASSERT_FALSE(exchange(clients.back()));
  }
  // 1100 exchanges leave the server at its cap of 1024 sessions.
  EXPECT_EQ(server->KeptSessions(), 1024u);
  EXPECT_TRUE(exchange(clients.back()));
  // The oldest session was evicted, so this exchange is a full handshake. Its new session takes
  // another's slot, keeping the count at 1024.
  EXPECT_FALSE(exchange(clients.front())) << "the oldest client's session went first";
  EXPECT_EQ(server->KeptSessions(), 1024u);
}

TEST_F(TlsTest, FilesThatCannotServeAreRefusedWithTheirReason) {
  const std::string missing = folder_ + "/missing.pem";
  const auto other = pki_->Issue(ca_, "other");
  ::chmod(relay_.key.c_str(), 0644);
  const struct {
    TlsFiles files;
    const char* says;
  } cases[] = {
      {{relay_.certificate, relay_.key, ca_}, "may be read by others (mode 0644)"},
      {{missing, other.key, ca_}, "cannot be read: No such file or directory"},
      {{relay_.certificate, other.key, ca_}, "does not belong to the certificate"},
      {{relay_.certificate, other.key, folder_}, "is not a file"},
      {{ca_, other.key, other.key}, "does not belong to the certificate"},
      {{other.certificate, other.key, other.key}, "CA file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(TlsContext::Load(TlsContext::Side::Server, c.files, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << "wanted: " << c.says << "\ngot: " << error;
  }
  ::chmod(relay_.key.c_str(), 0640);  // the service's group may read it
  std::string error;
  EXPECT_TRUE(TlsContext::Load(TlsContext::Side::Server, {relay_.certificate, relay_.key, ca_}, error)) << error;
}

// Whatever arrives before a handshake ends the stream as failed, never in a crash or a hang.
TEST_F(TlsTest, GarbageBeforeTheHandshakeFailsCleanly) {
  auto server = Context(TlsContext::Side::Server, relay_, ca_);
  // A fixed seed makes every round's garbage the same on each run.
  std::mt19937 random(42);
  for (int round = 0; round < 200; ++round) {
    TlsStream s(server);
    // Lengths run from 1 to 3000 bytes.
    std::string garbage(1 + random() % 3000, '\0');
    for (char& ch : garbage) ch = static_cast<char>(random());
    if (round % 2 == 0) garbage[0] = 22;  // looks like a handshake record
    // Delivered in 97-byte pieces, stopping once the stream has failed.
    for (std::size_t at = 0; at < garbage.size() && !s.Failed(); at += 97)
      s.Received(garbage.data() + at, std::min<std::size_t>(97, garbage.size() - at));
    (void)s.ToSend();
    char buffer[16];
    // Whatever the garbage, the reader sees only failure and never a handshake.
    EXPECT_EQ(s.Read(buffer, sizeof buffer), -1);
    EXPECT_FALSE(s.Established());
  }
}

}  // namespace
}  // namespace qor::net
