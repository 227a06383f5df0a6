#include "line_receiver.h"

#include <algorithm>

namespace vsb {

namespace {

constexpr int kBitsPerByte = 10;

// The line at `t`: high unless some byte's bit then is low.
bool high(std::span<const LineByte> bytes, Clock::duration bit, Clock::time_point t) {
  for (const LineByte &byte : bytes) {
    if (t < byte.start) break;
    const auto index = (t - byte.start) / bit;
    if (index >= kBitsPerByte) continue;
    const bool one = index == kBitsPerByte - 1 || (index > 0 && ((byte.value >> (index - 1)) & 1));
    if (!one) return false;
  }
  return true;
}

}  // namespace

std::vector<ReceivedByte> receive_line(std::span<const LineByte> bytes, Clock::duration bit) {
  std::vector<ReceivedByte> received;
  if (bytes.empty() || bit <= Clock::duration::zero()) return received;
  Clock::time_point end = bytes.front().start;
  for (const LineByte &byte : bytes) end = std::max(end, byte.start + kBitsPerByte * bit);
  // A UART samples the line at 16 times its rate.
  const Clock::duration step = std::max(bit / 16, Clock::duration(1));
  const auto sample = [&](Clock::time_point start, int index) {
    return high(bytes, bit, start + index * bit + bit / 2);
  };
  Clock::time_point t = bytes.front().start;
  while (t < end) {
    // A falling edge that is still low half a bit later begins a byte.
    if (high(bytes, bit, t) || sample(t, 0)) {
      t += step;
      continue;
    }
    std::uint8_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if (sample(t, i + 1)) value = static_cast<std::uint8_t>(value | 1u << i);
    }
    const bool framed = sample(t, kBitsPerByte - 1);
    received.push_back({t + kBitsPerByte * bit, framed ? value : std::uint8_t{0}});
    t += (kBitsPerByte - 1) * bit + bit / 2;
    // After a framing error the next start bit follows a high line.
    while (!framed && t < end && !high(bytes, bit, t)) t += step;
  }
  return received;
}

}  // namespace vsb
