// Calls the entry points with arbitrary arguments, as a careless caller would, on a real
// pseudo-terminal with no servo behind it, and judges each call by the rules of the public
// header. A call that breaks them is refused with KV_ERR_ARGUMENT, sends nothing and leaves
// its out-parameters alone. A valid call that waits for no answer (a broadcast write or
// reset, a raw packet, a sync write) puts exactly its packet on the wire. A valid call that
// would wait for a servo is made on a hung-up port instead, where it must get past the
// argument checks (KV_ERR_LINK_DOWN). Buffers are exactly as long as the caller says, up to
// 256 bytes (a longer length overstates them), so that any access past them is caught.
//
// Input, per call: the entry point, flags (below), then its arguments; ids are bytes,
// registers and lengths little-endian words, and buffer contents follow their lengths.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "kaveno_x32.h"
#include "packet.h"

namespace {

using kaveno::protocol::kMaxParams;
using kaveno::protocol::kMaxServoId;

constexpr std::uint32_t kBaud = 1000000;
constexpr std::size_t kLongest = 256;  // longest real buffer
constexpr std::uint8_t kPattern = 0xA5;

namespace flag {
constexpr std::uint8_t kNullHandle = 0x01;
constexpr std::uint8_t kNullErr = 0x02;
constexpr std::uint8_t kNullFirst = 0x04;   // first pointer argument
constexpr std::uint8_t kNullSecond = 0x08;  // second pointer argument
constexpr std::uint8_t kHugeFirst = 0x10;   // first length near 2^32
constexpr std::uint8_t kHugeSecond = 0x20;
constexpr std::uint8_t kNullThird = 0x40;
constexpr std::uint8_t kNullFourth = 0x80;
}  // namespace flag

// A caller's buffer and the length the caller gives for it: really that long up to kLongest
// bytes, holding input bytes (what the library is to send) or the pattern (where it is to
// write), or null.
class Buffer {
 public:
  Buffer(FuzzInput &input, bool huge, bool null, bool from_input)
      : length_(huge ? 0xFFFFFF00u | input.byte() : input.word()),
        real_(std::min<std::size_t>(length_, kLongest)) {
    if (null) return;
    data_ = std::make_unique<std::uint8_t[]>(real_);
    const Bytes content = from_input ? input.bytes(real_) : Bytes{};
    std::fill_n(data_.get(), real_, kPattern);
    std::copy(content.begin(), content.end(), data_.get());
  }

  std::uint8_t *data() const { return data_.get(); }
  std::uint32_t length() const { return length_; }
  bool null() const { return !data_; }
  // The bytes when the length is true to them.
  std::span<const std::uint8_t> bytes() const { return {data_.get(), real_}; }
  bool untouched() const {
    return !data_ || std::all_of(data_.get(), data_.get() + real_,
                                 [](std::uint8_t b) { return b == kPattern; });
  }

 private:
  std::uint32_t length_;
  std::size_t real_;
  std::unique_ptr<std::uint8_t[]> data_;
};

// An out-parameter of type T, or null.
template <typename T>
class Out {
 public:
  explicit Out(bool null) : value_(null ? nullptr : std::make_unique<T>(kUnset)) {}
  T *get() const { return value_.get(); }
  bool untouched() const { return !value_ || *value_ == kUnset; }

