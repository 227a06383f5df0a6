#include "terminal.h"

#include <cstdio>
#include <iostream>

namespace servo_bus {

bool confirm(const std::string &question) {
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace servo_bus
