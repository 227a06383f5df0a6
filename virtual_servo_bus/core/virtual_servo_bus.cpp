/*
 * Answers every call on the bus with a fixed result, whatever options it was built with. ok() is
 * false and error() gives the reason, reads return 0, received() is empty, and the pokes and
 * setters change nothing.
 */
#include "virtual_servo_bus.h"

namespace vsb {

struct VirtualServoBus::Impl {
  std::string device_path;
  std::string error = "not implemented yet";
};

VirtualServoBus::VirtualServoBus(BusOptions) : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because a unique_ptr needs the full type to delete it.
VirtualServoBus::~VirtualServoBus() = default;
const std::string &VirtualServoBus::device_path() const { return impl_->device_path; }
bool VirtualServoBus::ok() const { return false; }
// The reference points into Impl, so it is valid only while the bus exists.
const std::string &VirtualServoBus::error() const { return impl_->error; }
std::uint8_t VirtualServoBus::byte_at(std::uint8_t, std::uint8_t) const { return 0; }
std::uint16_t VirtualServoBus::word_at(std::uint8_t, std::uint8_t) const { return 0; }
void VirtualServoBus::poke_byte(std::uint8_t, std::uint8_t, std::uint8_t) {}
void VirtualServoBus::poke_word(std::uint8_t, std::uint8_t, std::uint16_t) {}
std::vector<ReceivedPacket> VirtualServoBus::received() const { return {}; }
void VirtualServoBus::clear_received() {}
void VirtualServoBus::set_silent(std::uint8_t, bool) {}
void VirtualServoBus::set_corrupt_checksum(std::uint8_t, bool) {}
void VirtualServoBus::set_noise(std::vector<std::uint8_t>) {}
void VirtualServoBus::set_answer_delay(std::chrono::microseconds) {}
void VirtualServoBus::set_echo(bool) {}
void VirtualServoBus::hang_up() {}

}  // namespace vsb
