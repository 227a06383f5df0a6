// The C entry points: argument checks, the handle's lock, then the transaction layer.
#include <array>
#include <mutex>
#include <span>
#include <vector>

#include "bus.h"
#include "kaveno_x32.h"
#include "registers.h"
#include "request.h"
#include "transport.h"

using kaveno::transaction::Bus;
using kaveno::transaction::Outcome;
using kaveno::transaction::Request;
using kaveno::transport::OpenFailure;

// The object behind a KV_HANDLE: open_device() allocates it and KV_ClosePort deletes it. The entry
// points reach the bus through with_bus(), which takes the mutex first.
struct kv_device {
  explicit kv_device(std::unique_ptr<kaveno::transport::Transport> port) : bus(std::move(port)) {}

  std::mutex mutex;  // one transaction at a time
  Bus bus;
};

namespace {

constexpr Outcome kBadArgument{.ok = false, .word = KV_ERR_ARGUMENT};

using Answer = std::array<std::uint8_t, kaveno::protocol::kMaxParams>;

// Splits an outcome into the C convention: 1 or 0 as the return value, the word through err if the
// caller gave one. The word is written on success too and need not be zero then, so callers must
// judge by the return value.
int32_t report(Outcome outcome, uint16_t *err) {
  if (err != nullptr) *err = outcome.word;
  return outcome.ok ? 1 : 0;
}

// Runs `body` on the handle's bus under its lock.
template <typename Body>
int32_t with_bus(KV_HANDLE dev, uint16_t *err, Body body) {
  if (dev == nullptr) return report(kBadArgument, err);
  // Held until body has returned and err is written. std::mutex is not recursive, so a body must
  // not call an entry point on the same handle: it would lock the mutex twice.
  const std::lock_guard lock(dev->mutex);
  return report(body(dev->bus), err);
}

// One transaction; `use_answer` gets the answer's parameters when it came. A request that
// could not be built had a bad argument: nothing is sent.
template <typename UseAnswer>
int32_t transact(KV_HANDLE dev, const std::optional<Request> &request, uint16_t *err,
                 UseAnswer use_answer) {
  if (!request) return report(kBadArgument, err);
  return with_bus(dev, err, [&](Bus &bus) {
    Answer answer;
    const Outcome outcome = bus.transact(*request, answer);
    // The buffer holds kMaxParams bytes, of which only the first answer_count belong to this
    // answer: a word read passes on 2. On failure use_answer does not run, so the caller's output
    // keeps its value.
    if (outcome.ok) use_answer(std::span<const std::uint8_t>(answer.data(), request->answer_count));
    return outcome;
  });
}

int32_t transact(KV_HANDLE dev, const std::optional<Request> &request, uint16_t *err) {
  return transact(dev, request, err, [](std::span<const std::uint8_t>) {});
}

// A round of `request` to `ids` under the handle's lock: the results, the answers' parameters
// and the report on success; untouched on failure.
int32_t round(KV_HANDLE dev, const kaveno::transaction::RoundRequest &request,
              std::span<const uint8_t> ids, uint32_t budget_ms, std::span<uint16_t> results,
              std::span<uint8_t> params, KV_SCAN_REPORT &done_out, uint16_t *err) {
  if (!kaveno::transaction::are_scan_ids(ids)) return report(kBadArgument, err);
  return with_bus(dev, err, [&](Bus &bus) {
    std::vector<uint16_t> found;
    std::vector<uint8_t> answered;
    kaveno::transaction::RoundReport done;
    Outcome outcome;
    try {
      found.resize(ids.size());
      answered.resize(params.size());
      outcome =
          bus.round(request, ids, std::chrono::milliseconds(budget_ms), found, answered, done);
    } catch (...) {  // out of memory: nothing may leave through the C interface
      return Outcome{.ok = false, .word = KV_ERR_TRANSMIT};
    }
    if (outcome.ok) {
      // Only the covered ids at the front are copied. With 10 ids, covered 6 and count 2, the
      // caller gets 6 results and 12 parameter bytes, and the entries behind them keep what they
      // held.
      std::copy_n(found.begin(), done.covered, results.begin());
      std::copy_n(answered.begin(), done.covered * request.count, params.begin());
      done_out = KV_SCAN_REPORT{.covered = static_cast<uint32_t>(done.covered),
                                .garbled = static_cast<uint32_t>(done.garbled),
                                .repeated = static_cast<uint32_t>(done.repeated),
                                .answered_again = static_cast<uint32_t>(done.answered_again),
                                .doubtful = static_cast<uint32_t>(done.doubtful),
                                .late_answers = static_cast<uint32_t>(done.late_answers)};
    }
    return outcome;
  });
}

// No serial port runs at 0 baud; the transports are never asked to.
bool is_baud_rate(uint32_t baud) { return baud != 0; }

// The low byte comes first: 0xFF, 0x07 gives 0x07FF, or 2047. It needs at least two bytes and
// ignores further ones, which lets KV_Ping2 pass its three.
uint16_t little_endian_word(std::span<const std::uint8_t> bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Returns null on each failure path, with the reason in why: set here for bad arguments and
// exceptions, and left to open_port() when the port itself cannot be opened.
KV_HANDLE open_device(const char *name, uint32_t baud, OpenFailure &why) {
  if (name == nullptr || !is_baud_rate(baud)) {
    why.failure = KV_OPEN_BAD_ARGUMENT;
    return nullptr;
  }
  try {
    auto port = kaveno::transport::open_port(name, baud, why);
    return port ? new kv_device(std::move(port)) : nullptr;
  } catch (...) {  // out of memory: nothing may leave through the C interface
    why.failure = KV_OPEN_SYSTEM_ERROR;
    return nullptr;
  }
}

void report(const OpenFailure &why, KV_OPEN_ERROR &error) {
  // Cleared first so that nothing from an earlier use of the struct remains, and because copy()
  // below adds no terminator. A path longer than the field is cut to leave room for the final NUL.
  error = KV_OPEN_ERROR{};
  error.failure = why.failure;
  error.system_error = why.system_error;
  error.line_baud = why.line_baud;
  error.highest_baud = why.highest_baud;
  why.path.copy(error.path, sizeof error.path - 1);  // the rest stays NUL
}

}  // namespace

extern "C" {

KV_API KV_HANDLE KV_CALL KV_OpenPort(const char *name, uint32_t baud) {
  return KV_OpenPortWithError(name, baud, nullptr);
}

KV_API KV_HANDLE KV_CALL KV_OpenPortWithError(const char *name, uint32_t baud,
                                              KV_OPEN_ERROR *error) {
  OpenFailure why;
  KV_HANDLE dev = open_device(name, baud, why);
  if (error != nullptr) report(why, *error);
  return dev;
}

// Deleting null does nothing. The lock is not taken here, so no other thread may still be inside a
// call on this handle, and none may use it afterwards.
KV_API void KV_CALL KV_ClosePort(KV_HANDLE dev) { delete dev; }

KV_API int32_t KV_CALL KV_SetBaudrate(KV_HANDLE dev, uint32_t baud) {
  return with_bus(dev, nullptr, [baud](Bus &bus) {
    // The && keeps a baud of 0 from reaching set_baud(). The lock keeps the rate from changing in
    // the middle of another thread's transaction.
    return Outcome{.ok = is_baud_rate(baud) && bus.set_baud(baud)};
  });
}

KV_API void KV_CALL KV_SetTimeOutOffset(KV_HANDLE dev, uint32_t extra_ms) {
  // With no return value and no err, a null handle is silently ignored.
  with_bus(dev, nullptr, [extra_ms](Bus &bus) {
    bus.set_extra_time(std::chrono::milliseconds(extra_ms));
    return Outcome{.ok = true};
  });
}

KV_API int32_t KV_CALL KV_Active(KV_HANDLE dev) {
  return with_bus(dev, nullptr, [](Bus &bus) { return Outcome{.ok = bus.active()}; });
}

KV_API int32_t KV_CALL KV_TxPacket(KV_HANDLE dev, uint8_t id, uint8_t instruction,
                                   const uint8_t *params, uint32_t count, uint16_t *err) {
  // Null is fine with a count of 0, for an instruction without parameters.
  if (params == nullptr && count > 0) return report(kBadArgument, err);
  const auto request = kaveno::transaction::raw_request(id, instruction, {params, count});
  if (!request) return report(kBadArgument, err);
  // The lock covers just the send. KV_RxPacket takes it anew, so another thread's call on the same
  // handle can run in between; threads sharing a handle have to keep the pair together themselves.
  return with_bus(dev, err, [&](Bus &bus) { return bus.send(*request); });
}

KV_API int32_t KV_CALL KV_RxPacket(KV_HANDLE dev, uint8_t *params, uint32_t capacity,
                                   uint32_t *count, uint16_t *err) {
  // count is required, as it is how the caller learns the length; params may be null only with a
  // capacity of 0.
  if (count == nullptr || (params == nullptr && capacity > 0)) return report(kBadArgument, err);
  return with_bus(dev, err, [&](Bus &bus) {
    std::size_t received = 0;
    const Outcome outcome = bus.receive({params, capacity}, received);
    if (outcome.ok) *count = static_cast<uint32_t>(received);
    return outcome;
  });
}

KV_API int32_t KV_CALL KV_ReadByteData(KV_HANDLE dev, uint8_t id, uint16_t reg, uint8_t *value,
                                       uint16_t *err) {
  if (value == nullptr) return report(kBadArgument, err);
  return transact(dev, kaveno::transaction::read_request(id, reg, 1), err,
                  [value](std::span<const std::uint8_t> answer) { *value = answer[0]; });
}

KV_API int32_t KV_CALL KV_WriteByteData(KV_HANDLE dev, uint8_t id, uint16_t reg, uint8_t value,
                                        uint16_t *err) {
  return transact(dev, kaveno::transaction::write_request(id, reg, {&value, 1}), err);
}

KV_API int32_t KV_CALL KV_ReadWordData(KV_HANDLE dev, uint8_t id, uint16_t reg, uint16_t *value,
                                       uint16_t *err) {
  if (value == nullptr) return report(kBadArgument, err);
  return transact(
      dev, kaveno::transaction::read_request(id, reg, 2), err,
      [value](std::span<const std::uint8_t> answer) { *value = little_endian_word(answer); });
}

KV_API int32_t KV_CALL KV_WriteWordData(KV_HANDLE dev, uint8_t id, uint16_t reg, uint16_t value,
                                        uint16_t *err) {
  // 2047 (0x07FF) goes out as FF 07, the order little_endian_word() reads back.
  const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(value),
                                          static_cast<std::uint8_t>(value >> 8)};
  return transact(dev, kaveno::transaction::write_request(id, reg, bytes), err);
}

KV_API int32_t KV_CALL KV_ReadBlockData(KV_HANDLE dev, uint8_t id, uint16_t reg, uint8_t *data,
                                        uint32_t count, uint16_t *err) {
  if (data == nullptr) return report(kBadArgument, err);
  // The caller's data must have room for count bytes, as the copy is bounded only by the answer's
  // length.
  return transact(dev, kaveno::transaction::read_request(id, reg, count), err,
                  [data](std::span<const std::uint8_t> answer) {
                    std::copy(answer.begin(), answer.end(), data);
                  });
}

KV_API int32_t KV_CALL KV_WriteBlockData(KV_HANDLE dev, uint8_t id, uint16_t reg,
                                         const uint8_t *data, uint32_t count, uint16_t *err) {
  if (data == nullptr) return report(kBadArgument, err);
  return transact(dev, kaveno::transaction::write_request(id, reg, {data, count}), err);
}

KV_API int32_t KV_CALL KV_Ping(KV_HANDLE dev, uint8_t id, uint16_t *err) {
  return transact(dev, kaveno::transaction::ping_request(id), err);
}

// Two transactions under one lock, so no other thread's call comes between the ping and the read.
// model and firmware are written only when both succeed.
KV_API int32_t KV_CALL KV_Ping2(KV_HANDLE dev, uint8_t id, uint16_t *model, uint8_t *firmware,
                                uint16_t *err) {
  const auto ping = kaveno::transaction::ping_request(id);
  if (model == nullptr || firmware == nullptr || !ping) return report(kBadArgument, err);
  return with_bus(dev, err, [&](Bus &bus) {
    const Outcome pinged = bus.transact(*ping, {});
    if (!pinged.ok) return pinged;
    std::array<std::uint8_t, 3> identity;
    const auto model_and_firmware =
        kaveno::transaction::read_request(id, servo_registers::kModelNumber, 3);
    const Outcome read = bus.transact(*model_and_firmware, identity);
    if (read.ok) {
      *model = little_endian_word(identity);
      *firmware = identity[2];
    }
    // Error bits from either answer are kept; the read's word alone would drop what the ping
    // reported.
    return Outcome{.ok = read.ok, .word = static_cast<std::uint16_t>(pinged.word | read.word)};
  });
}

KV_API int32_t KV_CALL KV_ReadSyncData(KV_HANDLE dev, const uint8_t *request,
                                       uint32_t request_length, uint8_t *data, uint32_t data_length,
                                       uint16_t *err) {
  if (request == nullptr || data == nullptr) return report(kBadArgument, err);
  const auto sync = kaveno::transaction::parse_sync_read({request, request_length});
  // The lengths must match exactly: 5 servos at 2 bytes each need a data_length of 10, and a
  // larger buffer is refused as well.
  if (!sync || sync->data_size() != data_length) return report(kBadArgument, err);
  return with_bus(dev, err, [&](Bus &bus) {
    Answer all;
    std::uint16_t servo_errors = 0;
    // One read per servo in the order of the ids, all under one lock. Servo i's bytes land at i *
    // bytes_per_servo: with 2 bytes each, the third servo's start at offset 4.
    for (std::size_t i = 0; i < sync->ids.size(); ++i) {
      const auto read = kaveno::transaction::read_request(sync->ids[i], sync->first_register,
                                                          sync->bytes_per_servo);
      const Outcome outcome =
          bus.transact(*read, std::span(all).subspan(i * sync->bytes_per_servo));
      servo_errors = static_cast<std::uint16_t>(servo_errors | outcome.word);
      // The first failure ends the loop and leaves data untouched, even though earlier servos
      // answered; err gets the bits gathered so far, the failing transaction's included.
      if (!outcome.ok) return Outcome{.ok = false, .word = servo_errors};
    }
    std::copy_n(all.begin(), data_length, data);
    return Outcome{.ok = true, .word = servo_errors};
  });
}

KV_API int32_t KV_CALL KV_WriteSyncData(KV_HANDLE dev, const uint8_t *block, uint32_t length,
                                        uint16_t *err) {
  if (block == nullptr) return report(kBadArgument, err);
  return transact(dev, kaveno::transaction::sync_write_request({block, length}), err);
}

KV_API int32_t KV_CALL KV_ScanWithReport(KV_HANDLE dev, const uint8_t *ids, uint32_t count,
                                         uint32_t budget_ms, uint16_t *results,
                                         KV_SCAN_REPORT *done, uint16_t *err) {
  if (ids == nullptr || results == nullptr || done == nullptr) return report(kBadArgument, err);
  // A ping's answer has no parameters to hand back, so the span for them is empty.
  return round(dev, kaveno::transaction::kPingRound, {ids, count}, budget_ms, {results, count}, {},
               *done, err);
}

KV_API int32_t KV_CALL KV_Scan(KV_HANDLE dev, const uint8_t *ids, uint32_t count,
                               uint32_t budget_ms, uint16_t *results, uint32_t *covered,
                               uint32_t *garbled, uint16_t *err) {
  // Just covered is checked here; KV_ScanWithReport checks ids and results, and with_bus() the
  // handle.
  if (covered == nullptr) return report(kBadArgument, err);
  KV_SCAN_REPORT done{};
  const int32_t ok = KV_ScanWithReport(dev, ids, count, budget_ms, results, &done, err);
  if (ok == 0) return ok;
  // Its results never held more than an answer's error byte or KV_ERR_TIMEOUT.
  for (uint32_t i = 0; i < done.covered; ++i) {
    // A word with the timeout bit set is reduced to that bit alone, dropping whatever
    // KV_ScanWithReport puts beside it.
    if ((results[i] & KV_ERR_TIMEOUT) != 0) results[i] = KV_ERR_TIMEOUT;
  }
  *covered = done.covered;
  if (garbled != nullptr) *garbled = done.garbled;
  return ok;
}

KV_API int32_t KV_CALL KV_ReadEach(KV_HANDLE dev, const uint8_t *ids, uint32_t count, uint16_t reg,
                                   uint32_t length, uint32_t budget_ms, uint8_t *data,
                                   uint16_t *results, KV_SCAN_REPORT *done, uint16_t *err) {
  const auto read = kaveno::transaction::read_round(reg, length);
  if (ids == nullptr || data == nullptr || results == nullptr || done == nullptr || !read) {
    return report(kBadArgument, err);
  }
  // data must have room for count * length bytes. The product is formed in size_t, so it cannot
  // wrap at 32 bits where size_t has 64.
  return round(dev, *read, {ids, count}, budget_ms, {results, count},
               {data, std::size_t{count} * length}, *done, err);
}

KV_API int32_t KV_CALL KV_Reset(KV_HANDLE dev, uint8_t id, uint16_t *err) {
  // An id that reset_request() refuses comes back as KV_ERR_ARGUMENT with nothing sent.
  return transact(dev, kaveno::transaction::reset_request(id), err);
}

}  // extern "C"
