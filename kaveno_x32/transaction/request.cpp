/*
 * Builds instruction packets from checked arguments and decides which received packets belong to
 * them. The builders refuse bad arguments with an empty result and leave the assembling to make(),
 * which checks nothing itself. A round keeps only a small RoundRequest, from which to() rebuilds
 * the full request for an id. answers() and is_copy_of() judge complete packets; begins_answer()
 * and begins_copy_of() judge the part that has come, so that a walk can tell whether to wait for
 * the rest.
 */
#include "request.h"

#include <algorithm>
#include <bitset>

namespace kaveno::transaction {

namespace {

using protocol::kBroadcastId;
using protocol::kMaxParams;
using protocol::kMaxServoId;

constexpr std::size_t kRegisterCount = 256;

bool registers_fit(std::size_t reg, std::size_t count) {
  // Registers 250 to 255 fit as reg 250 with count 6 (sum 256); count 7 does not. Callers bound
  // `count` first, so the sum cannot wrap.
  return count >= 1 && reg < kRegisterCount && reg + count <= kRegisterCount;
}

// Looks only at the first byte of every stride, where the id stands; the data bytes between are
// not ids and may hold any value.
bool all_servo_ids(std::span<const std::uint8_t> ids, std::size_t stride) {
  for (std::size_t i = 0; i < ids.size(); i += stride) {
    if (ids[i] > kMaxServoId) return false;
  }
  return true;
}

Request make(std::uint8_t id, std::uint8_t instruction,
             std::initializer_list<std::span<const std::uint8_t>> parts,
             std::size_t answer_count = 0) {
  Request request;
  request.id = id;
  request.instruction = instruction;
  request.answer_count = answer_count;
  for (auto part : parts) {
    // No bound is checked here: the caller must have held the parts' total to kMaxParams, the size
    // of `params`.
    std::copy(part.begin(), part.end(), request.params.begin() + request.param_count);
    request.param_count += part.size();
  }
  return request;
}

// The span refers to the caller's byte, which must live until make() has copied it.
std::span<const std::uint8_t> one(const std::uint8_t &byte) { return {&byte, 1}; }

}  // namespace

std::optional<Request> ping_request(std::uint8_t id) {
  if (id > kMaxServoId) return std::nullopt;
  return make(id, KV_INSTRUCTION_PING, {});
}

std::optional<Request> read_request(std::uint8_t id, std::uint16_t reg, std::size_t count) {
  if (id > kMaxServoId || count > kMaxParams || !registers_fit(reg, count)) return std::nullopt;
  const std::array<std::uint8_t, 2> params{static_cast<std::uint8_t>(reg),
                                           static_cast<std::uint8_t>(count)};
  return make(id, KV_INSTRUCTION_READ, {params}, count);
}

std::optional<Request> write_request(std::uint8_t id, std::uint16_t reg,
                                     std::span<const std::uint8_t> data) {
  // The extra 1 is the register byte that goes before the data.
  if (id > kBroadcastId || data.size() + 1 > kMaxParams || !registers_fit(reg, data.size())) {
    return std::nullopt;
  }
  const auto first = static_cast<std::uint8_t>(reg);
  return make(id, KV_INSTRUCTION_WRITE, {one(first), data});
}

std::optional<Request> reset_request(std::uint8_t id) {
  if (id > kBroadcastId) return std::nullopt;
  return make(id, KV_INSTRUCTION_FACTORY_RESET, {});
}

std::optional<Request> raw_request(std::uint8_t id, std::uint8_t instruction,
                                   std::span<const std::uint8_t> params) {
  if (id > kBroadcastId || params.size() > kMaxParams) return std::nullopt;
  return make(id, instruction, {params});
}

std::optional<Request> sync_write_request(std::span<const std::uint8_t> block) {
  if (block.size() < 2 || block.size() > kMaxParams) return std::nullopt;
  const std::size_t bytes_per_servo = block[1];
  const std::size_t stride = 1 + bytes_per_servo;
  const auto servos = block.subspan(2);
  // With 2 bytes per servo the stride is 3, so 6 bytes are two servos and 7 are refused.
  // registers_fit() also refuses 0 bytes per servo.
  if (servos.empty() || servos.size() % stride != 0 || !registers_fit(block[0], bytes_per_servo) ||
      !all_servo_ids(servos, stride)) {
    return std::nullopt;
  }
  return make(kBroadcastId, KV_INSTRUCTION_SYNC_WRITE, {block});
}

bool are_scan_ids(std::span<const std::uint8_t> ids) {
  // More than there are servo ids holds one twice: refused without a look at the bytes.
  if (ids.empty() || ids.size() > kMaxServoId + 1) return false;
  std::bitset<kMaxServoId + 1> seen;
  for (const std::uint8_t id : ids) {
    // The range test must come first: `seen` has no bit for a larger id.
    if (id > kMaxServoId || seen[id]) return false;
    seen.set(id);
  }
  return true;
}

Request RoundRequest::to(std::uint8_t id) const {
  // Dereferenced without a test, so `id` must be a servo id and a READ's registers must have
  // passed read_round().
  return instruction == KV_INSTRUCTION_PING ? *ping_request(id)
                                            : *read_request(id, first_register, count);
}

std::optional<RoundRequest> read_round(std::uint16_t reg, std::size_t count) {
  // Id 0 is merely a valid one to try: the register checks do not depend on it.
  if (!read_request(0, reg, count)) return std::nullopt;
  return RoundRequest{KV_INSTRUCTION_READ, static_cast<std::uint8_t>(reg),
                      static_cast<std::uint8_t>(count)};
}

std::optional<SyncRead> parse_sync_read(std::span<const std::uint8_t> request) {
  if (request.size() < 3) return std::nullopt;
  // `ids` refers into `request`, whose bytes must outlive the result.
  SyncRead read{request[0], request[1], request.subspan(2)};
  // Sized as the block with the data added: 5 servos of 6 bytes take 2 + 5 * 7 = 37.
  const std::size_t block_size = 2 + read.ids.size() * (1 + read.bytes_per_servo);
  if (block_size > kMaxParams || !registers_fit(read.first_register, read.bytes_per_servo) ||
      !all_servo_ids(read.ids, 1)) {
    return std::nullopt;
  }
  return read;
}

bool answers(const Expected &expected, const protocol::Packet &packet) {
  if (expected.id && packet.id != *expected.id) return false;
  // With 6 parameters expected, a status with 6 answers whatever its error byte, one with none
  // only if it has a refusal bit, and one with 4 never.
  if (!expected.count || packet.param_count == *expected.count) return true;
  return packet.param_count == 0 && (packet.code & kRefusalBits) != 0;
}

bool is_copy_of(const protocol::Packet &packet, const Request &request) {
  return packet.id == request.id && packet.code == request.instruction &&
         std::ranges::equal(packet.parameters(), request.parameters());
}

bool begins_copy_of(const protocol::PartialPacket &partial, const Request &request) {
  // A field that has not come takes the request's own value and so cannot disagree. The counts are
  // compared before the parameters, since first() must not ask for more than the request has.
  return partial.id.value_or(request.id) == request.id &&
         partial.param_count.value_or(request.param_count) == request.param_count &&
         partial.code.value_or(request.instruction) == request.instruction &&
         std::ranges::equal(partial.params, request.parameters().first(partial.params.size()));
}

bool begins_answer(const protocol::PartialPacket &partial, const Expected &expected) {
  // Here a missing field is no match: an empty optional never equals a set one.
  return expected.count && partial.param_count == expected.count &&
         (!expected.id || partial.id == expected.id);
}

std::size_t packet_bytes(const Request &request) {
  return request.param_count + protocol::kOverhead;
}

std::size_t answer_bytes(const Expected &expected) {
  return expected.count ? *expected.count + protocol::kOverhead : protocol::kMaxPacket;
}

std::size_t exchange_bytes(const RoundRequest &request) {
  return packet_bytes(request.to(0)) + answer_bytes(expected_answer(request, 0));
}

}  // namespace kaveno::transaction
