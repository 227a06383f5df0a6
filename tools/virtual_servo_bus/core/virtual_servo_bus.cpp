/*
 * Builds a bus of simulated servos behind a pseudo-terminal and gives callers access to its state
 * while it serves. The constructor runs set_up(); its first problem becomes error(), and
 * tear_down() undoes what was done until then. The state is handed to the serving loop, so from
 * then on the methods here lock state.mutex to read or change it. Calls for one servo go through
 * with_servo(), which also brings the motion up to date.
 */
#include "virtual_servo_bus.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "bus_state.h"
#include "json_log.h"
#include "packet.h"
#include "port_links.h"
#include "pseudo_terminal.h"
#include "serve_loop.h"

namespace vsb {

namespace {

// Servo k starts at 1000 + 500 x (index of k), clamped to the travel.
std::uint16_t start_position(std::size_t index) {
  // The sixth servo starts at 1000 + 500 x 5 = 3500. The limit is applied in size_t, before the
  // narrowing to 16 bits, so a large index cannot wrap round to a low position.
  return static_cast<std::uint16_t>(std::min<std::size_t>(1000 + 500 * index, reg::kMaxPosition));
}

// Gives the first problem found, or an empty string. Ids must differ because with_servo() stops at
// the first match; an empty list passes.
std::string check_ids(const std::vector<std::uint8_t> &ids) {
  std::set<std::uint8_t> seen;
  for (std::uint8_t id : ids) {
    if (id > kaveno::protocol::kMaxServoId) {
      return "id " + std::to_string(id) + " is not a servo id (0-253)";
    }
    if (!seen.insert(id).second) return "id " + std::to_string(id) + " is given twice";
  }
  return {};
}

// Marking an id twice, or clearing one that was not marked, changes nothing.
void mark(std::set<std::uint8_t> &ids, std::uint8_t id, bool marked) {
  if (marked) {
    ids.insert(id);
  } else {
    ids.erase(id);
  }
}

}  // namespace

struct VirtualServoBus::Impl {
  std::string error;
  std::string device_path;
  PseudoTerminal pty;
  std::optional<NameLink> name_link;
  // Holds just the links that add_link() managed to place, so tear_down() leaves alone a path
  // where placing failed.
  std::vector<std::string> links;
  JsonLog log;
  BusState state;
  // Declared last and so destroyed first, ahead of the terminal, the state and the log it is built
  // on.
  std::optional<ServeLoop> loop;

  std::string set_up(const BusOptions &options);
  std::string add_link(const std::string &path);
  void tear_down();

  template <typename Visit>
  bool with_servo(std::uint8_t id, Visit visit);
};

// Returns at the first problem and leaves the clean-up to the constructor. The ids come first, as
// checking them opens nothing, and the loop comes last, so that it starts with all servos and
// settings in place.
std::string VirtualServoBus::Impl::set_up(const BusOptions &options) {
  if (std::string problem = check_ids(options.ids); !problem.empty()) return problem;
  if (std::string problem = pty.open(); !problem.empty()) return problem;
  // Both kinds of link point at this path, so the terminal has to be open before they are made.
  device_path = pty.slave_path();
  if (!options.name.empty()) {
    name_link.emplace(options.name, device_path);
    if (!name_link->error().empty()) return name_link->error();
  }
  if (!options.link.empty()) {
    if (std::string problem = add_link(options.link); !problem.empty()) return problem;
  }
  if (!options.log_path.empty()) {
    if (std::string problem = log.open(options.log_path); !problem.empty()) return problem;
  }
  // One time for all servos, so their motions start at the same instant.
  const auto now = Clock::now();
  for (std::size_t i = 0; i < options.ids.size(); ++i) {
    state.servos.emplace_back(options.ids[i], start_position(i), now);
  }
  state.keep_received = options.keep_received;
  state.adapter = options.adapter;
  loop.emplace(pty, state, log);
  return loop->start();
}

std::string VirtualServoBus::Impl::add_link(const std::string &path) {
  std::string problem = place_link(device_path, path);
  if (problem.empty()) links.push_back(path);
  return problem;
}

// Stops the loop before closing the terminal it serves. After a failed set_up() this runs in the
// constructor and again in the destructor, so every step has to bear repeating; clearing `links`
// keeps the second run from removing them again.
void VirtualServoBus::Impl::tear_down() {
  loop.reset();
  name_link.reset();
  for (const std::string &path : links) remove_link(device_path, path);
  links.clear();
  pty.close();
}

// Calls visit(servo, now) with the servo `id` advanced to now, under the lock; false when
// no such servo is on the bus.
template <typename Visit>
bool VirtualServoBus::Impl::with_servo(std::uint8_t id, Visit visit) {
  std::lock_guard lock(state.mutex);
  auto &servos = state.servos;
  // The id is read from each servo's table, so a poked id counts from the next call. If a poke
  // gives two servos the same id, the earlier one in the list is found.
  auto found = std::find_if(servos.begin(), servos.end(),
                            [id](const Servo &servo) { return servo.id() == id; });
  if (found == servos.end()) return false;
  const auto now = Clock::now();
  found->advance(now);
  visit(*found, now);
  return true;
}

VirtualServoBus::VirtualServoBus(BusOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->error = impl_->set_up(options);
  if (!impl_->error.empty()) {
    impl_->tear_down();
    // Set-up may have failed after the path was stored; clearing it keeps the path empty whenever
    // ok() is false.
    impl_->device_path.clear();
  }
}

VirtualServoBus::~VirtualServoBus() { impl_->tear_down(); }

const std::string &VirtualServoBus::device_path() const { return impl_->device_path; }
bool VirtualServoBus::ok() const { return impl_->error.empty(); }
const std::string &VirtualServoBus::error() const { return impl_->error; }

std::uint8_t VirtualServoBus::byte_at(std::uint8_t id, std::uint8_t reg) const {
  std::uint8_t value = 0;
  // The value is copied out under the lock; with no such servo the lambda does not run and the 0
  // stays.
  impl_->with_servo(id, [&](Servo &servo, Clock::time_point) { value = servo.table().byte(reg); });
  return value;
}

std::uint16_t VirtualServoBus::word_at(std::uint8_t id, std::uint8_t reg) const {
  std::uint16_t value = 0;
  impl_->with_servo(id, [&](Servo &servo, Clock::time_point) { value = servo.table().word(reg); });
  return value;
}

void VirtualServoBus::poke_byte(std::uint8_t id, std::uint8_t reg, std::uint8_t value) {
  const std::array<std::uint8_t, 1> bytes{value};
  impl_->with_servo(id, [&](Servo &servo, Clock::time_point now) { servo.poke(reg, bytes, now); });
}

void VirtualServoBus::poke_word(std::uint8_t id, std::uint8_t reg, std::uint16_t value) {
  // Low byte first: 2048 (0x0800) is stored as 0x00, 0x08. Both go in one poke, so the motion is
  // not advanced with half a new word.
  const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(value & 0xFF),
                                          static_cast<std::uint8_t>(value >> 8)};
  impl_->with_servo(id, [&](Servo &servo, Clock::time_point now) { servo.poke(reg, bytes, now); });
}

