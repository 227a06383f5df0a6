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
#include <string>
#include <string_view>

#include "deadline.h"

namespace kaveno::transport {

enum class IoStatus {
  kDone,      // all bytes written, or at least one byte read
  kTimedOut,  // the deadline passed first
  kLinkDown,  // the port was lost: hang-up or I/O error
  kFailed,    // any other error
};

// Whether a line that the driver reads back at `line` (0: it cannot tell) runs at `baud`.
bool line_runs_at(std::uint32_t line, std::uint32_t baud);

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

  // `baud` is not 0. False when the driver refused it, or took it and runs the line at
  // another rate (see runs_at); the line is then back at the rate it had.
  bool set_baud(std::uint32_t baud);
  std::uint32_t baud() const { return baud_; }
  // Whether the line runs at `baud` as the driver reads it back, within the 3 % a servo
  // tolerates: a driver may take a rate its UART cannot run and keep another. True where the
  // driver cannot tell.
  bool runs_at(std::uint32_t baud);
  // The rate the line runs at as the driver reads it back (0: it cannot tell), and the highest
  // rate its UART's base clock gives (0: it does not say).
  virtual std::uint32_t line_baud() = 0;
  virtual std::uint32_t highest_baud() = 0;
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

// Why a port did not open, and where its name led.
struct OpenFailure {
  int failure = 0;       // KV_OPEN_* of the public header; 0 when it opened
  int system_error = 0;  // errno, or GetLastError() on Windows, of the call that failed
  std::uint32_t line_baud = 0;     // KV_OPEN_RATE_NOT_RUN: the rate the line runs at
  std::uint32_t highest_baud = 0;  // and the highest its UART gives, where the driver says
  std::string path;                // the device the name led to
};

// Opens the port a user names (rules of the operating system's port names) at `baud`, which is
// not 0, and refuses it when the line does not run at that rate. Null when it cannot be
// opened, with `why` filled; `why.path` is set either way.
std::unique_ptr<Transport> open_port(std::string_view name, std::uint32_t baud, OpenFailure &why);
// The port opened, kept only when its line runs at `baud`.
std::unique_ptr<Transport> keep_if_runs_at(std::unique_ptr<Transport> port, std::uint32_t baud,
                                           OpenFailure &why);
// The operating system's part of open_port(), defined by the transport file built for it.
std::unique_ptr<Transport> open_system_port(std::string_view name, std::uint32_t baud,
                                            OpenFailure &why);

}  // namespace kaveno::transport
