#include <gtest/gtest.h>

#include "config_store/LcsIndex.h"

using namespace qor::lcs;

namespace {

std::vector<std::string> Order(const LcsIndex<std::string>& index) {
  std::vector<std::string> out;
  index.ForEach([&](const std::string& v) { out.push_back(v); });
  return out;
}

TEST(LcsIndex, BucketsUseSignedBytes) {
  // Buckets worked out by hand: "A" 65 % 17 = 14, "R" 82 % 17 = 14, and "\xC9A" lands in 2 when its
  // first byte counts as -55 but in 0 if it were taken as 201.
  EXPECT_EQ(IndexBucket("A"), 14u);
  EXPECT_EQ(IndexBucket("R"), 14u);
  EXPECT_EQ(IndexBucket("\xC9" "A"), 2u);
  EXPECT_EQ(IndexBucket("MAXNOOFEVENTS"), 0u);
  EXPECT_EQ(IndexBucket("LOGFILE"), 7u);
}

TEST(LcsIndex, EnumeratesBucketsAscendingNewestFirstAndReadEntriesInOrder) {
  LcsIndex<std::string> index;
  for (const char* k : {"A", "LOGFILE", "R", "MAXNOOFEVENTS", "\xC9" "A"})
    index.Insert(k, std::make_unique<std::string>(k));
  EXPECT_EQ(Order(index), (std::vector<std::string>{"MAXNOOFEVENTS", "\xC9" "A", "LOGFILE", "R", "A"}));

  auto taken = index.Take("R");
  ASSERT_TRUE(taken);
  EXPECT_EQ(index.Take("R"), nullptr);
  index.InsertLast("R", std::move(taken));
  index.InsertLast("S", std::make_unique<std::string>("S"));  // bucket 15
  EXPECT_EQ(Order(index), (std::vector<std::string>{"MAXNOOFEVENTS", "\xC9" "A", "LOGFILE", "A", "R", "S"}));
  index.Insert("B", std::make_unique<std::string>("B"));  // bucket 15, first
  ASSERT_NE(index.Find("S"), nullptr);
  EXPECT_EQ(*index.Find("S"), "S");
  EXPECT_EQ(Order(index).back(), "S");
  EXPECT_EQ(index.Size(), 7u);

  std::vector<std::unique_ptr<std::string>> drained;
  index.DrainInto(drained);
  EXPECT_TRUE(index.Empty());
  EXPECT_EQ(drained.size(), 7u);
  index.InsertLast("A", std::make_unique<std::string>("A"));
  EXPECT_EQ(Order(index), (std::vector<std::string>{"A"})) << "bucket ends are reset with the content";
}

}  // namespace
