#include <gtest/gtest.h>

#include "messenger/Address.h"
#include "messenger/Sockets.h"

using namespace qor::messenger;

namespace {

TEST(Address, Normalize) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"pc2:5001", "pc2:5001"}, {"pc2:5001:x", "pc2:5001"}, {":5001", ":5001"}, {"5001", ""},
      {"pc2:", ""},             {"pc2:0", ""},              {"pc2:65536", ""}, {"pc2:50a1", ""},
      {"pc2: 80", "pc2: 80"},   {"pc2:+80", "pc2:+80"},     {"pc2:-80", ""},   {"pc2:99999999999999", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(NormalizeComputerAndPort(in), out) << in;
}

TEST(Address, ParseAndDestination) {
  std::string computer;
  uint16_t port = 0;
  EXPECT_TRUE(ParseComputerAndPort("pc2:5001", computer, port));
  EXPECT_EQ(computer, "pc2");
  EXPECT_EQ(port, 5001);
  EXPECT_FALSE(ParseComputerAndPort(":5001", computer, port));
  EXPECT_EQ(port, 5001) << "outputs are filled either way";
  EXPECT_TRUE(ParseDestination("Destination=PC2:5001:Start", computer, port));
  EXPECT_EQ(computer, "PC2") << "as written";
  EXPECT_EQ(port, 5001);
  EXPECT_FALSE(ParseDestination("x destination=pc2:5001:Start", computer, port));
  EXPECT_FALSE(ParseDestination("destination=pc2", computer, port));
  EXPECT_EQ(TextAfterAddress("pc2:5001:Start:now"), "Start:now");
  EXPECT_EQ(TextAfterAddress("pc2:5001"), "");
}

TEST(Address, FromTextReceiverKeyAndSplit) {
  EXPECT_EQ(FromText(""), ":");
  EXPECT_EQ(FromText("5000"), "5000:");
  EXPECT_EQ(FromText(":5000"), ":5000");
  EXPECT_EQ(FromText("pc1:5000:x"), "pc1:5000");
  EXPECT_EQ(ReceiverKey("pc2:5001:Start"), "pc2:5001");
  EXPECT_EQ(ReceiverKey("pc2:"), "pc2:") << "the first colon is the last character";
  EXPECT_EQ(ReceiverKey(":Start"), ":Start") << "no second colon";
  EXPECT_TRUE(SameAddress("PC2:5001", "pc2:5001"));
  std::string from, command;
  SplitReceived("10.0.0.7:5000:Go:now", from, command);
  EXPECT_EQ(from + "|" + command, "10.0.0.7:5000|Go:now");
  SplitReceived("hello", from, command);
  EXPECT_EQ(from + "|" + command, "hello|hello");
  SplitReceived("a:b:", from, command);
  EXPECT_EQ(from + "|" + command, "a:b|");
}

TEST(ReceiveAccumulator, StopsAtTheZeroByteAndCapsTheSize) {
  ReceiveAccumulator a;
  EXPECT_EQ(a.Append("a:b"), ReceiveAccumulator::State::NeedMore);
  EXPECT_EQ(a.Capacity() >= ReceiveAccumulator::kInitialCapacity, true);
  EXPECT_EQ(a.Append(std::string(":c\0tail", 7)), ReceiveAccumulator::State::Complete);
  EXPECT_EQ(a.Text(), "a:b:c");
  ReceiveAccumulator big;
  std::string chunk(1 << 20, 'x');
  ReceiveAccumulator::State s = ReceiveAccumulator::State::NeedMore;
  for (int i = 0; i < 65 && s == ReceiveAccumulator::State::NeedMore; ++i) s = big.Append(chunk);
  EXPECT_EQ(s, ReceiveAccumulator::State::TooLong);
  EXPECT_LE(big.Capacity(), ReceiveAccumulator::kMaxMessage);
}

}  // namespace
