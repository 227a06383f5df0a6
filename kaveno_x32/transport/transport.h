// The serial link as the transactions see it. Each operating system has its own transport
// file, with only its system calls: what every port knows of itself (its rate, its adapter's
// latency, whether it is lost) is kept here. The protocol code never touches a file
// descriptor or a handle.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "deadline.h"

namespace kaveno::transport {

enum class IoStatus {
  kDone,      // all bytes written, or at least one byte read
  kTimedOut,  // the deadline passed first
  kLinkDown,  // the port was lost: hang-up or I/O error
  kFailed,    // any other error
};

struct ReadResult {
  IoStatus status;
  std::size_t count;  // bytes read when kDone
};

class Transport {
 public:
  virtual ~Transport() = default;  // closes the port

  // Writes every byte, waiting for room in the output buffer until the deadline.
  virtual IoStatus write(std::span<const std::uint8_t> bytes, const Deadline &deadline) = 0;
  // Reads what is there, or waits for the first bytes until the deadline. A deadline that
  // has passed still returns the bytes already waiting.
  virtual ReadResult read(std::span<std::uint8_t> out, const Deadline &deadline) = 0;
  // Drops every byte received and not yet read.
  virtual void discard_input() = 0;

  // While on, waits of the calling thread end as close to their deadlines as the system
  // allows (the pings of a scan keep their spacing so); off gives the thread its own back.
  virtual void set_precise_waits(bool on) = 0;

  // `baud` is not 0.
  bool set_baud(std::uint32_t baud) {
    if (!apply_baud(baud)) return false;
    baud_ = baud;
    return true;
  }
  std::uint32_t baud() const { return baud_; }
  // How long the adapter may hold received bytes before passing them on.
  std::chrono::microseconds latency() const { return latency_; }
  // Whether the port is lost, asking the system (it stays lost).
  bool probe_lost() {
    if (!lost_ && port_gone()) lost_ = true;
    return lost_;
  }
  // Whether a read, a write or a probe found the port lost: no system call, for the hot path.
  bool known_lost() const { return lost_; }

 protected:
  Transport() = default;
  Transport(const Transport &) = delete;
  Transport &operator=(const Transport &) = delete;

  // The port is set up at `baud`, behind an adapter that holds bytes up to `latency`.
  void opened(std::uint32_t baud, std::chrono::microseconds latency) {
    baud_ = baud;
    latency_ = latency;
  }
  // A read, a write or the system found the port lost, for good.
  void mark_lost() { lost_ = true; }

 private:
  // The system's part of set_baud(): true when the driver took the rate.
  virtual bool apply_baud(std::uint32_t baud) = 0;
  // Asks the system whether the port is gone.
  virtual bool port_gone() = 0;

  std::uint32_t baud_ = 0;
  std::chrono::microseconds latency_{};
  bool lost_ = false;
};

// Opens the port a user names (rules of the operating system's port names) at `baud`, which is
// not 0. Null when it cannot be opened. Defined by the transport file built for this
// operating system.
std::unique_ptr<Transport> open_port(std::string_view name, std::uint32_t baud);

}  // namespace kaveno::transport
