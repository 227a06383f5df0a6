/*
 * Counts finished steps and redraws one line in place on standard error, at limited intervals. The
 * destructor wipes that line, so later output starts clean.
 */
#include "progress.h"

#include <fmt/format.h>

#include <cstdio>

namespace servo_bus {

namespace {

constexpr std::size_t kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(50);

}  // namespace

Progress::Progress(bool shown, std::size_t total) : shown_(shown), total_(total) {}

Progress::~Progress() {
  if (shown_) fmt::print(stderr, "\r\x1b[K");
}

void Progress::step(const std::string &label, std::size_t steps) {
  done_ += steps;
  const auto now = std::chrono::steady_clock::now();
  // The step that completes the total is drawn even inside the interval, so the bar ends full.
  if (!shown_ || (now - last_draw_ < kRedrawEvery && done_ < total_)) return;
  last_draw_ = now;
  draw(label);
}

void Progress::draw(const std::string &label) {
  // No steps at all counts as complete, which avoids dividing by zero. 7 of 20 fills 10 cells and
  // shows 35%.
  const std::size_t filled = total_ == 0 ? kBarWidth : done_ * kBarWidth / total_;
  const std::size_t percent = total_ == 0 ? 100 : done_ * 100 / total_;
  fmt::print(stderr, "\r\x1b[K[{:#<{}}{:.<{}}] {:3}% {}", "", filled, "", kBarWidth - filled,
             percent, label);
  std::fflush(stderr);
}

}  // namespace servo_bus
