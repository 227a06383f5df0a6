#include "serve_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "faults.h"
#include "line_speed.h"

namespace vsb {

namespace {

using kaveno::protocol::Packet;
using kaveno::protocol::ScanResult;

// An unfinished packet this old is dropped when more bytes come, so a client that gave up
// half-way does not swallow the next client's packets.
constexpr auto kStaleInput = std::chrono::milliseconds(500);

std::int64_t monotonic_us(Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
}

timespec until(Clock::time_point due, Clock::time_point now) {
  const auto wait = std::max(Clock::duration::zero(), due - now);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

// `header` starts at the FF FF of a packet the scanner found corrupt. Only a complete packet
// with a bad checksum is answered; an impossible length is noise.
std::vector<Answer> corrupt_packet(const std::vector<Servo> &servos,
                                   std::span<const std::uint8_t> header, std::uint32_t baud) {
  const std::uint8_t length = header[3];
  if (length < 2) return {};
  return checksum_failure(servos, header[2], header[4], baud);
}

}  // namespace

ServeLoop::~ServeLoop() {
  stop();
  for (const int fd : {wake_, taken_wanted_}) {
    if (fd >= 0) close(fd);
  }
}

std::string ServeLoop::start() {
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  taken_wanted_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0 || taken_wanted_ < 0) {
    return std::string("cannot make an eventfd: ") + std::strerror(errno);
  }
  serving_ = true;
  thread_ = std::thread([this] { run(); });
  return {};
}

void ServeLoop::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  thread_.join();
}

void ServeLoop::wait_until_taken() {
  std::unique_lock lock(taken_mutex_);
  if (!serving_) return;
  const std::uint64_t mine = ++taken_asked_;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(taken_wanted_, &one, sizeof one);
  taken_changed_.wait(lock, [&] { return taken_answered_ >= mine || !serving_; });
}

void ServeLoop::run() {
  for (;;) {
    std::array<pollfd, 4> fds{
        {{wake_, POLLIN, 0}, {pty_.opens(), POLLIN, 0}, {taken_wanted_, POLLIN, 0},
         {master_, POLLIN, 0}}};
    const auto next = link_.next_due();
    const timespec timeout = next ? until(*next, Clock::now()) : timespec{};
    const nfds_t count = master_readable_ ? 4 : 3;
    if (ppoll(fds.data(), count, next ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
      break;
    }
    if (fds[0].revents != 0) break;
    take_adapter();  // a change made while waiting applies from here on
    // Opening the port resets a USB adapter: what it held for an earlier client is gone.
    if (fds[1].revents != 0 && pty_.take_opens()) link_.drop_held();
    if (fds[3].revents != 0) read_input();
    if (fds[2].revents != 0) answer_waits();
    send(link_.due(Clock::now()));
  }
  {
    std::lock_guard lock(taken_mutex_);
    serving_ = false;
  }
  taken_changed_.notify_all();
}

void ServeLoop::answer_waits() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t reset = read(taken_wanted_, &count, sizeof count);
  std::uint64_t asked = 0;
  {
    std::lock_guard lock(taken_mutex_);
    asked = taken_asked_;
  }
  // A read that finds the terminal empty has first waited for the bytes still on their way
  // into it, so every byte written before the waits were asked for is taken by the end.
  while (master_readable_ && read_input()) {
  }
  {
    std::lock_guard lock(taken_mutex_);
    taken_answered_ = asked;
  }
  taken_changed_.notify_all();
}

void ServeLoop::take_adapter() {
  std::lock_guard lock(state_.mutex);
  link_.set_adapter(state_.adapter);
}

bool ServeLoop::read_input() {
  std::array<std::uint8_t, 4096> chunk{};
  const ssize_t size = read(master_, chunk.data(), chunk.size());
  if (size < 0 && errno == EINTR) return true;
  if (size < 0 && errno == EAGAIN) return false;
  if (size <= 0) {
    master_readable_ = false;  // the terminal is gone; wait for stop()
    return false;
  }
  const auto bytes = std::span(chunk).first(static_cast<std::size_t>(size));
  take_input(bytes, Clock::now(), line_speed(master_));
  return true;
}

void ServeLoop::take_input(std::span<const std::uint8_t> chunk, Clock::time_point now,
                           std::uint32_t baud) {
  if (!input_.empty() && now - last_input_ > kStaleInput) input_.clear();
  last_input_ = now;

  std::lock_guard lock(state_.mutex);
  for (Servo &servo : state_.servos) servo.advance(now);
  for (const std::uint8_t byte : chunk) {
    const ClientLink::FromClient sent = link_.from_client(byte, now, baud);
    count_collisions(now, sent.garbled_answers);
    if (!sent.heard) {
      input_.clear();  // the packet it belonged to is lost with it
      continue;
    }
    input_.push_back(byte);
    take_packets(now, *sent.heard, baud);
  }
}

void ServeLoop::take_packets(Clock::time_point now, Clock::time_point heard, std::uint32_t baud) {
  std::size_t at = 0;
  for (;;) {
    const auto rest = std::span(input_).subspan(at);
    Packet packet;
    const auto [result, consumed] = kaveno::protocol::scan(rest, packet);
    if (result == ScanResult::kIncomplete) {
      at += consumed;
      break;
    }
    const std::vector<Answer> answers =
        result == ScanResult::kPacket
            ? take_packet(packet, now, baud)
            : corrupt_packet(state_.servos, rest.subspan(consumed - 2), baud);
    at += consumed;
    for (const Answer &answer : answers) queue(answer, now, heard, baud);
  }
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<Answer> ServeLoop::take_packet(const Packet &packet, Clock::time_point now,
                                           std::uint32_t baud) {
  const auto params = packet.parameters();
  ReceivedPacket received{
      monotonic_us(now), packet.id, packet.code, {params.begin(), params.end()}};
  log_.append(received);
  if (state_.keep_received) state_.received.push_back(std::move(received));
  return carry_out(state_.servos, packet, baud, now);
}

void ServeLoop::count_collisions(Clock::time_point now, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    ++state_.collisions;
    log_.append_collision(monotonic_us(now), state_.collisions);
  }
}

void ServeLoop::queue(const Answer &answer, Clock::time_point now, Clock::time_point heard,
                      std::uint32_t baud) {
  const std::vector<std::uint8_t> bytes = answer_bytes(answer, state_.faults);
  if (bytes.empty()) return;
  const Clock::time_point ready = heard + answer.return_delay + state_.faults.answer_delay;
  count_collisions(now, link_.to_client(bytes, ready, baud));
}

void ServeLoop::send(std::span<const std::uint8_t> bytes) {
  // Bytes that do not fit the terminal's buffer are lost, as on a wire nobody listens to.
  while (!bytes.empty()) {
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

}  // namespace vsb
