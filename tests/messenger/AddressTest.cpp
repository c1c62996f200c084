#include <gtest/gtest.h>

#include "messenger/Address.h"
#include "messenger/ReceiveAccumulator.h"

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
  EXPECT_TRUE(SameAddress("T\xD8NSBERG:1", "t\xF8nsberg:1")) << "letters of the code page fold too";
  EXPECT_EQ(AddressKey("t\xF8nsberg:1"), AddressKey("T\xD8NSBERG:1"));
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
  EXPECT_EQ(a.Append(std::string("more\0", 5)), ReceiveAccumulator::State::Delivered) << "complete only once";
  EXPECT_EQ(a.Text(), "a:b:c");
  ReceiveAccumulator big;
  std::string chunk(1 << 20, 'x');
  ReceiveAccumulator::State s = ReceiveAccumulator::State::NeedMore;
  for (int i = 0; i < 65 && s == ReceiveAccumulator::State::NeedMore; ++i) s = big.Append(chunk);
  EXPECT_EQ(s, ReceiveAccumulator::State::TooLong);
  EXPECT_LE(big.Capacity(), ReceiveAccumulator::kMaxMessage);
}

TEST(ReceiveAccumulator, ConnectionsShareOneBudget) {
  ReceiveBudget budget(3 * ReceiveAccumulator::kInitialCapacity);
  std::string chunk(ReceiveAccumulator::kInitialCapacity / 2, 'x');
  {
    ReceiveAccumulator first(&budget), second(&budget), third(&budget);
    EXPECT_EQ(first.Append(chunk), ReceiveAccumulator::State::NeedMore);
    EXPECT_EQ(first.Append(chunk + "y"), ReceiveAccumulator::State::NeedMore) << "grows to twice the first buffer";
    EXPECT_EQ(budget.Used(), 2 * ReceiveAccumulator::kInitialCapacity);
    EXPECT_EQ(second.Append(chunk), ReceiveAccumulator::State::NeedMore);
    EXPECT_EQ(third.Append("z"), ReceiveAccumulator::State::OverBudget);
    EXPECT_EQ(third.Append("z"), ReceiveAccumulator::State::OverBudget) << "and stays so";
    EXPECT_EQ(second.Append(std::string("\0", 1)), ReceiveAccumulator::State::Complete)
        << "what the others hold is untouched";
    EXPECT_EQ(second.Text(), chunk);
    EXPECT_EQ(budget.Used(), 3 * ReceiveAccumulator::kInitialCapacity);
  }
  EXPECT_EQ(budget.Used(), 0u) << "every buffer gives its share back";
  ReceiveAccumulator idle(&budget);
  EXPECT_EQ(budget.Used(), 0u) << "a connection that sent nothing holds nothing";
}

}  // namespace
