// Serial ports on Linux: raw 8N1 through termios2 (any baud rate the driver takes, read back),
// exclusive access, low latency where the driver offers it (given back at close), and the
// adapter's latency timer from sysfs.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "baud_rates.h"
#include "kaveno_x32.h"
#include "port_path_posix.h"
#include "transport.h"

namespace kaveno::transport {

namespace {

constexpr short kLostEvents = POLLHUP | POLLERR | POLLNVAL;

timespec to_timespec(Clock::duration duration) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// poll() on one descriptor until the deadline: the events seen, 0 on time-out, -1 on error.
int wait_for(int fd, short events, const Deadline &deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const timespec timeout = to_timespec(deadline.remaining());
    const int ready = ppoll(&entry, 1, &timeout, nullptr);
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

void make_raw(termios2 &settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF | IXANY | INPCK);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

void set_speed(termios2 &settings, std::uint32_t baud) {
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = baud;
  settings.c_ospeed = baud;
}

// The rate to ask the driver for. A driver refuses a rate above its UART's base clock and keeps
// the line at its old rate (a 16550 asked for 117647, what servos call 115200, stays at 9600),
// also where the base clock itself is within the 3 % a servo tolerates: then it is asked for
// the base clock, which the read-back still checks.
std::uint32_t rate_to_ask(int fd, std::uint32_t baud) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || serial.baud_base <= 0) return baud;
  const auto highest = static_cast<std::uint32_t>(serial.baud_base);
  return baud > highest && servo_registers::within_tolerance(highest, baud) ? highest : baud;
}

// Once what was written before has left at the old settings (TCSETSW2): a packet sent just
// before a change of rate goes out whole at its own rate.
template <typename Change>
bool change_settings(int fd, Change change) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  change(settings);
  return ioctl(fd, TCSETSW2, &settings) == 0;
}

// Asks the driver for low latency, best effort: drivers without the flag (and
// pseudo-terminals) keep their latency. True when it set the flag, which the close clears
// again: the change would otherwise outlive the handle (a udev rule makes it for good).
bool ask_low_latency(int fd) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0) {
    return false;
  }
  serial.flags |= ASYNC_LOW_LATENCY;
  return ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

void give_back_low_latency(int fd) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
  serial.flags &= ~ASYNC_LOW_LATENCY;
  ioctl(fd, TIOCSSERIAL, &serial);
}

// USB serial adapters publish their latency timer (in ms) beside the device; others have none.
// Read before the library asks for low latency: with the flag set, a driver shows 1 ms also
// where its chip keeps its own timer.
std::chrono::microseconds adapter_latency(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return {};
  const std::string path = "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                           std::to_string(minor(info.st_rdev)) + "/device/latency_timer";
  std::ifstream file(path);
  unsigned milliseconds = 0;
  if (!(file >> milliseconds)) return {};
  return std::chrono::milliseconds(milliseconds);
}

class LinuxSerial final : public Transport {
 public:
  // Takes over `fd`, which is locked for this handle.
  explicit LinuxSerial(int fd) : fd_(fd) {}

  ~LinuxSerial() override {
    if (lowered_latency_) give_back_low_latency(fd_);
    // Another process (the virtual servo bus) may keep the terminal open, and the
    // exclusive flag would outlive this handle.
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }

  // Sets the line up; the KV_OPEN_* failure and errno when it cannot.
  bool start(std::uint32_t baud, OpenFailure &why) {
    if (ioctl(fd_, TIOCEXCL) != 0) return fail(KV_OPEN_SYSTEM_ERROR, why);
    if (!change_settings(fd_, [rate = rate_to_ask(fd_, baud)](termios2 &settings) {
          make_raw(settings);
          set_speed(settings, rate);
        })) {
      return fail(KV_OPEN_SETTINGS_REFUSED, why);
    }
    const std::chrono::microseconds latency = adapter_latency(fd_);
    lowered_latency_ = ask_low_latency(fd_);
    opened(baud, latency);
    discard_input();
    return true;
  }

  IoStatus write(std::span<const std::uint8_t> bytes, const Deadline &deadline) override {
    std::size_t done = 0;
    while (done < bytes.size() && !known_lost()) {
      const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (written > 0) {
        done += static_cast<std::size_t>(written);
      } else if (written == 0 || errno == EAGAIN) {
        const int events = wait_for(fd_, POLLOUT, deadline);
        if (events == 0) return IoStatus::kTimedOut;
        if (events < 0) return IoStatus::kFailed;
        if ((events & POLLOUT) == 0 && (events & kLostEvents) != 0) mark_lost();
      } else if (errno == EIO || errno == ENXIO || errno == EPIPE || errno == ENODEV) {
        mark_lost();
      } else if (errno != EINTR) {
        return IoStatus::kFailed;
      }
    }
    return known_lost() ? IoStatus::kLinkDown : IoStatus::kDone;
  }

