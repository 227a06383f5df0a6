// Simulated servos of the 0..4095 series behind a pseudo-terminal, speaking protocol 1.0.
// Clients open device_path() like a serial port; the bus answers on its own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vsb {

// One instruction packet as the bus received it.
struct ReceivedPacket {
  std::int64_t time_us;  // CLOCK_MONOTONIC in microseconds, comparable across processes
  std::uint8_t id;
  std::uint8_t instruction;
  std::vector<std::uint8_t> params;
};

inline constexpr std::uint8_t kDefaultIds[] = {1, 2, 3, 4, 5};

// What stands between the client and the servos. The default is a client wired straight to
// the servos with no time on the wire.
struct Adapter {
  // A USB adapter's latency timer: bytes for the client are held until this long after the
  // first held byte, or until 62 are held, then passed on together. 0 is no such adapter.
  std::chrono::milliseconds latency{0};
  // A half-duplex adapter that hears what the client sends: every byte comes back to the
  // client (through the latency timer) before any answer.
  bool echo = false;
  // Bytes take their time on the wire at the line's baud rate, 10 bits a byte, on one
  // half-duplex line: bytes of two transmitters that meet garble each other, and the client
  // gets what the line then carries.
  bool wire = false;
  // A USB adapter at full speed: what the client writes goes on the wire at the start of the
  // next USB frame of 1 ms, not before.
  bool usb_frames = false;
};

struct BusOptions {
  // Built from an array: g++ 12 warns falsely about an initializer list here.
  std::vector<std::uint8_t> ids =
      std::vector<std::uint8_t>(std::begin(kDefaultIds), std::end(kDefaultIds));
  std::string name;           // port name (e.g. "COM3"): symlink NAME in the user's port folder
  std::string link;           // extra symlink path to the device, or empty
  std::string log_path;       // append one JSON line per instruction packet, or empty
  bool keep_received = true;  // keep every packet for received(); a long-running bus does not
  Adapter adapter;
};

class VirtualServoBus {
 public:
  // Opens the pty, makes the links, opens the log and serves on its own thread. When any
  // of these fails, ok() is false, error() says why and nothing is served.
  explicit VirtualServoBus(BusOptions options = {});
  ~VirtualServoBus();  // stops serving, removes links, closes
  VirtualServoBus(const VirtualServoBus &) = delete;
  VirtualServoBus &operator=(const VirtualServoBus &) = delete;

  const std::string &device_path() const;  // slave end, e.g. /dev/pts/7; empty unless ok()
  bool ok() const;
  const std::string &error() const;  // empty when ok()

  // Simulated servo state, thread-safe, with the motion brought up to date first (present
  // speed and moving follow from it). Test set-up pokes bypass access rules; poking
  // register 3 changes the id the servo answers to. An id that is not on the bus reads as 0
  // and ignores pokes.
  std::uint8_t byte_at(std::uint8_t id, std::uint8_t reg) const;
  std::uint16_t word_at(std::uint8_t id, std::uint8_t reg) const;  // little endian reg, reg+1
  void poke_byte(std::uint8_t id, std::uint8_t reg, std::uint8_t value);
  void poke_word(std::uint8_t id, std::uint8_t reg, std::uint16_t value);
  // The supply of servo `id`, or of every servo, switched off and on: the EEPROM kept, the
  // RAM at its defaults (torque off, the lock cleared), the goal where the servo stands.
  void power_cycle(std::uint8_t id);
  void power_cycle();

  std::vector<ReceivedPacket> received() const;  // every instruction packet so far, if kept
  void clear_received();
  // Returns once the bus has taken every byte that clients wrote to the terminal before the
  // call: its packets carried out, in received() and in the log. A client's write returns
  // before that, so a broadcast, which gets no answer, may not be taken yet.
  void wait_until_taken();
  // With the wire: how many answers of the servos met other bytes on it (the client's, or
  // another servo's answer), so far. Each was garbled, and so was the request of the client's
  // byte it met.
  std::size_t collisions() const;

  // Fault injection; each stays in force until changed.
  void set_silent(std::uint8_t id, bool silent);             // servo never answers
  void set_corrupt_checksum(std::uint8_t id, bool corrupt);  // answers with a wrong checksum
  void set_noise(std::vector<std::uint8_t> bytes);           // sent before every answer
  void set_answer_delay(std::chrono::microseconds delay);    // every answer sent this late
  void hang_up();  // stop serving and close the pty: clients see a hang-up

  // The adapter (see Adapter), changed while serving.
  void set_latency(std::chrono::milliseconds latency);
  void set_echo(bool echo);
  void set_wire(bool wire);
  void set_usb_frames(bool usb_frames);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vsb
