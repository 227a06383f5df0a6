// Other work on every core of the machine: one busy process per core, for as long as the
// object lives.
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

class BusyCores {
 public:
  BusyCores();   // one spinning child process per online processor
  ~BusyCores();  // kills them by pid and waits for them
  BusyCores(const BusyCores &) = delete;
  BusyCores &operator=(const BusyCores &) = delete;

  std::size_t count() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

}  // namespace bench
