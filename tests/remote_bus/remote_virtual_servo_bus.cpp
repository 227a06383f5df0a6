// vsb::VirtualServoBus for tests built for Windows: the bus runs natively in vsb-host, which
// started the test under Wine, and appears here as a COM port; every call is one request on
// the control port that vsb-host names in KV_BUS_CONTROL.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>

#include "control_protocol.h"
#include "virtual_servo_bus.h"

namespace vsb {

namespace {

// The control port, opened once per process and shared by every bus.
class ControlPort {
 public:
  static ControlPort &instance() {
    // Built on the first call; a failed open is kept in problem_ and not tried again, so later
    // buses report the same problem.
    static ControlPort port;
    return port;
  }

  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  const std::string &problem() const { return problem_; }

  // Sends one request and returns its reply line (an empty one when the channel broke).
  std::string ask(const std::string &request) {
    // Held from the write until the reply is read: replies do not say which request they answer,
    // so a second request in between could take the wrong line.
    const std::lock_guard lock(mutex_);
    const std::string line = request + "\n";
    DWORD written = 0;
    if (!ok() ||
        !WriteFile(handle_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
      return {};
    }
    return read_line();
  }

 private:
  std::string read_line() {
    std::string line;
    for (;;) {
      // One fill() may bring part of a line or more than one; whatever follows the newline stays
      // in buffer_ for the next call.
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (!fill()) return {};
    }
  }

  ControlPort() {
    const char *name = std::getenv(kControlPortVariable);
    if (name == nullptr) {
      problem_ = std::string(kControlPortVariable) + " is not set: run the test through vsb-host";
      return;
    }
    const std::string device = std::string(R"(\\.\)") + name;
    handle_ = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          0, nullptr);
    if (!ok()) problem_ = "cannot open the control port " + device;
    // With all timeouts zero, ReadFile has no time limit and waits until the full count it was
    // asked for has come.
    COMMTIMEOUTS wait_for_every_byte{};
    SetCommTimeouts(handle_, &wait_for_every_byte);
  }

  // Waits for one byte, then takes whatever else has come.
  bool fill() {
    char bytes[4096];
    DWORD count = 0;
    // Asking for more than one byte here would block until that many had arrived, even with a
    // whole short reply already waiting.
    if (!ReadFile(handle_, bytes, 1, &count, nullptr) || count == 0) return false;
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(handle_, &errors, &status) && status.cbInQue > 0) {
      DWORD more = 0;
      // cbInQue counts bytes that have already arrived, so this second read does not wait. One
      // place in the buffer is taken by the first byte, which leaves at most 4095.
      const DWORD wanted = std::min<DWORD>(status.cbInQue, sizeof bytes - 1);
      if (ReadFile(handle_, bytes + 1, wanted, &more, nullptr)) count += more;
    }
    buffer_.append(bytes, count);
    return true;
  }

  std::mutex mutex_;  // one exchange at a time
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string problem_;
  std::string buffer_;
};

std::string join_ids(const std::vector<std::uint8_t> &ids) {
  std::string text;
  for (std::uint8_t id : ids) {
    if (!text.empty()) text += ',';
    text += std::to_string(id);
  }
  return text;
}

// Takes two digits at a time, so "1e00" gives 0x1e and 0x00, while the single character "-" makes
// no pair and gives no bytes.
std::vector<std::uint8_t> from_hex(const std::string &text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
  }
  return bytes;
}

std::string to_hex(const std::vector<std::uint8_t> &bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    // High half first: 0x0f becomes "0f", so every byte keeps two digits and from_hex() on the
    // host can split them.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text.empty() ? "-" : text;
}

}  // namespace

struct VirtualServoBus::Impl {
  std::string number;  // the bus's number on the control channel
  std::string device_path;
  std::string error;

  // The reply's words after "ok"; empty when the request failed.
  std::string ask(const std::string &request) const {
    const std::string reply = ControlPort::instance().ask(number + " " + request);
    // "ok 2047" is cut after the space to "2047"; a bare "ok" has no space, so the cut at 2 leaves
    // an empty string rather than starting past the end.
    return reply.rfind("ok", 0) == 0 ? reply.substr(reply.size() > 2 ? 3 : 2) : std::string{};
  }
  unsigned long number_of(const std::string &request) const {
    const std::string value = ask(request);
    // An empty answer becomes 0 because stoul would throw on it; a failed request therefore reads
    // the same as a value of 0.
    return value.empty() ? 0 : std::stoul(value);
  }
};

