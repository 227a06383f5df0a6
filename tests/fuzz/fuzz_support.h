// What the fuzzers share: their input read front to back (so that seed files are easy to
// write by hand), the check that ends a run, and packets as byte vectors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "packet.h"

using Bytes = std::vector<std::uint8_t>;

// A finding: libFuzzer reports the abort with the input.
inline void require(bool holds) {
  if (!holds) std::abort();
}

inline Bytes encoded(std::uint8_t id, std::uint8_t code, std::span<const std::uint8_t> params) {
  Bytes out(kaveno::protocol::kMaxPacket);
  out.resize(kaveno::protocol::encode(id, code, params, out));
  return out;
}

// Past the end every read gives zeros.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t *data, std::size_t size) : rest_(data, size) {}

  bool empty() const { return rest_.empty(); }

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const std::uint8_t value = rest_.front();
    rest_ = rest_.subspan(1);
    return value;
  }

  // Little endian.
  std::uint16_t word() {
    const std::uint8_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
  }

  // The next `count` bytes, or what is left of them.
  std::vector<std::uint8_t> bytes(std::size_t count) {
    const std::size_t taken = std::min(count, rest_.size());
    std::vector<std::uint8_t> out(rest_.begin(),
                                  rest_.begin() + static_cast<std::ptrdiff_t>(taken));
    rest_ = rest_.subspan(taken);
    return out;
  }

 private:
  std::span<const std::uint8_t> rest_;
};
