// Instruction packets of the entry points, built only from valid arguments, and what answers
// them: the types the answer finder and the late-answer tracker share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "packet.h"

namespace kaveno::transaction {

struct Request {
  std::uint8_t id = 0;
  std::uint8_t instruction = 0;
  std::array<std::uint8_t, protocol::kMaxParams> params{};
  std::size_t param_count = 0;
  std::size_t answer_count = 0;  // parameters of the status packet that answers it

  std::span<const std::uint8_t> parameters() const { return {params.data(), param_count}; }
  bool expects_answer() const { return id != protocol::kBroadcastId; }
};

// Each gives nothing when an argument is out of range: ids 0..253 for reads and pings,
// 0..254 for writes and resets, registers reg..reg+count-1 within 0..255, and the packet
// within one packet's parameters.
std::optional<Request> ping_request(std::uint8_t id);
std::optional<Request> read_request(std::uint8_t id, std::uint16_t reg, std::size_t count);
std::optional<Request> write_request(std::uint8_t id, std::uint16_t reg,
                                     std::span<const std::uint8_t> data);
std::optional<Request> reset_request(std::uint8_t id);
// Any instruction to ids 0..254, sent as given.
std::optional<Request> raw_request(std::uint8_t id, std::uint8_t instruction,
                                   std::span<const std::uint8_t> params);
// `block`: first register, bytes per servo, then per servo its id (0..253) and its bytes.
std::optional<Request> sync_write_request(std::span<const std::uint8_t> block);

// The ids a scan pings: at least one, each 0..253, none twice.
bool are_scan_ids(std::span<const std::uint8_t> ids);

// What a round sends each of its servos, the same but for the id: a PING, or a READ of the
// same registers. Small, so that one is kept for each servo.
struct RoundRequest {
  std::uint8_t instruction = KV_INSTRUCTION_PING;
  std::uint8_t first_register = 0;
  std::uint8_t count = 0;  // the registers a READ reads, the parameters of its answer

  Request to(std::uint8_t id) const;
};
inline constexpr RoundRequest kPingRound{};
// A READ of `count` registers from `reg` on (within 0..255, at most one packet's parameters).
std::optional<RoundRequest> read_round(std::uint16_t reg, std::size_t count);

// A sync-read request: first register, bytes per servo, then the ids (0..253). The same
// block with the data added must fit one packet, as for a sync write.
struct SyncRead {
  std::uint8_t first_register = 0;
  std::size_t bytes_per_servo = 0;
  std::span<const std::uint8_t> ids;

  std::size_t data_size() const { return ids.size() * bytes_per_servo; }
};
std::optional<SyncRead> parse_sync_read(std::span<const std::uint8_t> request);

// Error bits of a servo that did not carry out a request (it sends no data with them).
inline constexpr std::uint8_t kRefusalBits =
    KV_STATUS_RANGE | KV_STATUS_CHECKSUM | KV_STATUS_INSTRUCTION;

// What answers a request: a status packet from `id` with `count` parameters, or one that
// carries only error bits saying the servo refused it. Empty fields accept anything.
struct Expected {
  std::optional<std::uint8_t> id;
  std::optional<std::size_t> count;
};

inline Expected expected_answer(const Request &request) {
  return {request.id, request.answer_count};
}
inline Expected expected_answer(const RoundRequest &request, std::uint8_t id) {
  return {id, request.count};
}

bool answers(const Expected &expected, const protocol::Packet &packet);
// `packet` is byte for byte the packet of `request`.
bool is_copy_of(const protocol::Packet &packet, const Request &request);

// A packet not complete yet, of which `partial` has come, may be the packet of `request` (all
// that has come is as in it), or is a status that answers `expected` with data (the id and
// the parameter count have come, and are the expected ones).
bool begins_copy_of(const protocol::PartialPacket &partial, const Request &request);
bool begins_answer(const protocol::PartialPacket &partial, const Expected &expected);

// Bytes on the wire of the request's packet, and of the answer `expected` describes (the
// largest packet when any count will do).
std::size_t packet_bytes(const Request &request);
std::size_t answer_bytes(const Expected &expected);
// Bytes on the wire of one request of the round and of its answer.
std::size_t exchange_bytes(const RoundRequest &request);

}  // namespace kaveno::transaction
