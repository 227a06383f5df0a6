// Protocol 1.0 packet codec: FF FF id length code params checksum. The instruction codes and
// the status bits are the public header's (KV_INSTRUCTION_*, KV_STATUS_*).
// No I/O here; the transports move the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "kaveno_x32.h"

namespace kaveno::protocol {

inline constexpr std::uint8_t kHeaderByte = 0xFF;
inline constexpr std::uint8_t kMaxServoId = KV_MAX_ID;
inline constexpr std::uint8_t kBroadcastId = KV_BROADCAST_ID;
// The length byte counts the parameters plus the code and the checksum.
inline constexpr std::size_t kMaxParams = 255 - 2;
inline constexpr std::size_t kOverhead = 6;  // FF FF id length code checksum
inline constexpr std::size_t kMaxPacket = kMaxParams + kOverhead;

// One decoded packet. `code` is the instruction of a request or the error byte of a status.
struct Packet {
  std::uint8_t id = 0;
  std::uint8_t code = 0;
  std::size_t param_count = 0;
  std::array<std::uint8_t, kMaxParams> params{};

  std::span<const std::uint8_t> parameters() const { return {params.data(), param_count}; }
};

// Bitwise NOT of the low byte of id + length + code + params.
std::uint8_t checksum(std::uint8_t id, std::uint8_t length, std::uint8_t code,
                      std::span<const std::uint8_t> params);

// Writes the packet into `out`; returns its size, or 0 when the parameters do not fit one
// packet or `out` is too small.
std::size_t encode(std::uint8_t id, std::uint8_t code, std::span<const std::uint8_t> params,
                   std::span<std::uint8_t> out);

enum class ScanResult {
  kIncomplete,  // no complete packet yet; `consumed` bytes before a possible header are noise
  kPacket,      // `packet` holds the first packet; `consumed` covers it and the noise before it
  kCorrupt,     // a header with an impossible length or a bad checksum; `consumed` covers the
                // noise and that header only, so the next scan resynchronises inside it
};

struct Scan {
  ScanResult result;
  std::size_t consumed;
};

// Finds the first packet in `bytes`, skipping anything before an FF FF header. Never reads
// outside `bytes`.
Scan scan(std::span<const std::uint8_t> bytes, Packet &packet);

// What has come of a packet that is not complete yet: each field of its header once its byte
// is there, and the parameters that are (never the checksum, which comes last).
struct PartialPacket {
  std::optional<std::uint8_t> id;
  std::optional<std::size_t> param_count;  // from the length byte
  std::optional<std::uint8_t> code;
  std::span<const std::uint8_t> params;
};

// `bytes` begin at a header (FF, FF FF, or FF FF and more) whose packet they do not hold
// whole, as scan() leaves them with kIncomplete. A length byte below 2 is no packet's: nothing
// after the id is read then.
PartialPacket partial_packet(std::span<const std::uint8_t> bytes);

}  // namespace kaveno::protocol
