// Name index of one store node: case-insensitive lookup by name, and an enumeration order that
// matches the documents existing installations already hold.
//
// Names are compared by their key, the name upper-cased in the Windows-1252 code page. The order is
// that of a string hash table with 17 buckets: h = 33*h + b over the key's bytes taken as signed
// values (32-bit unsigned arithmetic, starting from 0), bucket h mod 17, buckets ascending, the newest
// entry first within a bucket. Entries read from a document are filed behind the others of their
// bucket instead (InsertLast), so a document read and written again comes out in the same order.
//
// Lookups go through an open-addressing table beside the order; entries live in one vector and are
// linked per bucket by index, so an entry costs no allocation of its own beyond the value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/AnsiCase.h"

namespace qor::lcs {

constexpr unsigned kIndexBuckets = 17;

using platform::UpperAnsi;

inline bool SameKey(std::string_view a, std::string_view b) { return platform::SameAnsiTextIgnoringCase(a, b); }

// Both hashes of a name's key in one pass: the 17-bucket order hash and a table hash.
struct KeyHashes {
  uint32_t table;
  uint8_t bucket;
};

inline KeyHashes HashKey(std::string_view name) {
  uint32_t order = 0, fnv = 2166136261u;
  for (char ch : name) {
    unsigned char u = UpperAnsi(static_cast<unsigned char>(ch));
    order = order * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(u)));
    fnv = (fnv ^ u) * 16777619u;
  }
  fnv ^= fnv >> 15;  // spread the low bits the table uses
  fnv *= 0x2c1b3c6du;
  fnv ^= fnv >> 12;
  return {fnv, static_cast<uint8_t>(order % kIndexBuckets)};
}

inline unsigned IndexBucket(std::string_view name) { return HashKey(name).bucket; }

