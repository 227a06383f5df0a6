// Parsing the program's command line.
#include "command_line.h"

#include <gtest/gtest.h>

namespace vsb {
namespace {

using Ids = std::vector<std::uint8_t>;

// The vector is gone on return, but its views are of string literals, which last as long as the
// program.
CommandLine parse(std::vector<std::string_view> args) { return parse_command_line(args); }

// A value may follow its option as the next argument or after an equals sign; both forms are mixed
// in one command line.
TEST(CommandLine, OptionsInBothSpellings) {
  const CommandLine command =
      parse({"--ids=2-3", "--name", "COM4", "--link=/tmp/servos", "--log", "bus.log"});
  // Stops here on a refusal and prints the reason, as the options would then mean nothing.
  ASSERT_EQ(command.action, CommandLine::Action::kServe) << command.problem;
  EXPECT_EQ(command.options.ids, (Ids{2, 3}));
  EXPECT_EQ(command.options.name, "COM4");
  EXPECT_EQ(command.options.link, "/tmp/servos");
  EXPECT_EQ(command.options.log_path, "bus.log");
  EXPECT_EQ(parse({}).options.ids, (Ids{1, 2, 3, 4, 5}));
  // An optional tells an absent option from any number given, 0 included.
  EXPECT_EQ(parse({"--parent-fd", "7"}).parent_fd, std::optional(7));
  EXPECT_EQ(parse({}).parent_fd, std::nullopt);
  EXPECT_EQ(parse({"--remove-on-exit=/tmp/bus"}).remove_on_exit, "/tmp/bus");
}

TEST(CommandLine, Adapter) {
  const Adapter adapter =
      parse({"--latency", "16", "--echo", "--wire", "--usb-frames"}).options.adapter;
  EXPECT_EQ(adapter.latency, std::chrono::milliseconds(16));
  EXPECT_TRUE(adapter.echo);
  EXPECT_TRUE(adapter.wire);
  EXPECT_TRUE(adapter.usb_frames);
  const Adapter none = parse({}).options.adapter;
  EXPECT_EQ(none.latency, std::chrono::milliseconds(0));
  EXPECT_FALSE(none.echo || none.wire || none.usb_frames);
  // The largest latency accepted; Refusals tries 1001, one above it.
  EXPECT_EQ(parse({"--latency=1000"}).options.adapter.latency, std::chrono::milliseconds(1000));
}

// The last two have a valid option in front, so help and version must be found beyond the first
// argument.
TEST(CommandLine, HelpAndVersion) {
  EXPECT_EQ(parse({"--help"}).action, CommandLine::Action::kHelp);
  EXPECT_EQ(parse({"--ids", "1", "-h"}).action, CommandLine::Action::kHelp);
  EXPECT_EQ(parse({"--ids", "1", "--version"}).action, CommandLine::Action::kVersion);
}

// Each row pairs a command line with a fragment of the expected problem, so the rest of the
// message may change freely. "--idsx=1" checks that an option's name must match whole, "16ms" and
// "3x" that nothing may trail a number, and "--echo=1" that a plain switch takes no value.
TEST(CommandLine, Refusals) {
  const std::pair<std::vector<std::string_view>, const char *> refused[] = {
      {{"--bogus"}, "unknown argument"},      {{"COM3"}, "unknown argument"},
      {{"--ids"}, "needs a value"},           {{"--name="}, "needs a value"},
      {{"--ids", "1-300"}, "bad id list"},    {{"--name", "a/b"}, "bad port name"},
      {{"--name", ".."}, "bad port name"},    {{"--idsx=1"}, "unknown argument"},
      {{"--latency", "1001"}, "bad latency"}, {{"--latency", "-1"}, "bad latency"},
      {{"--latency", "16ms"}, "bad latency"}, {{"--echo=1"}, "unknown argument"},
      {{"--parent-fd", "-1"}, "bad --parent-fd"}, {{"--parent-fd", "3x"}, "bad --parent-fd"},
      {{"--remove-on-exit"}, "needs a value"},
  };
  for (const auto &[args, problem] : refused) {
    const CommandLine command = parse(args);
    // front() needs at least one argument in every row; an empty command line is valid and has no
    // place in this table.
    EXPECT_EQ(command.action, CommandLine::Action::kRefuse) << args.front();
    EXPECT_NE(command.problem.find(problem), std::string::npos) << command.problem;
  }
}

}  // namespace
}  // namespace vsb
