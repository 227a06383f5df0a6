/*
 * Encodes packets into a caller's buffer and finds them in received bytes, with checksum() shared
 * by both directions. scan() keeps no state between calls: it reports how many bytes are used up,
 * and the caller passes the remainder again with whatever has arrived since. partial_packet()
 * reads the fields out of a remainder that is still incomplete.
 */
#include "packet.h"

#include <algorithm>

namespace kaveno::protocol {

// For id 1, length 2, code 1 and no parameters the sum is 4, and the result 0xFB.
std::uint8_t checksum(std::uint8_t id, std::uint8_t length, std::uint8_t code,
                      std::span<const std::uint8_t> params) {
  unsigned sum = id + length + code;
  for (std::uint8_t byte : params) sum += byte;
  return static_cast<std::uint8_t>(~sum);
}

std::size_t encode(std::uint8_t id, std::uint8_t code, std::span<const std::uint8_t> params,
                   std::span<std::uint8_t> out) {
  const std::size_t size = params.size() + kOverhead;
  if (params.size() > kMaxParams || out.size() < size) return 0;
  const auto length = static_cast<std::uint8_t>(params.size() + 2);
  out[0] = kHeaderByte;
  out[1] = kHeaderByte;
  out[2] = id;
  out[3] = length;
  out[4] = code;
  std::copy(params.begin(), params.end(), out.begin() + 5);
  out[size - 1] = checksum(id, length, code, params);
  return size;
}

namespace {

// Index of the first byte of an FF FF header followed by a non-FF byte (an id is never
// FF), or of the trailing FF or FF FF that may begin one; bytes.size() when there is none.
std::size_t find_header(std::span<const std::uint8_t> bytes) {
  // With FF FF FF 01 index 0 is passed over, since a third FF follows, and index 1 is returned:
  // the extra FF counts as noise.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != kHeaderByte) continue;
    if (i + 1 == bytes.size()) return i;
    if (bytes[i + 1] != kHeaderByte) continue;
    if (i + 2 == bytes.size() || bytes[i + 2] != kHeaderByte) return i;
  }
  return bytes.size();
}

}  // namespace

Scan scan(std::span<const std::uint8_t> bytes, Packet &packet) {
  const std::size_t start = find_header(bytes);
  const auto rest = bytes.subspan(start);
  if (rest.size() < 4) return {ScanResult::kIncomplete, start};

  const std::uint8_t id = rest[2];
  const std::uint8_t length = rest[3];
  // Must come before the parameters are cut out, where length - 2 would wrap.
  if (length < 2) return {ScanResult::kCorrupt, start + 2};
  // The length byte leaves out the two header bytes, the id and itself, hence 4 more.
  const std::size_t size = length + 4u;
  if (rest.size() < size) return {ScanResult::kIncomplete, start};

  const std::uint8_t code = rest[4];
  const auto params = rest.subspan(5, length - 2u);
  if (rest[size - 1] != checksum(id, length, code, params)) {
    return {ScanResult::kCorrupt, start + 2};
  }
  // Written only once the checksum matches; with any other result `packet` keeps its old contents.
  packet.id = id;
  packet.code = code;
  packet.param_count = params.size();
  std::copy(params.begin(), params.end(), packet.params.begin());
  return {ScanResult::kPacket, start + size};
}

PartialPacket partial_packet(std::span<const std::uint8_t> bytes) {
  PartialPacket partial;
  if (bytes.size() > 2) partial.id = bytes[2];
  if (bytes.size() < 4 || bytes[3] < 2) return partial;
  partial.param_count = bytes[3] - 2u;
  if (bytes.size() > 4) partial.code = bytes[4];
  if (bytes.size() > 5) {
    // The minimum keeps the checksum out. `params` is a view into `bytes` and lasts no longer than
    // that buffer.
    partial.params = bytes.subspan(5, std::min(bytes.size() - 5, *partial.param_count));
  }
  return partial;
}

}  // namespace kaveno::protocol
