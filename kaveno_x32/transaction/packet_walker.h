// Received bytes, walked packet by packet. Noise before a header is skipped, and so is a
// header with an impossible length or a bad checksum (the walk goes on inside it). A header
// whose packet is still incomplete may be noise too: unless the caller awaits what it begins,
// the walk looks past it, and what it finds there is unsettled, since it may yet turn out to
// be data inside that packet. Each packet is reported once, when it is complete.
//
// The answer finder, the late-answer tracker and a scan's round of pings all walk their bytes
// with this; they differ only in what they await and what they do with a packet.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "packet.h"

namespace kaveno::transaction {

class PacketWalker {
 public:
  static constexpr std::size_t kChunk = 256;  // most bytes one walk looks at anew

  // Takes `bytes`, any number of them, walking them kChunk at a time; returns true when a
  // packet() returned true (the bytes after it are dropped too). `visitor` is as for walk().
  template <typename Visitor>
  bool feed(std::span<const std::uint8_t> bytes, Visitor &visitor);
  void clear();
  // Bytes of a packet not complete yet are kept (and may be noise).
  bool holding() const { return size_ > 0; }

  // Walks the bytes not settled yet. `visitor` has:
  //   bool awaits(const protocol::PartialPacket &partial): an incomplete packet, of which
  //     `partial` has come; true to wait here for the rest of it, false to look past it.
  //   bool packet(const protocol::Packet &packet, bool settled): a complete packet, settled
  //     when every byte before it is accounted for; true ends the walk and drops every byte.
  //   void corrupt(): a settled header with an impossible length or a bad checksum.
  //   void noise(std::size_t bytes): settled bytes that begin no packet, skipped before a
  //     header (or the end).
  // Returns what the last packet() returned.
  template <typename Visitor>
  bool walk(Visitor &visitor);

 private:
  static constexpr std::size_t kCapacity = protocol::kMaxPacket + kChunk;

  // Takes up to kChunk more bytes; returns how many it took.
  std::size_t add(std::span<const std::uint8_t> bytes);
  // Keeps the bytes from `from` on, the first that are not settled.
  void keep_from(std::size_t from);
  // The bytes that `scan` skipped before the header it stopped at (of `packet`, if complete).
  static std::size_t noise_before(const protocol::Scan &scan, const protocol::Packet &packet);

  // Bytes from the first header whose packet is not complete yet. An incomplete packet is
  // shorter than kMaxPacket, so a chunk always fits behind it.
  std::array<std::uint8_t, kCapacity> pending_;
  std::size_t size_ = 0;
  // Where the packets already reported begin, among the bytes kept.
  std::bitset<kCapacity> reported_;
  bool any_reported_ = false;
};

template <typename Visitor>
bool PacketWalker::feed(std::span<const std::uint8_t> bytes, Visitor &visitor) {
  while (!bytes.empty()) {
    bytes = bytes.subspan(add(bytes));
    if (walk(visitor)) return true;
  }
  return false;
}

template <typename Visitor>
bool PacketWalker::walk(Visitor &visitor) {
  const std::span<const std::uint8_t> bytes(pending_.data(), size_);
  std::optional<std::size_t> unsettled_from;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    protocol::Packet packet;
    const auto scan = protocol::scan(bytes.subspan(offset), packet);
    const bool settled = !unsettled_from;
    if (const std::size_t noise = noise_before(scan, packet); settled && noise > 0) {
      visitor.noise(noise);
    }
    if (scan.result == protocol::ScanResult::kIncomplete) {
      const std::size_t header = offset + scan.consumed;
      if (settled) unsettled_from = header;
      if (visitor.awaits(protocol::partial_packet(bytes.subspan(header)))) break;
      offset = header + 2;
      continue;
    }
    offset += scan.consumed;
    if (scan.result == protocol::ScanResult::kCorrupt) {
      if (settled) visitor.corrupt();
      continue;
    }
    const std::size_t start = offset - (packet.param_count + protocol::kOverhead);
    if (reported_[start]) continue;
    if (visitor.packet(packet, settled)) {
      keep_from(bytes.size());
      return true;
    }
    if (!settled) {
      reported_[start] = true;
      any_reported_ = true;
    }
  }
  keep_from(unsettled_from.value_or(bytes.size()));
  return false;
}

}  // namespace kaveno::transaction
