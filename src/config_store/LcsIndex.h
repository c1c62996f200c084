// Name index of one store node: fast lookup by key, and an enumeration order that matches the
// documents existing installations already hold.
//
// The order is that of a string hash table with 17 buckets: h = 33*h + b over the key's bytes taken
// as signed values (32-bit unsigned arithmetic, starting from 0), bucket h mod 17, buckets ascending,
// the newest entry first within a bucket. A hash map beside it keeps lookups O(1).
//
// Entries read from a document are filed behind the others of their bucket instead (InsertLast), so a
// document read and written again comes out in the same order, byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qor::lcs {

constexpr unsigned kIndexBuckets = 17;

inline unsigned IndexBucket(std::string_view key) {
  uint32_t h = 0;
  for (char c : key) h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h % kIndexBuckets;
}

template <class T>
class LcsIndex {
 public:
  LcsIndex() = default;
  LcsIndex(const LcsIndex&) = delete;
  LcsIndex& operator=(const LcsIndex&) = delete;

  bool Empty() const { return map_.empty(); }
  std::size_t Size() const { return map_.size(); }

  T* Find(std::string_view key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second.value.get();
  }

  // Files a value first in its bucket. The key must not be present. Returns the filed value.
  T* Insert(std::string key, std::unique_ptr<T> value) {
    Slot& slot = NewSlot(std::move(key), std::move(value));
    slot.next = heads_[slot.bucket];
    if (slot.next) slot.next->prev = &slot; else tails_[slot.bucket] = &slot;
    heads_[slot.bucket] = &slot;
    return slot.value.get();
  }

  // Files a value last in its bucket. The key must not be present. Returns the filed value.
  T* InsertLast(std::string key, std::unique_ptr<T> value) {
    Slot& slot = NewSlot(std::move(key), std::move(value));
    slot.prev = tails_[slot.bucket];
    if (slot.prev) slot.prev->next = &slot; else heads_[slot.bucket] = &slot;
    tails_[slot.bucket] = &slot;
    return slot.value.get();
  }

  std::unique_ptr<T> Take(std::string_view key) {
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    Slot& slot = it->second;
    if (slot.prev) slot.prev->next = slot.next; else heads_[slot.bucket] = slot.next;
    if (slot.next) slot.next->prev = slot.prev; else tails_[slot.bucket] = slot.prev;
    std::unique_ptr<T> value = std::move(slot.value);
    map_.erase(it);
    return value;
  }

  // Moves every value out (in enumeration order) and leaves the index empty.
  void DrainInto(std::vector<std::unique_ptr<T>>& out) {
    out.reserve(out.size() + map_.size());  // nothing below may throw once ownership starts to move
    ForEach([&](T& v) { out.emplace_back(&v); });
    for (auto& [key, slot] : map_) slot.value.release();
    Clear();
  }

  void Clear() {
    map_.clear();
    heads_.fill(nullptr);
    tails_.fill(nullptr);
  }

  // Visits the values in enumeration order.
  template <class F>
  void ForEach(F&& f) const {
    for (Slot* head : heads_)
      for (Slot* s = head; s; s = s->next) f(*s->value);
  }

 private:
  struct Slot;
  Slot& NewSlot(std::string key, std::unique_ptr<T> value) {
    unsigned bucket = IndexBucket(key);
    Slot& slot = map_.try_emplace(std::move(key)).first->second;
    slot.value = std::move(value);
    slot.bucket = bucket;
    return slot;
  }

  struct Slot {
    std::unique_ptr<T> value;
    Slot* prev = nullptr;
    Slot* next = nullptr;
    unsigned bucket = 0;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Node-based map: a Slot never moves once inserted, so the bucket lists can point into it.
  std::unordered_map<std::string, Slot, KeyHash, std::equal_to<>> map_;
  std::array<Slot*, kIndexBuckets> heads_{};
  std::array<Slot*, kIndexBuckets> tails_{};
};

}  // namespace qor::lcs
