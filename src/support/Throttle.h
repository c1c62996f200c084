// Rules for saying a thing once in a while, without real time: the caller passes the time in
// milliseconds. Both keep at most kMaxKeys keys (the oldest go first), so a stream of forged
// addresses cannot grow them without bound.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace qor::support {

namespace detail {

// Keys in the order they were last used, each with a value of type V.
template <typename V>
class RecentKeys {
 public:
  static constexpr std::size_t kMaxKeys = 4096;
  // The key's value, made with V{} when new (and the oldest key dropped when full).
  V& Touch(const std::string& key, bool& isNew) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      isNew = false;
      return it->second->second;
    }
    if (index_.size() >= kMaxKeys) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, V{});
    index_[key] = order_.begin();
    isNew = true;
    return order_.front().second;
  }
  // The key's value without making or reordering it; null when it is not kept.
  V* Find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }

 private:
  std::list<std::pair<std::string, V>> order_;
  std::unordered_map<std::string, typename std::list<std::pair<std::string, V>>::iterator> index_;
};

}  // namespace detail

// True the first time for a key, then again only once `intervalMs` has passed since the last true.
class OncePerInterval {
 public:
  explicit OncePerInterval(int64_t intervalMs) : interval_(intervalMs) {}
  bool Allow(const std::string& key, int64_t nowMs) {
    bool isNew = false;
    int64_t& last = keys_.Touch(key, isNew);
    if (!isNew && nowMs - last < interval_) return false;
    last = nowMs;
    return true;
  }

 private:
  int64_t interval_;
  detail::RecentKeys<int64_t> keys_;
};

// OncePerInterval that also counts: Note says how many times the key came since its last report
// (this time included) when it is time to report again, else 0. A flood is said once an interval,
// with its size.
class CountedOncePerInterval {
 public:
  explicit CountedOncePerInterval(int64_t intervalMs) : interval_(intervalMs) {}
  uint64_t Note(const std::string& key, int64_t nowMs) {
    bool isNew = false;
    Entry& e = keys_.Touch(key, isNew);
    ++e.count;
    if (!isNew && nowMs - e.last < interval_) return 0;
    e.last = nowMs;
    const uint64_t count = e.count;
    e.count = 0;
    return count;
  }

 private:
  struct Entry {
    int64_t last = 0;
    uint64_t count = 0;
  };
  int64_t interval_;
  detail::RecentKeys<Entry> keys_;
};

// At most `limit` per key in each second (a window that starts with the first use in it): Take
// says whether this one may go, and which drop is the window's first, for a caller that says so once
// a second.
class PerSecondLimit {
 public:
  enum class Outcome { Allowed, FirstDropped, Dropped };
  explicit PerSecondLimit(int limit) : limit_(limit) {}
  void SetLimit(int limit) { limit_ = limit; }
  Outcome Take(const std::string& key, int64_t nowMs) {
    bool isNew = false;
    Window& w = keys_.Touch(key, isNew);
    if (isNew || nowMs - w.start >= 1000 || nowMs < w.start) w = Window{nowMs, 0, false};
    if (w.used < limit_) {
      ++w.used;
      return Outcome::Allowed;
    }
    if (w.dropping) return Outcome::Dropped;
    w.dropping = true;
    return Outcome::FirstDropped;
  }

 private:
  struct Window {
    int64_t start = 0;
    int used = 0;
    bool dropping = false;
  };
  int limit_;
  detail::RecentKeys<Window> keys_;
};

}  // namespace qor::support
