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

void PacketWalker::keep_from(std::size_t from) {
  std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(from),
            pending_.begin() + static_cast<std::ptrdiff_t>(size_), pending_.begin());
  size_ -= from;
  if (!any_reported_) return;
  if (size_ == 0) {
    reported_.reset();
    any_reported_ = false;
  } else {
    reported_ >>= from;
  }
}

}  // namespace kaveno::transaction
