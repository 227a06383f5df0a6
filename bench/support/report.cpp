/*
 * Parses the shared command line and prints results as lines of text on standard output. at_most()
 * and at_least() compare a value with its limit and pass the verdict to check(), which prints it
 * and keeps the counts that finish() sums up, so finish() comes last.
 */
#include "report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

namespace {

// printf's %s needs a terminating NUL, which a string_view does not promise.
std::string text(std::string_view view) { return std::string(view); }

// Whole numbers (counts) without decimals, the rest to three places.
std::string number(double value) {
  char buffer[32];
  // 230 prints as 230 and 1.5 as 1.500; a measured value that happens to be whole loses its
  // decimals too.
  std::snprintf(buffer, sizeof buffer, value == std::floor(value) ? "%.0f" : "%.3f", value);
  return buffer;
}

}  // namespace

Options parse_options(int argc, char **argv, std::string_view what_it_measures) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--brief") {
      options.brief = true;
    } else {
      std::fprintf(stderr, "usage: %s [--brief]\n%s\n", argv[0], text(what_it_measures).c_str());
      std::exit(2);
    }
  }
  return options;
}

void heading(std::string_view title) { std::printf("\n== %s\n", text(title).c_str()); }

void figure(std::string_view name, double value, std::string_view unit) {
  std::printf("  %-52s %10s %s\n", text(name).c_str(), number(value).c_str(), text(unit).c_str());
}

void Targets::at_most(std::string_view what, double value, double limit, std::string_view unit) {
  // A NaN value fails the comparison and so counts as missed.
  check(what, value, "<=", limit, unit, value <= limit);
}

void Targets::at_least(std::string_view what, double value, double limit, std::string_view unit) {
  check(what, value, ">=", limit, unit, value >= limit);
}

void Targets::check(std::string_view what, double value, std::string_view relation, double limit,
                    std::string_view unit, bool met) {
  ++checked_;
  if (!met) ++missed_;
  std::printf("  target %-6s %s: %s %s %s %s\n", met ? "met" : "MISSED", text(what).c_str(),
              number(value).c_str(), text(relation).c_str(), number(limit).c_str(),
              text(unit).c_str());
}

int Targets::finish() const {
  std::printf("\n%d of %d targets met\n", checked_ - missed_, checked_);
  std::fflush(stdout);
  return 0;
}

}  // namespace bench