  ReadResult read(std::span<std::uint8_t> out, const Deadline &deadline) override {
    while (!known_lost()) {
      const int events = wait_for(fd_, POLLIN, deadline);
      if (events == 0) return {IoStatus::kTimedOut, 0};
      if (events < 0) return {IoStatus::kFailed, 0};
      if ((events & POLLIN) == 0) {
        mark_lost();  // hang-up or error with nothing left to read
        break;
      }
      const ssize_t count = ::read(fd_, out.data(), out.size());
      if (count > 0) return {IoStatus::kDone, static_cast<std::size_t>(count)};
      // A terminal reads 0 bytes only once it has been hung up.
      if (count == 0 || (errno != EAGAIN && errno != EINTR)) mark_lost();
    }
    return {IoStatus::kLinkDown, 0};
  }

  void discard_input() override { ioctl(fd_, TCFLSH, TCIFLUSH); }

  // The timer slack of the thread (50 us by default) lets a poll end that much late.
  void set_precise_waits(bool on) override {
    if (on) {
      saved_slack_ = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
      prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    } else if (saved_slack_ > 0) {
      prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_slack_), 0, 0, 0);
    }
  }

 private:
  bool apply_baud(std::uint32_t baud) override {
    return change_settings(
        fd_, [rate = rate_to_ask(fd_, baud)](termios2 &settings) { set_speed(settings, rate); });
  }

  // A driver whose UART cannot run a rate may take it and keep the line at another: its
  // settings read back the rate the line runs.
  std::uint32_t line_baud() override {
    termios2 settings{};
    if (ioctl(fd_, TCGETS2, &settings) != 0) return 0;
    return settings.c_ospeed;
  }

  std::uint32_t highest_baud() override {
    serial_struct serial{};
    if (ioctl(fd_, TIOCGSERIAL, &serial) != 0 || serial.baud_base <= 0) return 0;
    return static_cast<std::uint32_t>(serial.baud_base);
  }

  static bool fail(int failure, OpenFailure &why) {
    why.failure = failure;
    why.system_error = errno;
    return false;
  }

  bool port_gone() override {
    pollfd entry{fd_, 0, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & kLostEvents) != 0;
  }

  int fd_;
  int saved_slack_ = 0;          // the calling thread's timer slack, while waits are precise
  bool lowered_latency_ = false;  // this handle set the driver's low-latency flag
};

// What a failed open() of the device at `path` means.
int open_failure(int error, const std::string &path) {
  struct stat link {};
  switch (error) {
    case ENOENT:
      return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) ? KV_OPEN_STALE_LINK
                                                                        : KV_OPEN_NO_SUCH_PORT;
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
      return KV_OPEN_NO_SUCH_PORT;
    case EACCES:
    case EPERM:
      return KV_OPEN_NO_PERMISSION;
    case EBUSY:  // another handle set the exclusive flag
      return KV_OPEN_BUSY;
    case EISDIR:
      return KV_OPEN_NOT_A_SERIAL_PORT;
    default:
      return KV_OPEN_SYSTEM_ERROR;
  }
}

// Opens the terminal at `path`. Null when it cannot be opened, is not a terminal, is held by
// another handle or process, or refuses the settings; `why` says which.
std::unique_ptr<Transport> open_serial_device(const std::string &path, std::uint32_t baud,
                                              OpenFailure &why) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why.system_error = errno;
    why.failure = open_failure(why.system_error, path);
    return nullptr;
  }
  // The advisory lock also holds against a second opener running as root, whom the
  // exclusive flag lets through.
  const bool terminal = isatty(fd) == 1;
  if (!terminal || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    why.system_error = errno;
    why.failure = terminal ? KV_OPEN_BUSY : KV_OPEN_NOT_A_SERIAL_PORT;
    close(fd);
    return nullptr;
  }
  auto port = std::make_unique<LinuxSerial>(fd);
  if (!port->start(baud, why)) return nullptr;
  return port;
}

}  // namespace

std::unique_ptr<Transport> open_system_port(std::string_view name, std::uint32_t baud,
                                            OpenFailure &why) {
  const auto path = ports::device_path(name);
  if (!path) {
    why.failure = KV_OPEN_NOT_A_PORT_NAME;
    return nullptr;
  }
  why.path = *path;
  return open_serial_device(*path, baud, why);
}

}  // namespace kaveno::transport
