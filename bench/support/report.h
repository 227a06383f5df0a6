// The command line and the output every benchmark shares: figures, and their targets.
#pragma once

#include <string_view>

namespace bench {

struct Options {
  bool brief = false;  // a short run that only shows the benchmark still works
};

// Takes [--brief]; anything else prints the usage and exits with status 2.
Options parse_options(int argc, char **argv, std::string_view what_it_measures);

void heading(std::string_view title);
void figure(std::string_view name, double value, std::string_view unit);

// Checks figures against their targets, one line each ("target met" or "target MISSED"). A
// missed target is a finding to report, not a failure: finish() returns 0 either way.
class Targets {
 public:
  void at_most(std::string_view what, double value, double limit, std::string_view unit);
  void at_least(std::string_view what, double value, double limit, std::string_view unit);
  int finish() const;

 private:
  void check(std::string_view what, double value, std::string_view relation, double limit,
             std::string_view unit, bool met);

  int checked_ = 0;
  int missed_ = 0;
};

}  // namespace bench