 private:
  static constexpr T kUnset = static_cast<T>(0xA5A5A5A5u);
  std::unique_ptr<T> value_;
};

// What a call must do, and the call itself on a given handle.
enum class Verdict { kRefused, kSends, kWaits };
struct Call {
  Verdict verdict;
  Bytes packet;  // what a kSends call puts on the wire
  std::function<int32_t(KV_HANDLE, uint16_t *)> run;
  std::function<bool()> untouched = [] { return true; };
};

bool registers_fit(std::uint32_t reg, std::uint32_t count) {
  return count >= 1 && reg + count <= 256;
}

Verdict write_verdict(bool valid, std::uint8_t id) {
  if (!valid || id > kaveno::protocol::kBroadcastId) return Verdict::kRefused;
  return id == kaveno::protocol::kBroadcastId ? Verdict::kSends : Verdict::kWaits;
}

Verdict read_verdict(bool valid, std::uint8_t id) {
  return valid && id <= kMaxServoId ? Verdict::kWaits : Verdict::kRefused;
}

// First register, bytes per servo, then per servo its id and its bytes: at least one servo,
// ids 0..253, within one packet and within the registers.
bool sync_block_ok(const Buffer &block) {
  if (block.null() || block.length() < 2 || block.length() > kMaxParams) return false;
  const auto bytes = block.bytes();
  const std::size_t stride = 1 + bytes[1];
  const std::size_t servos = (bytes.size() - 2) / stride;
  if (servos == 0 || 2 + servos * stride != bytes.size() || !registers_fit(bytes[0], bytes[1])) {
    return false;
  }
  for (std::size_t k = 0; k < servos; ++k) {
    if (bytes[2 + k * stride] > kMaxServoId) return false;
  }
  return true;
}

// First register, bytes per servo, then the ids; the data is ids x bytes, and the block of
// a sync write with that data would fit one packet.
bool sync_read_ok(const Buffer &request, const Buffer &data) {
  if (request.null() || data.null() || request.length() < 3 || request.length() > kMaxParams) {
    return false;
  }
  const auto bytes = request.bytes();
  const auto ids = bytes.subspan(2);
  return registers_fit(bytes[0], bytes[1]) && 2 + ids.size() * (1u + bytes[1]) <= kMaxParams &&
         data.length() == ids.size() * bytes[1] &&
         std::all_of(ids.begin(), ids.end(), [](std::uint8_t id) { return id <= kMaxServoId; });
}

Call write_sync_data(FuzzInput &in, std::uint8_t flags) {
  auto block =
      std::make_shared<Buffer>(in, flags & flag::kHugeFirst, flags & flag::kNullFirst, true);
  const bool valid = sync_block_ok(*block);
  return {valid ? Verdict::kSends : Verdict::kRefused,
          valid ? encoded(kaveno::protocol::kBroadcastId, KV_INSTRUCTION_SYNC_WRITE,
                          block->bytes())
                : Bytes{},
          [block](KV_HANDLE d, uint16_t *e) {
            return KV_WriteSyncData(d, block->data(), block->length(), e);
          }};
}

Call read_sync_data(FuzzInput &in, std::uint8_t flags) {
  auto request =
      std::make_shared<Buffer>(in, flags & flag::kHugeFirst, flags & flag::kNullFirst, true);
  auto data =
      std::make_shared<Buffer>(in, flags & flag::kHugeSecond, flags & flag::kNullSecond, false);
  return {sync_read_ok(*request, *data) ? Verdict::kWaits : Verdict::kRefused,
          {},
          [request, data](KV_HANDLE d, uint16_t *e) {
            return KV_ReadSyncData(d, request->data(), request->length(), data->data(),
                                   data->length(), e);
          },
          [data] { return data->untouched(); }};
}

Call read_block_data(FuzzInput &in, std::uint8_t flags) {
  const std::uint8_t id = in.byte();
  const std::uint16_t reg = in.word();
  auto data =
      std::make_shared<Buffer>(in, flags & flag::kHugeFirst, flags & flag::kNullFirst, false);
  const bool valid =
      !data->null() && data->length() <= kMaxParams && registers_fit(reg, data->length());
  return {read_verdict(valid, id),
          {},
          [id, reg, data](KV_HANDLE d, uint16_t *e) {
            return KV_ReadBlockData(d, id, reg, data->data(), data->length(), e);
          },
          [data] { return data->untouched(); }};
}

Call write_block_data(FuzzInput &in, std::uint8_t flags) {
  const std::uint8_t id = in.byte();
  const std::uint16_t reg = in.word();
  auto data =
      std::make_shared<Buffer>(in, flags & flag::kHugeFirst, flags & flag::kNullFirst, true);
  const bool valid =
      !data->null() && data->length() < kMaxParams && registers_fit(reg, data->length());
  Bytes params{static_cast<std::uint8_t>(reg)};
  if (valid) params.insert(params.end(), data->bytes().begin(), data->bytes().end());
  return {write_verdict(valid, id), encoded(id, KV_INSTRUCTION_WRITE, params),
          [id, reg, data](KV_HANDLE d, uint16_t *e) {
            return KV_WriteBlockData(d, id, reg, data->data(), data->length(), e);
          }};
}

template <typename T>
Call read_data(FuzzInput &in, std::uint8_t flags) {
  const std::uint8_t id = in.byte();
  const std::uint16_t reg = in.word();
  auto value = std::make_shared<Out<T>>(flags & flag::kNullFirst);
  return {read_verdict(value->get() && registers_fit(reg, sizeof(T)), id),
          {},
          [id, reg, value](KV_HANDLE d, uint16_t *e) {
            if constexpr (sizeof(T) == 1)
              return KV_ReadByteData(d, id, reg, value->get(), e);
            else
              return KV_ReadWordData(d, id, reg, value->get(), e);
          },
          [value] { return value->untouched(); }};
}

template <typename T>
Call write_data(FuzzInput &in, std::uint8_t) {
  const std::uint8_t id = in.byte();
  const std::uint16_t reg = in.word();
  const T value = sizeof(T) == 1 ? static_cast<T>(in.byte()) : static_cast<T>(in.word());
  Bytes params{static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)};
  if (sizeof(T) == 2) params.push_back(static_cast<std::uint8_t>(value >> 8));
  return {write_verdict(registers_fit(reg, sizeof(T)), id),
          encoded(id, KV_INSTRUCTION_WRITE, params),
          [id, reg, value](KV_HANDLE d, uint16_t *e) {
            if constexpr (sizeof(T) == 1)
              return KV_WriteByteData(d, id, reg, value, e);
            else
              return KV_WriteWordData(d, id, reg, value, e);
          }};
}

