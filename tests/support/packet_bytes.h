// Packets as byte vectors, for tables of received bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "packet.h"

using Bytes = std::vector<std::uint8_t>;

// The buffer starts at the largest packet size and shrinks to the length encode returns; a return
// of 0 leaves it empty.
inline Bytes encoded(std::uint8_t id, std::uint8_t code, const Bytes &params = {}) {
  Bytes out(kaveno::protocol::kMaxPacket);
  out.resize(kaveno::protocol::encode(id, code, params, out));
  return out;
}

// `first` is a copy, so neither operand changes.
inline Bytes operator+(Bytes first, const Bytes &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}
