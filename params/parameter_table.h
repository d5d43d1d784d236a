// The table the parameter definitions live in. Its walk order shows in the
// usage listing, so it is fixed: 512 buckets chosen by ParameterTableHash,
// a new key goes to the front of its bucket's chain, overwriting a key
// keeps its place, and a walk visits buckets 0..511, each chain front to
// back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

inline constexpr std::uint32_t kParameterTableBuckets = 512;

// h = h * 65599 + b over the key's bytes, each byte taken as a signed 8-bit
// value, in 32-bit unsigned arithmetic.
inline std::uint32_t ParameterTableHash(std::string_view key) {
  std::uint32_t h = 0;
  for (const char c : key) {
    const auto b = static_cast<std::int32_t>(static_cast<signed char>(c));
    h = h * 65599u + static_cast<std::uint32_t>(b);
  }
  return h;
}

inline std::uint32_t ParameterTableBucket(std::string_view key) {
  return ParameterTableHash(key) % kParameterTableBuckets;
}

template <typename Value>
class ParameterTable {
 public:
  // The entry under `key`, or nullptr.
  Value* Find(std::string_view key) {
    for (auto& [k, v] : buckets_[ParameterTableBucket(key)]) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  const Value* Find(std::string_view key) const { return const_cast<ParameterTable*>(this)->Find(key); }

  // The entry under `key`, made with a default value at the front of its
  // chain when there is none.
  Value& Enter(const std::string& key) {
    if (Value* existing = Find(key)) return *existing;
    // Each chain is stored back to front, so the front is the vector's end.
    auto& chain = buckets_[ParameterTableBucket(key)];
    chain.emplace_back(key, Value{});
    ++size_;
    return chain.back().second;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Calls visit(key, value) for every entry in walk order.
  template <typename Visit>
  void Walk(Visit&& visit) const {
    for (const auto& chain : buckets_) {
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) visit(it->first, it->second);
    }
  }

 private:
  std::array<std::vector<std::pair<std::string, Value>>, kParameterTableBuckets> buckets_;
  std::size_t size_ = 0;
};

}  // namespace morvane
