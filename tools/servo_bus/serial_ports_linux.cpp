#include <dirent.h>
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
  std::error_code error;
  for (const fs::directory_entry &entry : fs::directory_iterator(kTtyClass, error)) {
    const fs::path device = entry.path() / "device";
    if (!fs::exists(device, error)) continue;
    const std::string name = entry.path().filename().string();
    if (name.starts_with("ttyS") && first_line(entry.path() / "type") == "0") continue;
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
  std::error_code error;
  if (const auto folder = kaveno::ports::trusted_port_folder()) {
    for (const fs::directory_entry &entry : fs::directory_iterator(*folder, error)) {
      if (!entry.is_symlink(error)) continue;
      const std::string link = entry.path().string();
      const fs::path target = fs::read_symlink(link, error);
      if (error) continue;
      const bool ended = kaveno::ports::link_held(link) == false;
      port_at(ports, target.string()).names.push_back({entry.path().filename().string(), ended});
    }
  }
  for (const char *folder : {"/dev/serial/by-id", "/dev/serial/by-path"}) {
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
      const fs::path target = fs::canonical(entry.path(), error);
      if (!error) port_at(ports, target.string()).names.push_back({entry.path().string()});
    }
  }
}

// The programs that have a port open, from /proc (only a user's own, unless root).
void add_holders(std::map<std::string, SerialPort> &ports) {
  std::error_code error;
  for (const fs::directory_entry &process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid()))
      continue;
    std::error_code unreadable;
    for (const fs::directory_entry &fd :
         fs::directory_iterator(process.path() / "fd", unreadable)) {
      const fs::path target = fs::read_symlink(fd.path(), unreadable);
      const auto port = ports.find(target.string());
      if (unreadable || port == ports.end()) continue;
      const std::string holder = fmt::format("{} ({})", program_of(process.path()), pid);
      std::vector<std::string> &holders = port->second.holders;
      if (std::find(holders.begin(), holders.end(), holder) == holders.end())
        holders.push_back(holder);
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