Call tx_packet(FuzzInput &in, std::uint8_t flags) {
  const std::uint8_t id = in.byte();
  const std::uint8_t instruction = in.byte();
  auto params =
      std::make_shared<Buffer>(in, flags & flag::kHugeFirst, flags & flag::kNullFirst, true);
  const bool valid = id <= kaveno::protocol::kBroadcastId && params->length() <= kMaxParams &&
                     (!params->null() || params->length() == 0);
  return {valid ? Verdict::kSends : Verdict::kRefused,
          valid ? encoded(id, instruction,
                          params->null() ? std::span<const std::uint8_t>{} : params->bytes())
                : Bytes{},
          [id, instruction, params](KV_HANDLE d, uint16_t *e) {
            return KV_TxPacket(d, id, instruction, params->data(), params->length(), e);
          }};
}

Call rx_packet(FuzzInput &in, std::uint8_t flags) {
  auto params =
      std::make_shared<Buffer>(in, flags & flag::kHugeFirst, flags & flag::kNullFirst, false);
  auto count = std::make_shared<Out<uint32_t>>(flags & flag::kNullSecond);
  const bool valid = count->get() && (!params->null() || params->length() == 0);
  return {valid ? Verdict::kWaits : Verdict::kRefused,
          {},
          [params, count](KV_HANDLE d, uint16_t *e) {
            return KV_RxPacket(d, params->data(), params->length(), count->get(), e);
          },
          [params, count] { return params->untouched() && count->untouched(); }};
}

Call ping(FuzzInput &in, std::uint8_t) {
  const std::uint8_t id = in.byte();
  return {read_verdict(true, id), {}, [id](KV_HANDLE d, uint16_t *e) { return KV_Ping(d, id, e); }};
}

Call ping2(FuzzInput &in, std::uint8_t flags) {
  const std::uint8_t id = in.byte();
  auto model = std::make_shared<Out<uint16_t>>(flags & flag::kNullFirst);
  auto firmware = std::make_shared<Out<uint8_t>>(flags & flag::kNullSecond);
  return {read_verdict(model->get() && firmware->get(), id),
          {},
          [id, model, firmware](KV_HANDLE d, uint16_t *e) {
            return KV_Ping2(d, id, model->get(), firmware->get(), e);
          },
          [model, firmware] { return model->untouched() && firmware->untouched(); }};
}

Call reset(FuzzInput &in, std::uint8_t) {
  const std::uint8_t id = in.byte();
  return {write_verdict(true, id), encoded(id, KV_INSTRUCTION_FACTORY_RESET, {}),
          [id](KV_HANDLE d, uint16_t *e) { return KV_Reset(d, id, e); }};
}

// 1 to 254 ids, each 0..253 and once.
bool scan_ids_ok(const Buffer &ids) {
  if (ids.null() || ids.length() < 1 || ids.length() > kMaxServoId + 1u) return false;
  std::vector<bool> seen(kMaxServoId + 1);
  for (const std::uint8_t id : ids.bytes()) {
    if (id > kMaxServoId || seen[id]) return false;
    seen[id] = true;
  }
  return true;
}

