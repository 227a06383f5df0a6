// A pseudo-terminal whose slave end (raw, 8 bits) is what clients open as a serial port.
// The master end is non-blocking. A slave fd stays open here as well, so that clients
// closing the port never hang it up. An inotify descriptor becomes readable each time a
// client opens the slave end.
#pragma once

#include <string>

namespace vsb {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal() { close(); }
  PseudoTerminal(const PseudoTerminal &) = delete;
  PseudoTerminal &operator=(const PseudoTerminal &) = delete;

  // Empty when it worked, otherwise why not.
  std::string open();
  void close();  // clients see a hang-up

  int master() const { return master_; }
  int opens() const { return opens_; }
  // Reads what made opens() readable; true when a client opened the slave end.
  bool take_opens() const;
  const std::string &slave_path() const { return slave_path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  int opens_ = -1;
  std::string slave_path_;
};

}  // namespace vsb
