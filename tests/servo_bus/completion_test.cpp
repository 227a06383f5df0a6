// The completion scripts servo-bus writes, each run in its own shell: one table of command
// lines and the words each shell must offer after them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "runtime_folder.h"
#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

using Offered = std::set<std::string>;

// Types the words of a line and a tab into an interactive zsh (its completion system loaded
// from the folder given first), and prints each match offered, one a line: a compadd of its
// own sees them before zsh lists them.
constexpr const char *kZshCapture = R"capture(
zmodload zsh/zpty zsh/datetime
zpty shell 'zsh -f -i'
zpty -w shell "PS1='' PS2='' RPS1=''; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'compadd() { local -a found; builtin compadd -O found "$@"; (( $#found )) && print -rl -- $'\''\x01'\''${^found}$'\''\x02'\''; builtin compadd "$@"; }'
zpty -w shell 'done-completing() { print -r -- $'\''\x03'\''; }; comppostfuncs=(done-completing)'
zpty -n -w shell "$2"$'\t'
local output line
local -F deadline=$(( EPOCHREALTIME + 30 ))
while (( EPOCHREALTIME < deadline )) && [[ $output != *$'\x03'* ]]; do
  if zpty -r -t shell line; then output+=$line; else sleep 0.02; fi
done
local rest=$output
while [[ $rest == *$'\x01'*$'\x02'* ]]; do
  rest=${rest#*$'\x01'}
  print -r -- ${rest%%$'\x02'*}
  rest=${rest#*$'\x02'}
done
zpty -d shell
)capture";

std::string output_of(const std::string &command) {
  std::string text;
  if (FILE *shell = popen(command.c_str(), "r")) {
    for (int c; (c = std::fgetc(shell)) != EOF;) text += static_cast<char>(c);
    pclose(shell);
  }
  return text;
}

// Each line's words up to a tab (fish's description).
Offered words_in(const std::string &text) {
  Offered words;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) words.insert(line.substr(0, line.find('\t')));
  }
  return words;
}

bool installed(const char *shell) {
  return access((std::string("/usr/bin/") + shell).c_str(), X_OK) == 0;
}

class Completion : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!installed(GetParam().c_str())) GTEST_SKIP() << GetParam() << " is not installed";
    ASSERT_TRUE(runtime.ok());
    ASSERT_TRUE(bus.ok()) << bus.error();
    // As a bus killed with SIGKILL leaves its name: a link, and a lock file nobody holds.
    ASSERT_EQ(symlink("/dev/null", (runtime.port_folder() + "/COM9").c_str()), 0);
    std::ofstream(runtime.port_folder() + "/.COM9.lock") << "4321\n";
    script = run_tool({"completion", GetParam()}).out;
    ASSERT_FALSE(script.empty());
  }

  // The words the shell offers after `line` (its first word the program as typed).
  Offered offered(const std::string &line) {
    const std::string folder = ::testing::TempDir();
    const std::string typed = servo_bus_program() + line;
    if (GetParam() == "bash") {
      // A line that ends in a space completes an empty word.
      std::ofstream(folder + "completion.bash")
          << script << "COMP_WORDS=(" << typed << (typed.ends_with(' ') ? "''" : "") << ")\n"
          << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
          << "_servo_bus\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
      return words_in(output_of("bash --norc --noprofile " + folder + "completion.bash"));
    }
    if (GetParam() == "zsh") {
      std::ofstream(folder + "_servo-bus") << script;
      std::ofstream(folder + "capture.zsh") << kZshCapture;
      return words_in(output_of("zsh -f " + folder + "capture.zsh " + folder + " '" + typed + "'"));
    }
    std::ofstream(folder + "completion.fish") << script;
    return words_in(output_of("fish --no-config -c 'source " + folder +
                              "completion.fish; complete -C \"" + typed + "\"'"));
  }

  RuntimeFolder runtime;
  vsb::VirtualServoBus bus{[] {
    vsb::BusOptions options;
    options.name = "COM3";
    return options;
  }()};
  std::string script;
};

TEST_P(Completion, OffersCommandsOptionsRegisterNamesAndPorts) {
  const std::pair<const char *, Offered> lines[] = {
      {" s", {"scan", "set-id", "set-baud", "save"}},
      {" re", {"read", "reset", "restore", "registers"}},
      {" -p COM3 read 1 goal", {"goal_position"}},
      {" read 1 led present_t", {"present_temperature"}},
      {" torque 254 o", {"on", "off"}},
      {" scan -b 9", {"9600"}},
      {" watch 1-5 --c", {"--count", "--csv"}},
      {" completion ", {"bash", "fish", "zsh"}},
  };
  for (const auto &[line, words] : lines) EXPECT_EQ(offered(line), words) << GetParam() << line;
  // The port names servo-bus ports gives (the machine's own ports among them), but the one
  // whose bus has ended.
  const Offered ports = offered(" read 1 led -p CO");
  EXPECT_TRUE(ports.contains("COM3")) << GetParam();
  EXPECT_FALSE(ports.contains("COM9")) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Shells, Completion, ::testing::Values("bash", "zsh", "fish"),
                         [](const auto &test) { return test.param; });

}  // namespace
}  // namespace servo_bus::testing
