/*
 * Forks one endless loop per online processor and records the pids, by which the destructor ends
 * and reaps the children.
 */
#include "busy_cores.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

BusyCores::BusyCores() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  for (long i = 0; i < cores; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      // volatile makes every increment a real load and store, so the loop cannot be optimised
      // away.
      volatile unsigned long spins = 0;
      for (;;) spins = spins + 1;
    }
    if (child < 0) {
      std::perror("fork");
      std::exit(1);
    }
    children_.push_back(child);
  }
}

BusyCores::~BusyCores() {
  for (pid_t child : children_) kill(child, SIGKILL);
  for (pid_t child : children_) waitpid(child, nullptr, 0);
}

}  // namespace bench
