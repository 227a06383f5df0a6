#include "terminal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>

#include "terminal_system.h"

namespace servo_bus {

namespace {

std::atomic<int> g_stop_signal{0};  // the first stop signal that came, or 0

}  // namespace

void raise_stop_flag(int number) {
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, number);
}

bool stop_requested() { return g_stop_signal != 0; }

int stop_signal() { return g_stop_signal; }

bool is_quit_key(char32_t key) { return key == U'q' || key == U'Q'; }

bool confirm(const std::string &question) {
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

bool Keyboard::quit_before(std::chrono::steady_clock::time_point deadline) {
  while (!stop_requested()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Keys are looked at also when the deadline has passed already (a round that took longer
    // than its period).
    switch (wait_for_key(std::max(left, std::chrono::milliseconds::zero()))) {
      case Woken::kDeadline:
        return false;
      case Woken::kQuitKey:
        return true;
      case Woken::kOther:
        break;
    }
  }
  return true;
}

}  // namespace servo_bus
