// What stands between client and servos: the adapter's latency timer and echo, the wire's
// time, the servos' return delay and their baud rate.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "raw_client.h"
#include "temporary_folder.h"
#include "virtual_servo_bus.h"

namespace vsb::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kBaudRate = 4;
constexpr std::uint8_t kReturnDelay = 5;

BusOptions with_adapter(Adapter adapter) {
  BusOptions options;
  options.adapter = adapter;
  return options;
}

// How long after `sent` the answer to it is complete.
Clock::duration round_trip(RawClient &client, const Bytes &request, std::size_t answer_size) {
  const auto sent = Clock::now();
  client.send(request);
  EXPECT_EQ(client.receive(answer_size).size(), answer_size);
  return Clock::now() - sent;
}

TEST(Adapter, LatencyTimerHoldsBytesThenPassesThemTogether) {
  VirtualServoBus bus(with_adapter({.latency = 60ms}));
  RawClient client(bus.device_path());
  const auto sent = Clock::now();
  client.send(encoded(1, KV_INSTRUCTION_PING) + encoded(2, KV_INSTRUCTION_PING));
  EXPECT_EQ(client.receive(1, 40ms), Bytes{});  // held
  EXPECT_EQ(client.receive(12), encoded(1, 0) + encoded(2, 0));
  EXPECT_GE(Clock::now() - sent, 60ms);
}

TEST(Adapter, LatencyTimerPassesFullPacketsAtOnce) {
  // Echo and answer of a 50-byte read are 64 bytes: 62 go at once, the last 2 wait.
  VirtualServoBus bus(with_adapter({.latency = 400ms, .echo = true}));
  RawClient client(bus.device_path());
  const Bytes request = encoded(1, KV_INSTRUCTION_READ, {0, 50});
  const auto sent = Clock::now();
  client.send(request);
  EXPECT_EQ(client.receive(62).size(), 62u);
  EXPECT_LT(Clock::now() - sent, 400ms);
  EXPECT_EQ(client.receive(2).size(), 2u);
  EXPECT_GE(Clock::now() - sent, 400ms);
}

TEST(Adapter, EchoComesFirstAndThroughTheLatencyTimer) {
  VirtualServoBus bus(with_adapter({.latency = 30ms, .echo = true}));
  RawClient client(bus.device_path());
  const Bytes read = encoded(2, KV_INSTRUCTION_READ, {25, 1});
  const auto sent = Clock::now();
  client.send(read);
  const Bytes expected = read + encoded(2, 0, {0});
  EXPECT_EQ(client.receive(expected.size()), expected);
  EXPECT_GE(Clock::now() - sent, 30ms);
}

TEST(Adapter, LatencyChangedWhileServing) {
  VirtualServoBus bus(with_adapter({.latency = 200ms}));
  RawClient client(bus.device_path());
  EXPECT_GE(round_trip(client, encoded(1, KV_INSTRUCTION_PING), 6), 200ms);
  bus.set_latency(0ms);
  bus.set_echo(true);
  const Bytes ping = encoded(2, KV_INSTRUCTION_PING);
  client.send(ping);
  EXPECT_EQ(client.receive(12, 150ms), ping + encoded(2, 0));
}

TEST(Adapter, WireTakesTenBitsAByteAtTheLineSpeed) {
  VirtualServoBus bus(with_adapter({.wire = true}));
  bus.poke_byte(1, kBaudRate, 207);  // 9615 baud, within 3 % of 9600
  bus.poke_byte(1, kReturnDelay, 0);
  RawClient client(bus.device_path());
  client.set_speed(B9600);
  // A ping and its answer: 12 bytes, 120 bits at 9600 baud.
  EXPECT_GE(round_trip(client, encoded(1, KV_INSTRUCTION_PING), 6), 12500us);
}

TEST(Adapter, EchoOnTheWireComesAsTheRequestGoesOut) {
  VirtualServoBus bus(with_adapter({.echo = true, .wire = true}));
  bus.poke_byte(1, kBaudRate, 207);
  bus.poke_byte(1, kReturnDelay, 0);
  RawClient client(bus.device_path());
  client.set_speed(B9600);
  const Bytes ping = encoded(1, KV_INSTRUCTION_PING);
  const auto sent = Clock::now();
  client.send(ping);
  EXPECT_EQ(client.receive(6), ping);
  EXPECT_GE(Clock::now() - sent, 6250us);
  EXPECT_EQ(client.receive(6), encoded(1, 0));
  EXPECT_GE(Clock::now() - sent, 12500us);
}

// Whether `packet` lies whole among `bytes`.
bool holds(const Bytes &bytes, const Bytes &packet) {
  return std::search(bytes.begin(), bytes.end(), packet.begin(), packet.end()) != bytes.end();
}

// The wire is half duplex: a ping that goes out while the answer to the one before is on the
// wire garbles both, and the client gets what the line carried. At 9600 baud a ping takes
// 6.25 ms, and servo 1 answers 508 us after it.
struct SpacingCase {
  std::string name;
  std::chrono::milliseconds gap;  // between the two pings; 0: in one write, back to back
  std::size_t collisions;
  Bytes answers;  // what comes; nothing: garbled bytes, no answer among them
};

void PrintTo(const SpacingCase &c, std::ostream *out) { *out << c.name; }