VirtualServoBus::VirtualServoBus(BusOptions options) : impl_(std::make_unique<Impl>()) {
  ControlPort &control = ControlPort::instance();
  if (!control.ok()) {
    impl_->error = control.problem();
    return;
  }
  // The open request carries only ids and a port name, so these options are refused with an error
  // instead of being silently dropped.
  if (!options.link.empty() || !options.log_path.empty()) {
    impl_->error = "links and logs of a bus under vsb-host are not supported";
    return;
  }
  const std::string reply = control.ask("open " + join_ids(options.ids) + " " + options.name);
  std::istringstream words(reply);
  std::string status;
  std::string port;
  // "ok 1 COM20" gives number "1" and port "COM20". After an error reply number holds a stray
  // word, but error is then set, so ok() is false and the destructor sends no close.
  words >> status >> impl_->number >> port;
  if (status != "ok") {
    impl_->error = reply.empty() ? "the control port broke" : reply;
    return;
  }
  impl_->device_path = R"(\\.\)" + port;
  // The host builds the bus with default adapter settings, so the wanted ones follow as separate
  // requests; they need number, which the open reply has just filled in.
  set_latency(options.adapter.latency);
  set_echo(options.adapter.echo);
  set_wire(options.adapter.wire);
  set_usb_frames(options.adapter.usb_frames);
}

VirtualServoBus::~VirtualServoBus() {
  // A bus that failed to open has no number on the host, so there is nothing to close.
  if (ok()) impl_->ask("close");
}

const std::string &VirtualServoBus::device_path() const { return impl_->device_path; }
bool VirtualServoBus::ok() const { return impl_->error.empty(); }
const std::string &VirtualServoBus::error() const { return impl_->error; }

std::uint8_t VirtualServoBus::byte_at(std::uint8_t id, std::uint8_t reg) const {
  return static_cast<std::uint8_t>(
      impl_->number_of("byte " + std::to_string(id) + " " + std::to_string(reg)));
}

std::uint16_t VirtualServoBus::word_at(std::uint8_t id, std::uint8_t reg) const {
  return static_cast<std::uint16_t>(
      impl_->number_of("word " + std::to_string(id) + " " + std::to_string(reg)));
}

void VirtualServoBus::poke_byte(std::uint8_t id, std::uint8_t reg, std::uint8_t value) {
  impl_->ask("poke_byte " + std::to_string(id) + " " + std::to_string(reg) + " " +
             std::to_string(value));
}

void VirtualServoBus::poke_word(std::uint8_t id, std::uint8_t reg, std::uint16_t value) {
  impl_->ask("poke_word " + std::to_string(id) + " " + std::to_string(reg) + " " +
             std::to_string(value));
}

std::vector<ReceivedPacket> VirtualServoBus::received() const {
  std::istringstream words(impl_->ask("received"));
  unsigned long count = 0;
  // A failed request gives an empty stream, which leaves count at 0 and the result empty.
  words >> count;
  std::vector<ReceivedPacket> packets;
  for (unsigned long i = 0; i < count; ++i) {
    ReceivedPacket packet{};
    // Read as unsigned because extracting into a std::uint8_t would take a single character: "12"
    // would give the code of '1'.
    unsigned id = 0;
    unsigned instruction = 0;
    std::string params;
    words >> packet.time_us >> id >> instruction >> params;
    packet.id = static_cast<std::uint8_t>(id);
    packet.instruction = static_cast<std::uint8_t>(instruction);
    packet.params = from_hex(params);
    packets.push_back(std::move(packet));
  }
  return packets;
}

void VirtualServoBus::clear_received() { impl_->ask("clear"); }

std::size_t VirtualServoBus::collisions() const { return impl_->number_of("collisions"); }

void VirtualServoBus::set_silent(std::uint8_t id, bool silent) {
  impl_->ask("silent " + std::to_string(id) + (silent ? " 1" : " 0"));
}

void VirtualServoBus::set_corrupt_checksum(std::uint8_t id, bool corrupt) {
  impl_->ask("corrupt " + std::to_string(id) + (corrupt ? " 1" : " 0"));
}

void VirtualServoBus::set_noise(std::vector<std::uint8_t> bytes) {
  // No bytes are sent as "-", since the host needs a word after "noise"; it reads that as an empty
  // list, which turns the noise off.
  impl_->ask("noise " + to_hex(bytes));
}

void VirtualServoBus::set_answer_delay(std::chrono::microseconds delay) {
  // Negative delays become 0: the host reads an unsigned number, and text such as "-5" would wrap
  // round to a huge one there. The explicit long long gives both arguments of max one type.
  impl_->ask("delay " + std::to_string(std::max<long long>(0, delay.count())));
}

void VirtualServoBus::set_latency(std::chrono::milliseconds latency) {
  // Clamped at 0 for the same reason as the answer delay.
  impl_->ask("latency " + std::to_string(std::max<long long>(0, latency.count())));
}

void VirtualServoBus::set_echo(bool echo) { impl_->ask(echo ? "echo 1" : "echo 0"); }

void VirtualServoBus::set_wire(bool wire) { impl_->ask(wire ? "wire 1" : "wire 0"); }

void VirtualServoBus::set_usb_frames(bool usb_frames) {
  impl_->ask(usb_frames ? "usb_frames 1" : "usb_frames 0");
}

void VirtualServoBus::hang_up() { impl_->ask("hang_up"); }

}  // namespace vsb
