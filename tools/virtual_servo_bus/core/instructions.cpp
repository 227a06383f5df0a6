#include "instructions.h"

#include <algorithm>
#include <span>

namespace vsb {

namespace {

using kaveno::protocol::kBroadcastId;
using Params = std::span<const std::uint8_t>;

// The servo `id` when it hears the line's speed.
template <typename ServoList>
auto *find_servo(ServoList &servos, std::uint8_t id, std::uint32_t baud) {
  auto found = std::find_if(servos.begin(), servos.end(), [id, baud](const Servo &servo) {
    return servo.id() == id && servo.hears(baud);
  });
  return found == servos.end() ? nullptr : &*found;
}

// Level 0 answers PING only, level 1 also READ, level 2 everything.
bool answers(std::uint8_t level, std::uint8_t code) {
  if (code == KV_INSTRUCTION_PING) return true;
  if (code == KV_INSTRUCTION_READ) return level >= 1;
  return level >= 2;
}

// Runs `operation` on the addressed servo, or on every servo for a broadcast; the error of
// the last one run.
template <typename Operation>
std::uint8_t on_addressed(std::vector<Servo> &servos, std::uint8_t id, std::uint32_t baud,
                          Operation operation) {
  std::uint8_t error = 0;
  for (Servo &servo : servos) {
    if ((id == kBroadcastId || servo.id() == id) && servo.hears(baud)) error = operation(servo);
  }
  return error;
}

std::uint8_t read(const Servo &servo, Params params, std::vector<std::uint8_t> &out) {
  if (params.size() != 2) return KV_STATUS_INSTRUCTION;
  out.resize(params[1]);
  if (out.empty() || !servo.table().read(params[0], out)) {
    out.clear();
    return KV_STATUS_RANGE;
  }
  return 0;
}

// Parameters: first register, bytes per servo L, then per servo its id and L bytes.
void sync_write(std::vector<Servo> &servos, Params params, std::uint32_t baud,
                Clock::time_point now) {
  if (params.size() < 2 || params[1] == 0) return;
  const std::uint8_t address = params[0];
  const std::size_t slice = params[1] + 1u;
  const Params slices = params.subspan(2);
  if (slices.size() % slice != 0) return;
  for (std::size_t at = 0; at < slices.size(); at += slice) {
    if (Servo *servo = find_servo(servos, slices[at], baud)) {
      servo->write(address, slices.subspan(at + 1, slice - 1), now);
    }
  }
}

// The servos `id` that hear `baud` and answer an instruction `code` at their status return
// levels, by their place on the bus: chosen as the packet arrives, before it changes anything.
std::vector<std::size_t> answering(const std::vector<Servo> &servos, std::uint8_t id,
                                   std::uint8_t code, std::uint32_t baud) {
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < servos.size(); ++i) {
    const Servo &servo = servos[i];
    if (servo.id() == id && servo.hears(baud) &&
        answers(servo.table().byte(reg::kStatusReturnLevel), code)) {
      places.push_back(i);
    }
  }
  return places;
}

// The answers of the servos at `places`: `answer(servo)` with each one's alarms and return
// delay, each after the first a bit's time at `baud` later than the one before.
template <typename MakeAnswer>
std::vector<Answer> answers_of(const std::vector<Servo> &servos,
                               const std::vector<std::size_t> &places, std::uint32_t baud,
                               MakeAnswer answer) {
  const auto bit = std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(1'000'000'000 / std::max<std::uint32_t>(baud, 1)));
  std::vector<Answer> given;
  for (const std::size_t place : places) {
    const Servo &servo = servos[place];
    Answer made = answer(servo);
    made.error = static_cast<std::uint8_t>(made.error | servo.alarm_bits());
    made.return_delay = servo.return_delay() + static_cast<int>(given.size()) * bit;
    given.push_back(std::move(made));
  }
  return given;
}

}  // namespace

std::vector<Answer> carry_out(std::vector<Servo> &servos, const kaveno::protocol::Packet &request,
                              std::uint32_t baud, Clock::time_point now) {
  const bool broadcast = request.id == kBroadcastId;
  const Servo *target = find_servo(servos, request.id, baud);
  if (!broadcast && target == nullptr) return {};
  const std::vector<std::size_t> answer_from =
      broadcast ? std::vector<std::size_t>{} : answering(servos, request.id, request.code, baud);
  const Params params = request.parameters();

  std::uint8_t error = 0;
  switch (request.code) {
    case KV_INSTRUCTION_PING:
    case KV_INSTRUCTION_READ:  // each servo answers from its own table, below
      break;
    case KV_INSTRUCTION_WRITE:
    case KV_INSTRUCTION_REG_WRITE:
      if (params.size() < 2) {
        error = KV_STATUS_INSTRUCTION;
        break;
      }
      error = on_addressed(servos, request.id, baud, [&](Servo &servo) {
        return request.code == KV_INSTRUCTION_WRITE
                   ? servo.write(params[0], params.subspan(1), now)
                   : servo.register_write(params[0], params.subspan(1));
      });
      break;
    case KV_INSTRUCTION_ACTION:
      error =
          on_addressed(servos, request.id, baud, [&](Servo &servo) { return servo.action(now); });
      break;
    case KV_INSTRUCTION_FACTORY_RESET:
      on_addressed(servos, request.id, baud, [&](Servo &servo) {
        servo.factory_reset(now);
        return std::uint8_t{0};
      });
      break;
    case KV_INSTRUCTION_SYNC_WRITE:
      if (broadcast) {
        sync_write(servos, params, baud, now);
      } else {
        error = KV_STATUS_INSTRUCTION;
      }
      break;
    default:
      error = KV_STATUS_INSTRUCTION;
  }
  return answers_of(servos, answer_from, baud, [&](const Servo &servo) {
    Answer made{request.id, error, {}};
    if (request.code == KV_INSTRUCTION_READ) made.error = read(servo, params, made.params);
    return made;
  });
}

std::vector<Answer> checksum_failure(const std::vector<Servo> &servos, std::uint8_t id,
                                     std::uint8_t instruction, std::uint32_t baud) {
  return answers_of(servos, answering(servos, id, instruction, baud), baud, [id](const Servo &) {
    return Answer{id, KV_STATUS_CHECKSUM, {}};
  });
}

}  // namespace vsb