Call scan(FuzzInput &in, std::uint8_t flags) {
  auto ids = std::make_shared<Buffer>(in, flags & flag::kHugeFirst, flags & flag::kNullFirst, true);
  const std::uint32_t budget_ms = in.byte();
  // One result for each id given (up to the longest buffer), or none.
  auto results = std::make_shared<std::vector<std::uint16_t>>(
      (flags & flag::kNullSecond) ? 0 : std::min<std::size_t>(ids->length(), kLongest), 0xA5A5);
  auto covered = std::make_shared<Out<uint32_t>>(flags & flag::kNullThird);
  auto garbled = std::make_shared<Out<uint32_t>>(flags & flag::kNullFourth);
  const bool valid = scan_ids_ok(*ids) && !results->empty() && covered->get();
  return {valid ? Verdict::kWaits : Verdict::kRefused,
          {},
          [ids, budget_ms, results, covered, garbled](KV_HANDLE d, uint16_t *e) {
            return KV_Scan(d, ids->data(), ids->length(), budget_ms,
                           results->empty() ? nullptr : results->data(), covered->get(),
                           garbled->get(), e);
          },
          [results, covered, garbled] {
            return std::all_of(results->begin(), results->end(),
                               [](std::uint16_t r) { return r == 0xA5A5; }) &&
                   covered->untouched() && garbled->untouched();
          }};
}

using MakeCall = Call (*)(FuzzInput &, std::uint8_t);
constexpr MakeCall kEntryPoints[] = {write_sync_data,
                                     read_sync_data,
                                     read_block_data,
                                     write_block_data,
                                     read_data<uint8_t>,
                                     read_data<uint16_t>,
                                     write_data<uint8_t>,
                                     write_data<uint16_t>,
                                     tx_packet,
                                     rx_packet,
                                     ping,
                                     ping2,
                                     reset,
                                     scan};

// The handle on a pseudo-terminal whose master end the fuzzer reads.
struct LivePort {
  KV_HANDLE handle = nullptr;
  int master = -1;
};

// Opens a pseudo-terminal's slave end with the library; the master end stays with the caller.
KV_HANDLE open_pty(int &master) {
  int slave = -1;
  char name[256] = {};
  require(openpty(&master, &slave, name, nullptr, nullptr) == 0);
  KV_HANDLE handle = KV_OpenPort(name, kBaud);
  close(slave);
  require(handle != nullptr);
  return handle;
}

const LivePort &live_port() {
  static const LivePort port = [] {
    LivePort opened;
    opened.handle = open_pty(opened.master);
    require(fcntl(opened.master, F_SETFL, O_NONBLOCK) == 0);
    return opened;
  }();
  return port;
}

KV_HANDLE hung_up_port() {
  static const KV_HANDLE handle = [] {
    int master = -1;
    KV_HANDLE opened = open_pty(master);
    close(master);
    require(KV_Active(opened) == 0);
    return opened;
  }();
  return handle;
}

// The next bytes from the wire are exactly `packet` (within two seconds).
void expect_on_the_wire(const Bytes &packet) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  Bytes received(packet.size());
  std::size_t got = 0;
  while (got < packet.size()) {
    require(std::chrono::steady_clock::now() < give_up);
    pollfd entry{live_port().master, POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    const ssize_t count = read(live_port().master, received.data() + got, packet.size() - got);
    if (count > 0) got += static_cast<std::size_t>(count);
  }
  require(received == packet);
}

void check(const Call &call, std::uint8_t flags) {
  uint16_t word = 0xBEEF;
  uint16_t *err = (flags & flag::kNullErr) ? nullptr : &word;
  if ((flags & flag::kNullHandle) || call.verdict == Verdict::kRefused) {
    const KV_HANDLE handle = (flags & flag::kNullHandle) ? nullptr : live_port().handle;
    require(call.run(handle, err) == 0);
    require(err == nullptr || word == KV_ERR_ARGUMENT);
    require(call.untouched());
  } else if (call.verdict == Verdict::kWaits) {
    require(call.run(hung_up_port(), err) == 0);
    require(err == nullptr || word == KV_ERR_LINK_DOWN);
    require(call.untouched());
  } else {
    require(call.run(live_port().handle, err) != 0);
    require(err == nullptr || word == 0);
    expect_on_the_wire(call.packet);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzInput input(data, size);
  while (!input.empty()) {
    const MakeCall make = kEntryPoints[input.byte() % std::size(kEntryPoints)];
    const std::uint8_t flags = input.byte();
    check(make(input, flags), flags);
  }
  // A PING as the last packet: nothing that was refused went out before it.
  require(KV_TxPacket(live_port().handle, 1, KV_INSTRUCTION_PING, nullptr, 0, nullptr) != 0);
  expect_on_the_wire(encoded(1, KV_INSTRUCTION_PING, {}));
  return 0;
}
