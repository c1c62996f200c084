/*
 * Checks LcsIndex, a case-folding hash index that owns its entries as unique_ptr and finds them
 * through a key functor, here Self. Buckets are checked against hand-worked numbers, and a long
 * run of inserts and removals is checked against a std::set model. Entries go in with Insert
 * (first in their bucket) or InsertLast (last in it). They come out with Take by key or all at
 * once through DrainInto. ForEach visits the buckets in ascending order.
 */
#include <gtest/gtest.h>

#include <set>

#include "config_store/LcsIndex.h"

using namespace qor::lcs;

namespace {

// The key functor: each entry is its own key.
struct Self {
  const std::string& operator()(const std::string& s) const { return s; }
};
using Index = LcsIndex<std::string, Self>;

std::unique_ptr<std::string> Entry(const char* name) { return std::make_unique<std::string>(name); }

// Order collects the entries in ForEach order so they can be compared as a list.
std::vector<std::string> Order(const Index& index) {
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
  EXPECT_EQ(IndexBucket("LogFile"), 7u) << "the bucket is that of the upper-case key";
}

TEST(LcsIndex, AgreesWithASetThroughManyInsertsAndRemovals) {
  // Toggling 3,000 names 20,000 times grows the table several times and wraps probe runs around
  // its end; removals go by the upper-case spelling.
  Index index;
  std::set<std::string> model;
  for (int i = 0; i < 20000; ++i) {
    // 7919 and 3000 share no factor, so i*7919 % 3000 visits all 3000 names in every 3000 steps
    // and toggles each one in and out in turn.
    std::string name = "n" + std::to_string((i * 7919) % 3000);
    if (model.erase(name)) {
      ASSERT_NE(index.Take("N" + name.substr(1)), nullptr) << name;
    } else {
      (i % 2 ? index.Insert(Entry(name.c_str())) : index.InsertLast(Entry(name.c_str())));
      model.insert(name);
    }
  }
  ASSERT_EQ(index.Size(), model.size());
  for (int j = 0; j < 3000; ++j) {
    std::string name = "n" + std::to_string(j);
    EXPECT_EQ(index.Find(name) != nullptr, model.count(name) == 1) << name;
  }
  std::set<std::string> visited;
  index.ForEach([&](const std::string& v) { visited.insert(v); });
  EXPECT_EQ(visited, model);
}

TEST(LcsIndex, EnumeratesBucketsAscendingNewestFirstAndReadEntriesInOrder) {
  Index index;
  for (const char* k : {"A", "LOGFILE", "R", "MAXNOOFEVENTS", "\xC9" "A"})
    index.Insert(Entry(k));
  // Buckets come in order: 0 (MAXNOOFEVENTS), 2 ("\xC9" "A"), 7 (LOGFILE), then 14, where R comes
  // before A because Insert puts the later entry first.
  EXPECT_EQ(Order(index), (std::vector<std::string>{"MAXNOOFEVENTS", "\xC9" "A", "LOGFILE", "R", "A"}));

  auto taken = index.Take("R");
  ASSERT_TRUE(taken);
  EXPECT_EQ(index.Take("R"), nullptr);
  // Put back with InsertLast, R now follows A in bucket 14.
  index.InsertLast(std::move(taken));
  index.InsertLast(Entry("S"));  // bucket 15
  EXPECT_EQ(Order(index), (std::vector<std::string>{"MAXNOOFEVENTS", "\xC9" "A", "LOGFILE", "A", "R", "S"}));
  index.Insert(Entry("B"));  // bucket 15, first
  ASSERT_NE(index.Find("S"), nullptr);
  EXPECT_EQ(*index.Find("S"), "S");
  EXPECT_EQ(index.Find("r"), index.Find("R")) << "lookups fold case";
  // B went in first in bucket 15, so S stays last.
  EXPECT_EQ(Order(index).back(), "S");
  EXPECT_EQ(index.Size(), 7u);

  std::vector<std::unique_ptr<std::string>> drained;
  index.DrainInto(drained);
  EXPECT_TRUE(index.Empty());
  EXPECT_EQ(drained.size(), 7u);
  index.InsertLast(Entry("A"));
  EXPECT_EQ(Order(index), (std::vector<std::string>{"A"})) << "bucket ends are reset with the content";
}

}  // namespace