// T must be reachable by NameOf{}(const T&) -> name.
template <class T, class NameOf>
class LcsIndex {
 public:
  LcsIndex() { ResetBuckets(); }
  ~LcsIndex() { Clear(); }
  LcsIndex(const LcsIndex&) = delete;
  LcsIndex& operator=(const LcsIndex&) = delete;

  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }

  T* Find(std::string_view name) const {
    std::size_t at = Locate(name, HashKey(name).table);
    return at == kNotFound ? nullptr : slots_[table_[at].slot - 1].value;
  }

  // Files a value first in its bucket. Its name must not be present. Returns the filed value.
  T* Insert(std::unique_ptr<T> value) {
    KeyHashes h = HashKey(NameOf{}(*value));
    Slot& s = NewSlot(std::move(value), h);
    uint32_t self = Index(s);
    s.prev = kNone;
    s.next = heads_[s.bucket];
    if (s.next != kNone) slots_[s.next].prev = self; else tails_[s.bucket] = self;
    heads_[s.bucket] = self;
    return s.value;
  }

  // Files a value last in its bucket, taking it over, unless its name is present already: then the
  // value stays with the caller and the result is null.
  T* TryInsertLast(std::unique_ptr<T>& value) {
    KeyHashes h = HashKey(NameOf{}(*value));
    if (Locate(NameOf{}(*value), h.table) != kNotFound) return nullptr;
    return InsertLast(std::move(value), h);
  }

  // Files a value last in its bucket. Its name must not be present. Returns the filed value.
  T* InsertLast(std::unique_ptr<T> value) {
    KeyHashes h = HashKey(NameOf{}(*value));
    return InsertLast(std::move(value), h);
  }

  std::unique_ptr<T> Take(std::string_view name) {
    std::size_t at = Locate(name, HashKey(name).table);
    if (at == kNotFound) return nullptr;
    uint32_t index = table_[at].slot - 1;
    EraseFromTable(at);
    Slot& s = slots_[index];
    if (s.prev != kNone) slots_[s.prev].next = s.next; else heads_[s.bucket] = s.next;
    if (s.next != kNone) slots_[s.next].prev = s.prev; else tails_[s.bucket] = s.prev;
    std::unique_ptr<T> value(s.value);
    s.value = nullptr;
    free_.push_back(index);
    --size_;
    return value;
  }

  // Moves every value out (in enumeration order) and leaves the index empty.
  void DrainInto(std::vector<std::unique_ptr<T>>& out) {
    out.reserve(out.size() + size_);
    ForEach([&](T& v) { out.emplace_back(&v); });
    for (Slot& s : slots_) s.value = nullptr;
    Clear();
  }

  void Clear() {
    for (Slot& s : slots_) delete s.value;
    slots_.clear();
    free_.clear();
    table_.clear();
    size_ = 0;
    ResetBuckets();
  }

  // Visits the values in enumeration order.
  template <class F>
  void ForEach(F&& f) const {
    for (uint32_t head : heads_)
      for (uint32_t i = head; i != kNone; i = slots_[i].next) f(*slots_[i].value);
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr std::size_t kNotFound = SIZE_MAX;

  struct Slot {
    T* value = nullptr;  // owned; null while the slot is free
    uint32_t hash = 0;
    uint32_t prev = kNone, next = kNone;
    uint8_t bucket = 0;
  };
  // A place of the lookup table: the hash beside the slot, so probing reads nothing else.
  struct Place_ {
    uint32_t hash = 0;
    uint32_t slot = 0;  // slot index + 1; 0 is an empty place
  };

  T* InsertLast(std::unique_ptr<T> value, KeyHashes h) {
    Slot& s = NewSlot(std::move(value), h);
    uint32_t self = Index(s);
    s.next = kNone;
    s.prev = tails_[s.bucket];
    if (s.prev != kNone) slots_[s.prev].next = self; else heads_[s.bucket] = self;
    tails_[s.bucket] = self;
    return s.value;
  }

  uint32_t Index(const Slot& s) const { return static_cast<uint32_t>(&s - slots_.data()); }
  std::size_t Mask() const { return table_.size() - 1; }

  void ResetBuckets() {
    for (unsigned b = 0; b < kIndexBuckets; ++b) heads_[b] = tails_[b] = kNone;
  }

  // Position in table_ of the entry with this name, or kNotFound.
  std::size_t Locate(std::string_view name, uint32_t hash) const {
    if (table_.empty()) return kNotFound;
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      const Place_& p = table_[i];
      if (p.slot == 0) return kNotFound;
      if (p.hash == hash && SameKey(NameOf{}(*slots_[p.slot - 1].value), name)) return i;
    }
  }

  void Place(uint32_t index) {
    uint32_t hash = slots_[index].hash;
    std::size_t i = hash & Mask();
    while (table_[i].slot != 0) i = (i + 1) & Mask();
    table_[i] = Place_{hash, index + 1};
  }

  // Linear probing with backward-shift deletion: no tombstones, probes stay short.
  void EraseFromTable(std::size_t hole) {
    std::size_t j = hole;
    for (;;) {
      j = (j + 1) & Mask();
      if (table_[j].slot == 0) break;
      std::size_t home = table_[j].hash & Mask();
      // Move j into the hole unless its home lies cyclically in (hole, j].
      bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
      if (!stays) {
        table_[hole] = table_[j];
        hole = j;
      }
    }
    table_[hole] = Place_{};
  }

  Slot& NewSlot(std::unique_ptr<T> value, KeyHashes h) {
    if ((size_ + 1) * 2 > table_.size()) Grow();
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = static_cast<uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot& s = slots_[index];
    s.value = value.release();
    s.hash = h.table;
    s.bucket = h.bucket;
    Place(index);
    ++size_;
    return s;
  }

  void Grow() {
    table_.assign(table_.empty() ? 8 : table_.size() * 2, Place_{});
    for (uint32_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].value) Place(i);
  }

  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  std::vector<Place_> table_;
  std::size_t size_ = 0;
  uint32_t heads_[kIndexBuckets];
  uint32_t tails_[kIndexBuckets];
};

}  // namespace qor::lcs