void VirtualServoBus::power_cycle(std::uint8_t id) {
  impl_->with_servo(id, [](Servo &servo, Clock::time_point now) { servo.power_cycle(now); });
}

void VirtualServoBus::power_cycle() {
  // One lock and one time cover all servos, so no other holder of the lock finds some cycled and
  // others not.
  std::lock_guard lock(impl_->state.mutex);
  const auto now = Clock::now();
  for (Servo &servo : impl_->state.servos) servo.power_cycle(now);
}

std::vector<ReceivedPacket> VirtualServoBus::received() const {
  std::lock_guard lock(impl_->state.mutex);
  // Returns a copy made under the lock, which the caller can read while the bus goes on receiving.
  return impl_->state.received;
}

void VirtualServoBus::clear_received() {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.received.clear();
}

void VirtualServoBus::wait_until_taken() {
  // There is no loop after a failed set-up or hang_up(); the call then returns at once.
  if (impl_->loop) impl_->loop->wait_until_taken();
}

std::size_t VirtualServoBus::collisions() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.collisions;
}

void VirtualServoBus::set_silent(std::uint8_t id, bool silent) {
  std::lock_guard lock(impl_->state.mutex);
  mark(impl_->state.faults.silent, id, silent);
}

void VirtualServoBus::set_corrupt_checksum(std::uint8_t id, bool corrupt) {
  std::lock_guard lock(impl_->state.mutex);
  mark(impl_->state.faults.corrupt_checksum, id, corrupt);
}

void VirtualServoBus::set_noise(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.faults.noise = std::move(bytes);
}

void VirtualServoBus::set_answer_delay(std::chrono::microseconds delay) {
  std::lock_guard lock(impl_->state.mutex);
  // A negative delay counts as none.
  impl_->state.faults.answer_delay = std::max(delay, std::chrono::microseconds::zero());
}

void VirtualServoBus::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.adapter.latency = std::max(latency, std::chrono::milliseconds::zero());
}

void VirtualServoBus::set_echo(bool echo) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.adapter.echo = echo;
}

void VirtualServoBus::set_wire(bool wire) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.adapter.wire = wire;
}

void VirtualServoBus::set_usb_frames(bool usb_frames) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.adapter.usb_frames = usb_frames;
}

// Leaves the links, error() and device_path() as they are: ok() stays true, and the links go in
// the destructor. The servos can still be read and poked, since their state does not belong to the
// loop.
void VirtualServoBus::hang_up() {
  impl_->loop.reset();
  impl_->pty.close();
}

}  // namespace vsb
