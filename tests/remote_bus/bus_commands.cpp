/*
 * Carries out text requests on simulated servo buses and words the results as reply lines. run()
 * looks at the first word: "open" creates a bus and maps it to a COM port, and otherwise the word
 * must be the number of an open bus, which steer() then reads or changes. Numbers count up from 1
 * and are not reused, so a request to a closed bus is answered with "no bus". Closing, on request
 * or from the destructor, destroys the bus first and then releases its port link.
 */
#include "bus_commands.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "ids.h"
#include "wine_ports.h"

namespace remote_bus {

namespace {

std::string error(const std::string &why) { return "error " + why + "\n"; }

std::string hex(const std::vector<std::uint8_t> &bytes) {
  std::string text;
  char digits[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  // A lone "-" stands for no bytes, so that a packet without parameters still fills its word in
  // the reply.
  return text.empty() ? "-" : text;
}

std::vector<std::uint8_t> from_hex(const std::string &text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
  }
  return bytes;
}

// Each packet adds four words, so a reader can split the reply at spaces: one packet at 1500 us
// for id 3, instruction 3, with bytes 1e 00 gives "ok 1 1500 3 3 1e00".
std::string received_packets(const vsb::VirtualServoBus &bus) {
  const auto packets = bus.received();
  std::string reply = "ok " + std::to_string(packets.size());
  for (const vsb::ReceivedPacket &packet : packets) {
    reply += " " + std::to_string(packet.time_us) + " " + std::to_string(packet.id) + " " +
             std::to_string(packet.instruction) + " " + hex(packet.params);
  }
  return reply + "\n";
}

}  // namespace

BusCommands::~BusCommands() {
  while (!buses_.empty()) close(buses_.begin()->first);
}

std::string BusCommands::run(const std::string &request) {
  std::istringstream arguments(request);
  std::string first;
  arguments >> first;
  try {
    if (first == "open") return open(arguments);
    // stoi throws when the word does not start with a number, as on an empty line; the catch below
    // turns that into an error reply.
    const int number = std::stoi(first);
    const auto found = buses_.find(number);
    if (found == buses_.end()) return error("no bus " + first);
    std::string verb;
    arguments >> verb;
    if (verb == "close") {
      close(number);
      return "ok\n";
    }
    return steer(found->second, verb, arguments);
  } catch (const std::exception &) {
    return error("bad request '" + request + "'");
  }
}

std::string BusCommands::open(std::istream &arguments) {
  std::string ids_text;
  std::string name;
  arguments >> ids_text >> name;
  vsb::BusOptions options;
  std::string problem;
  auto ids = servo_registers::parse_ids(ids_text, problem);
  if (!ids) return error(problem);
  options.ids = std::move(*ids);
  auto bus = std::make_unique<vsb::VirtualServoBus>(options);
  if (!bus->ok()) return error(bus->error());
  std::string port = name;
  if (port.empty()) {
    port = claim_port(bus->device_path());
  } else if (!link_port(port, bus->device_path())) {
    // An empty port marks failure for both branches, and the check below then returns while the
    // bus is still owned locally, so it is destroyed and uses up no number.
    port.clear();
  }
  if (port.empty()) return error("no COM port left in " + dosdevices_folder());
  const int number = next_++;
  buses_.emplace(number, Bus{std::move(bus), port});
  return "ok " + std::to_string(number) + " " + port + "\n";
}

std::string BusCommands::steer(Bus &entry, const std::string &verb, std::istream &arguments) {
  vsb::VirtualServoBus &bus = *entry.bus;
  unsigned id = 0;
  unsigned reg = 0;
  unsigned long value = 0;
  std::string text;
  const auto byte = [](unsigned long number) { return static_cast<std::uint8_t>(number); };
  // Reading the operands is part of each condition, so a known verb with a missing or non-numeric
  // operand falls through to the last else and is answered as a bad request.
  if (verb == "byte" && arguments >> id >> reg) {
    return "ok " + std::to_string(bus.byte_at(byte(id), byte(reg))) + "\n";
  }
  if (verb == "collisions") return "ok " + std::to_string(bus.collisions()) + "\n";
  if (verb == "word" && arguments >> id >> reg) {
    return "ok " + std::to_string(bus.word_at(byte(id), byte(reg))) + "\n";
  }
  if (verb == "poke_byte" && arguments >> id >> reg >> value) {
    bus.poke_byte(byte(id), byte(reg), byte(value));
  } else if (verb == "poke_word" && arguments >> id >> reg >> value) {
    bus.poke_word(byte(id), byte(reg), static_cast<std::uint16_t>(value));
  } else if (verb == "received") {
    return received_packets(bus);
  } else if (verb == "clear") {
    bus.clear_received();
  } else if (verb == "silent" && arguments >> id >> value) {
    bus.set_silent(byte(id), value != 0);
  } else if (verb == "corrupt" && arguments >> id >> value) {
    bus.set_corrupt_checksum(byte(id), value != 0);
  } else if (verb == "echo" && arguments >> value) {
    bus.set_echo(value != 0);
  } else if (verb == "latency" && arguments >> value) {
    bus.set_latency(std::chrono::milliseconds(value));
  } else if (verb == "wire" && arguments >> value) {
    bus.set_wire(value != 0);
  } else if (verb == "usb_frames" && arguments >> value) {
    bus.set_usb_frames(value != 0);
  } else if (verb == "delay" && arguments >> value) {
    bus.set_answer_delay(std::chrono::microseconds(value));
  } else if (verb == "noise" && arguments >> text) {
    bus.set_noise(text == "-" ? std::vector<std::uint8_t>{} : from_hex(text));
  } else if (verb == "hang_up") {
    bus.hang_up();
  } else {
    return error("bad request '" + verb + "'");
  }
  return "ok\n";
}

void BusCommands::close(int number) {
  const auto found = buses_.find(number);
  if (found == buses_.end()) return;
  // Both strings are copied because erase() destroys the entry that holds them, and release_port()
  // still needs the device path to recognise its link.
  const std::string port = found->second.port;
  const std::string device = found->second.bus->device_path();
  buses_.erase(found);
  release_port(port, device);
}

}  // namespace remote_bus
