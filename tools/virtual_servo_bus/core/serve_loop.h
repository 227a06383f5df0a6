// The serving thread: waits on the pty's master end with ppoll (and on eventfds to stop and to
// catch up, and on the opens of the slave end, where a client's driver resets its adapter),
// collects bytes into packets across partial and concatenated reads, resynchronising on
// FF FF, carries them out and passes the answers to the client link, which says when the
// client gets them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bus_state.h"
#include "client_link.h"
#include "instructions.h"
#include "json_log.h"
#include "pseudo_terminal.h"

namespace vsb {

class ServeLoop {
 public:
  ServeLoop(const PseudoTerminal &pty, BusState &state, JsonLog &log)
      : pty_(pty), master_(pty.master()), state_(state), log_(log) {}
  ~ServeLoop();
  ServeLoop(const ServeLoop &) = delete;
  ServeLoop &operator=(const ServeLoop &) = delete;

  std::string start();  // empty when serving, otherwise why not
  void stop();          // returns once the thread has ended
  // Returns once the thread has taken every byte that clients wrote to the terminal before
  // the call (read it, carried out and logged its packets), or has ended.
  void wait_until_taken();

 private:
  void run();
  void take_adapter();  // as last set through the facade
  // Reads what the terminal holds once; false when it held nothing (or is gone).
  bool read_input();
  // Reads until the terminal holds nothing, then answers the waits asked for so far.
  void answer_waits();
  // The client's bytes, read at `now`, byte by byte as they reach the servos.
  void take_input(std::span<const std::uint8_t> chunk, Clock::time_point now, std::uint32_t baud);
  // Carries out the packets complete in the input; `heard`: when its last byte came.
  void take_packets(Clock::time_point now, Clock::time_point heard, std::uint32_t baud);
  // `count` answers met other bytes on the wire, seen at `now`.
  void count_collisions(Clock::time_point now, std::size_t count);
  std::vector<Answer> take_packet(const kaveno::protocol::Packet &packet, Clock::time_point now,
                                  std::uint32_t baud);
  // A servo answers, once `heard` has passed, what the bus took at `now`.
  void queue(const Answer &answer, Clock::time_point now, Clock::time_point heard,
             std::uint32_t baud);
  void send(std::span<const std::uint8_t> bytes);

  const PseudoTerminal &pty_;
  int master_;
  BusState &state_;
  JsonLog &log_;
  int wake_ = -1;
  int taken_wanted_ = -1;  // eventfd: wait_until_taken() asks
  std::mutex taken_mutex_;
  std::condition_variable taken_changed_;
  std::uint64_t taken_asked_ = 0;     // waits asked for so far
  std::uint64_t taken_answered_ = 0;  // of them, those answered
  bool serving_ = false;              // false once the thread has ended
  bool master_readable_ = true;
  std::thread thread_;
  std::vector<std::uint8_t> input_;
  Clock::time_point last_input_{};
  ClientLink link_;
};

}  // namespace vsb