class HalfDuplexWire : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(HalfDuplexWire, PingsThatMeetAnAnswerGarbleIt) {
  const SpacingCase &c = GetParam();
  const TemporaryFolder folder;
  BusOptions options = with_adapter({.wire = true});
  options.log_path = folder / "log";
  VirtualServoBus bus(options);
  for (const std::uint8_t id : {std::uint8_t{1}, std::uint8_t{2}}) {
    bus.poke_byte(id, kBaudRate, 207);  // 9615 baud, within 3 % of 9600
    bus.poke_byte(id, kReturnDelay, 254);
  }
  RawClient client(bus.device_path());
  client.set_speed(B9600);
  if (c.gap == 0ms) {
    client.send(encoded(1, KV_INSTRUCTION_PING) + encoded(2, KV_INSTRUCTION_PING));
  } else {
    client.send(encoded(1, KV_INSTRUCTION_PING));
    std::this_thread::sleep_for(c.gap);
    client.send(encoded(2, KV_INSTRUCTION_PING));
  }
  const Bytes came = client.receive(64, 200ms);
  if (c.answers.empty()) {
    EXPECT_FALSE(came.empty()) << "a collision that leaves nothing on the line";
    EXPECT_FALSE(holds(came, encoded(1, 0)) || holds(came, encoded(2, 0)));
  } else {
    EXPECT_EQ(came, c.answers);
  }
  EXPECT_EQ(bus.collisions(), c.collisions);
  const std::string collision_line = "\"collisions\":1}";
  EXPECT_EQ(read_file(folder / "log").find(collision_line) != std::string::npos, c.collisions > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HalfDuplexWire,
    ::testing::Values(SpacingCase{"BackToBack", 0ms, 1, {}},
                      // Well after the first answer's 6.25 ms on the wire.
                      SpacingCase{"AfterTheAnswer", 30ms, 0, encoded(1, 0) + encoded(2, 0)}),
    [](const ::testing::TestParamInfo<SpacingCase> &test) { return test.param.name; });

// Two servos given one id both answer. Their clocks are never in step, so on the wire the two
// answers garble each other; with no time on the wire both come whole.
TEST(Adapter, TwoServosOnOneIdGarbleEachOtherOnTheWire) {
  for (const bool wire : {false, true}) {
    VirtualServoBus bus(with_adapter({.wire = wire}));
    bus.poke_byte(2, 3, 1);  // servo 2 takes id 1
    RawClient client(bus.device_path());
    client.send(encoded(1, KV_INSTRUCTION_PING));
    const Bytes came = client.receive(64, 200ms);
    if (wire) {
      EXPECT_FALSE(came.empty());
      EXPECT_FALSE(holds(came, encoded(1, 0)));
      EXPECT_EQ(bus.collisions(), 2u);
    } else {
      EXPECT_EQ(came, encoded(1, 0) + encoded(1, 0));
    }
  }
}

// A full-speed USB adapter sends what the client wrote in the next frame of 1 ms: its echo is
// through the wire no earlier than that frame's start and the time of its bytes.
TEST(Adapter, UsbFramesSendEachWriteInTheNextFrame) {
  VirtualServoBus bus(with_adapter({.echo = true, .wire = true, .usb_frames = true}));
  RawClient client(bus.device_path());
  const Bytes ping = encoded(99, KV_INSTRUCTION_PING);  // no servo: the echo alone
  for (int i = 0; i < 20; ++i) {
    const auto written = Clock::now();
    const auto frame = std::chrono::ceil<std::chrono::milliseconds>(written.time_since_epoch());
    client.send(ping);
    EXPECT_EQ(client.receive(ping.size()), ping);
    EXPECT_GE(Clock::now().time_since_epoch(), frame + 60us) << "write " << i;
    std::this_thread::sleep_for(std::chrono::microseconds(100 * i));
  }
}

TEST(Servos, WaitTheirReturnDelay) {
  VirtualServoBus bus;
  RawClient client(bus.device_path());
  EXPECT_EQ(bus.byte_at(1, kReturnDelay), 250);  // 500 us, the factory setting
  bus.poke_byte(1, kReturnDelay, 254);
  EXPECT_GE(round_trip(client, encoded(1, KV_INSTRUCTION_PING), 6), 508us);
  EXPECT_GE(round_trip(client, encoded(1, KV_INSTRUCTION_READ, {36, 2}), 8), 508us);
}

TEST(Servos, HearOnlyTheirOwnBaudRate) {
  VirtualServoBus bus;
  RawClient client(bus.device_path());
  // The write goes out at 1000000 and is answered there; from then on servo 2 is at 57142.
  EXPECT_EQ(client.answer_to(encoded(2, KV_INSTRUCTION_WRITE, {kBaudRate, 34}), 6), encoded(2, 0));
  EXPECT_EQ(bus.byte_at(2, kBaudRate), 34);
  EXPECT_EQ(client.answer_to(
                encoded(2, KV_INSTRUCTION_PING) + encoded(254, KV_INSTRUCTION_WRITE, {25, 1}), 0),
            Bytes{});
  EXPECT_EQ(bus.byte_at(2, 25), 0);  // nor a broadcast
  EXPECT_EQ(bus.byte_at(3, 25), 1);

  client.set_speed(B57600);  // 0.8 % off 57142
  client.send(encoded(1, KV_INSTRUCTION_PING) + encoded(2, KV_INSTRUCTION_PING));
  EXPECT_EQ(client.receive(6), encoded(2, 0));
  EXPECT_EQ(client.receive(1, 50ms), Bytes{});

  client.set_speed(B38400);
  client.send(encoded(2, KV_INSTRUCTION_PING));
  EXPECT_EQ(client.receive(1, 50ms), Bytes{});
}

}  // namespace
}  // namespace vsb::testing
