/*
 * Encodes an answer as a status packet and applies the injected faults to it.
 */
#include "faults.h"

#include <array>

#include "packet.h"

namespace vsb {

std::vector<std::uint8_t> answer_bytes(const Answer &answer, const Faults &faults) {
  if (faults.silent.contains(answer.id)) return {};
  std::array<std::uint8_t, kaveno::protocol::kMaxPacket> packet{};
  const std::size_t size = kaveno::protocol::encode(answer.id, answer.error, answer.params, packet);
  if (size == 0) return {};
  // The checksum is the packet's last byte; flipping all its bits ensures a mismatch, as 0x5A
  // becomes 0xA5.
  if (faults.corrupt_checksum.contains(answer.id)) packet[size - 1] ^= 0xFF;
  std::vector<std::uint8_t> bytes = faults.noise;
  bytes.insert(bytes.end(), packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(size));
  return bytes;
}

}  // namespace vsb
