#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "port_folder_posix.h"
#include "port_link_lock_posix.h"
#include "port_path_posix.h"
#include "serial_ports.h"

namespace servo_bus {

namespace {

namespace fs = std::filesystem;

constexpr const char *kTtyClass = "/sys/class/tty";

// The paths in `folder`, none where it cannot be read; a folder that changes meanwhile (/proc)
// gives what it can.
std::vector<fs::path> entries_of(const fs::path &folder) {
  std::vector<fs::path> paths;
  std::error_code error;
  for (fs::directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) {
    paths.push_back(at->path());
  }
  return paths;
}

std::string first_line(const fs::path &path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The driver of the tty `device` (its sysfs folder): the first one up its tree that is not of
// the kernel's generic serial layer (its bus serial-base).
std::string driver_of(const fs::path &device) {
  std::error_code error;
  for (fs::path at = fs::canonical(device, error); !error && at.has_relative_path();
       at = at.parent_path()) {
    const fs::path driver = fs::read_symlink(at / "driver", error);
    if (!error && driver.string().find("/serial-base/") == std::string::npos) {
      return driver.filename().string();
    }
    error.clear();
  }
  return "";
}

// The program of process `folder` (/proc/PID): its command's file name, which the kernel's
// short name (comm) may cut.
std::string program_of(const fs::path &folder) {
  std::ifstream file(folder / "cmdline");
  std::string command;
  std::getline(file, command, '\0');
  if (command.empty()) return first_line(folder / "comm");
  return fs::path(command).filename().string();
}

// The serial ports the kernel has: ttys with a device behind them, but the UARTs it knows of
// and found none at (type 0).
void add_system_ports(std::map<std::string, SerialPort> &ports) {
  for (const fs::path &tty : entries_of(kTtyClass)) {
    const fs::path device = tty / "device";
    std::error_code error;
    if (!fs::exists(device, error)) continue;
    const std::string name = tty.filename().string();
    if (name.starts_with("ttyS") && first_line(tty / "type") == "0") continue;
    SerialPort port{.path = "/dev/" + name,
                    .driver = driver_of(device),
                    .latency_ms = {},
                    .holders = {},
                    .names = {}};
    unsigned latency = 0;
    if (std::ifstream(device / "latency_timer") >> latency) port.latency_ms = latency;
    if (const auto com = kaveno::ports::com_name(port.path)) port.names.push_back({*com});
    port.names.push_back({name});
    ports.emplace(port.path, std::move(port));
  }
}

// The port `path` in `ports`, made where it is not yet (a bus's pseudo-terminal).
SerialPort &port_at(std::map<std::string, SerialPort> &ports, const std::string &path) {
  auto [at, made] = ports.try_emplace(path);
  if (made) {
    at->second.path = path;
    at->second.driver = path.starts_with("/dev/pts/") ? "pseudo-terminal" : "";
  }
  return at->second;
}

// The links of the user's port folder (a bus's --name, or made by hand), and the udev links
// of /dev/serial.
void add_links(std::map<std::string, SerialPort> &ports) {
  if (const auto folder = kaveno::ports::trusted_port_folder()) {
    for (const fs::path &link : entries_of(*folder)) {
      std::error_code error;
      const fs::path target = fs::read_symlink(link, error);  // fails for all but links
      if (error) continue;
      const bool ended = kaveno::ports::link_held(link.string()) == false;
      port_at(ports, target.string()).names.push_back({link.filename().string(), ended});
    }
  }
  for (const char *folder : {"/dev/serial/by-id", "/dev/serial/by-path"}) {
    for (const fs::path &link : entries_of(folder)) {
      std::error_code error;
      const fs::path target = fs::canonical(link, error);
      if (!error) port_at(ports, target.string()).names.push_back({link.string()});
    }
  }
}

// The programs that have a port open, from /proc (only a user's own, unless root).
void add_holders(std::map<std::string, SerialPort> &ports) {
  for (const fs::path &process : entries_of("/proc")) {
    const std::string pid = process.filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos ||
        pid == std::to_string(getpid())) {
      continue;
    }
    for (const fs::path &fd : entries_of(process / "fd")) {
      std::error_code gone;  // the process may have ended, or closed it, meanwhile
      const auto port = ports.find(fs::read_symlink(fd, gone).string());
      if (gone || port == ports.end()) continue;
      const std::string holder = fmt::format("{} ({})", program_of(process), pid);
      std::vector<std::string> &holders = port->second.holders;
      if (std::find(holders.begin(), holders.end(), holder) == holders.end()) {
        holders.push_back(holder);
      }
    }
  }
}

}  // namespace

std::vector<SerialPort> serial_ports() {
  std::map<std::string, SerialPort> ports;
  add_system_ports(ports);
  add_links(ports);
  add_holders(ports);
  std::vector<SerialPort> listed;
  for (auto &[path, port] : ports) listed.push_back(std::move(port));
  return listed;
}

}  // namespace servo_bus
