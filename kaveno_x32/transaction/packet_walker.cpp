/*
 * Holds received bytes for the walk in the header: add() appends a chunk behind what is still
 * unsettled, and keep_from() moves the unsettled rest to the front afterwards.
 */
#include "packet_walker.h"

#include <algorithm>

namespace kaveno::transaction {

std::size_t PacketWalker::add(std::span<const std::uint8_t> bytes) {
  const std::size_t taken = std::min(bytes.size(), kChunk);
  std::copy_n(bytes.begin(), taken, pending_.begin() + static_cast<std::ptrdiff_t>(size_));
  size_ += taken;
  return taken;
}

void PacketWalker::clear() { keep_from(size_); }

std::size_t PacketWalker::noise_before(const protocol::Scan &scan, const protocol::Packet &packet) {
  switch (scan.result) {
    case protocol::ScanResult::kIncomplete:
      return scan.consumed;
    case protocol::ScanResult::kCorrupt:
      return scan.consumed - 2;  // the header's FF FF
    case protocol::ScanResult::kPacket:
      break;
  }
  // A complete packet was consumed along with the noise, so its own length comes off.
  return scan.consumed - (packet.param_count + protocol::kOverhead);
}

void PacketWalker::keep_from(std::size_t from) {
  std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(from),
            pending_.begin() + static_cast<std::ptrdiff_t>(size_), pending_.begin());
  size_ -= from;
  if (!any_reported_) return;
  if (size_ == 0) {
    reported_.reset();
    any_reported_ = false;
  } else {
    // Bit n marks a packet beginning at byte n: after keep_from(10), a mark at 25 must stand at
    // 15.
    reported_ >>= from;
  }
}

}  // namespace kaveno::transaction
