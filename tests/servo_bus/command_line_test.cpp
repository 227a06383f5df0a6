// servo-bus's command line: bad arguments refused with status 2 before anything is sent,
// help for every command, the conventions of a command-line tool, the bash completion, the
// port and its errors.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "runtime_folder.h"
#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

using ToolCommandLine = ToolTest;

// One bad command line: the arguments after the program's name, and a piece of the message that
// must follow. The piece is looked for inside standard error, so two rows may give the same
// arguments to check two parts of one message, as those for the register name speed do.
struct Refusal {
  std::vector<std::string> args;
  const char *reason;
};

// Many rows sit just outside a limit: 4096 where goal_position ends at 4095, 49 where min_voltage
// starts at 50, or 3 bytes from address 48 when the table ends at 49 and 2 remain. For rates the
// distance counts, not equality: 55500 and 58800 differ by almost 6 %, yet both lie within 3 % of
// 57143 baud (2000000 / 35). They stand with 9600 between them, so comparing neighbours in the
// list would miss the pair.
const Refusal kRefusals[] = {
    {{}, "A subcommand is required"},
    {{"bogus"}, "unknown command 'bogus'"},
    {{"--port", "x", "scna"}, "unknown command 'scna'; did you mean scan?"},
    {{"ping"}, "IDS is required"},
    {{"ping", "254"}, "'254' is not an id 0-253"},
    {{"ping", "300"}, "'300' is not an id 0-253"},
    {{"ping", "-1"}, "'-1' is not an id"},
    {{"ping", "1x"}, "'1x' is not an id"},
    {{"ping", "1", "--baud", "300"}, "'300' is not a baud rate these servos take"},
    {{"ping", "1", "--extra-time", "5000"}, "--extra-time: Value 5000 not in range 0 to 1000"},
    {{"ping", "1", "2"}, "The following argument was not expected: 2"},
    {{"read", "1", "speed"}, "'speed' is neither a register name"},
    {{"read", "1", "goal_postion"}, "did you mean goal_position?"},
    {{"read", "1", "speed"}, "did you mean moving_speed or present_speed?"},
    {{"read", "1", "led", "LED"}, "led is asked for twice"},
    {{"read", "1", "led", "--csv", "--json"}, "--json and --csv: give one of them"},
    {{"read", "1", "50"}, "nor an address 0-49"},
    {{"read", "1", "goal_position", "0"}, "'0' is not a byte count 1 to 20"},
    {{"read", "1", "48", "3"}, "'3' is not a byte count 1 to 2"},
    {{"write", "1", "goal_position", "4096"},
     "'4096' is out of range for goal_position: 0 to 4095"},
    {{"write", "1", "led", "-1"}, "'-1' is out of range for led"},
    {{"write", "1", "min_voltage", "49"}, "out of range for min_voltage: 50 to 250"},
    {{"write", "1", "present_position", "5"}, "present_position is read only"},
    {{"write", "1", "31", "1"}, "register 31 is byte 2 of goal_position"},
    {{"write", "1", "10", "1"}, "register 10 is a spare byte"},
    {{"write", "1", "id", "7"}, "set-id changes the id"},
    {{"write", "1", "baud_rate", "3"}, "set-baud changes the baud rate"},
    {{"write", "255", "led", "1"}, "'255' is not a servo id 0-253 or 254"},
    {{"dump", "254"}, "'254' is not an id 0-253"},
    {{"scan", "--baud", "115"}, "'115' is not a baud rate"},
    {{"scan", "--baud", "all,9600"}, "'all' is not a baud rate"},
    {{"scan", "--baud", "1000000,1000000"}, "1000000 and 1000000 reach the same servos"},
    {{"scan", "--baud", "1000000,1000100"},
     "1000000 and 1000100 reach the same servos (both within 3 % of 1000000 baud, baud_rate = 1)"},
    {{"scan", "-b", "55500,9600,58800"}, "55500 and 58800 reach the same servos"},
    {{"scan", "--ids", "1-300"}, "bad id list '1-300'"},
    {{"watch", "1", "--count", "0"}, "--count: Value 0 not in range 1 to 1000000"},
    {{"watch", "1", "--interval", "5"}, "--interval: Value 5 not in range 10 to 3600000"},
    {{"watch", "1", "--duration", "0"}, "--duration: 0 is not a number of seconds above 0"},
    {{"watch", "1", "--duration", "soon"}, "Could not convert: --duration = soon"},
    {{"watch", "1", "31"}, "register 31 is not the first byte of a register"},
    {{"watch", "1,1"}, "repeats id 1"},
    {{"set-id", "1", "1"}, "servo 1 has id 1 already: give it another NEW id"},
    {{"set-id", "1", "254"}, "'254' is not a servo id 0-253"},
    {{"set-baud", "1", "300"}, "'300' is not a baud rate"},
    {{"torque", "1", "maybe"}, "STATE: maybe not in {on,off}"},
    {{"reset", "1"}, "give --yes"},
    {{"completion", "tcsh"}, "SHELL: tcsh not in {bash,zsh,fish}"},
    {{"ports", "--names", "--json"}, "--names prints the names one a line: no --json or --csv"},
};

// Every row runs against the same bus, and the check that nothing was sent comes once, after the
// last row. A packet from any row therefore fails the test without telling which row sent it.
TEST_F(ToolCommandLine, BadArgumentsExitTwoWithAReasonAndNothingSent) {
  for (const Refusal &refusal : kRefusals) {
    const Finished finished = tool(refusal.args);
    // The first row has no arguments, and front() of an empty vector is undefined, so that row
    // gets a label of its own.
    const std::string what = refusal.args.empty() ? "(none)" : refusal.args.front();
    // Status 2 is kept for a command line that cannot be carried out; a port that does not open or
    // a servo that does not answer gives 1 in the tests below.
    EXPECT_EQ(finished.status, 2) << what << ": " << finished.err;
    EXPECT_TRUE(has(finished.err, refusal.reason)) << what << ": " << finished.err;
    EXPECT_TRUE(has(finished.err, "Run with --help")) << what << ": " << finished.err;
    // The reason goes to standard error alone, so a program reading the output gets no text it
    // could take for data.
    EXPECT_EQ(finished.out, "") << what;
  }
  EXPECT_TRUE(bus.received().empty());
}

// Help is asked for without naming a port or a servo, so it has to be answered before servo-bus
// tries to open anything.
TEST_F(ToolCommandLine, HelpForEveryCommand) {
  // This list is kept by hand: a command added to servo-bus is not checked until its name is added
  // here too.
  const char *commands[] = {"scan",  "ping",    "read",      "write",  "dump",
                            "watch", "set-id",  "set-baud",  "torque", "reset",
                            "save",  "restore", "registers", "ports",  "completion"};
  const Finished top = run_tool({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char *command : commands) {
    // The two spaces in front match an entry of the indented command list; a name that appears
    // just within a sentence does not count.
    EXPECT_TRUE(has(top.out, std::string("  ") + command)) << command;
    const Finished help = run_tool({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_TRUE(has(help.out, std::string("Usage: servo-bus ") + command)) << help.out;
    // Both options are expected even in the help of commands that run without a port, such as
    // registers.
    EXPECT_TRUE(has(help.out, "--port")) << command;
    EXPECT_TRUE(has(help.out, "--json")) << command;
  }
}

// The conventions of a command-line tool, each as a user meets it. "{port}" stands for the
// bus's device.
struct Convention {
  const char *what;
  std::vector<std::string> args;
  // Entries have the form NAME=value, and "{port}" is replaced in them just as in the arguments.
  std::vector<std::string> environment;
  // 0 when the command did its work, 1 when the servo did not answer, 2 when a setting was
  // refused, even if that setting came from the environment.
  int status;
  const char *out;  // part of standard output
  const char *err;  // part of standard error
};

// Precedence is shown by pairs of rows: one takes the value from the environment, the next adds
// the option and leaves a value in the environment that would fail if it were used (/nonexistent,
// or 57600 baud where servo 1 answers at 1000000). The row with short options puts them before the
// subcommand, so they must be accepted there as well.
const Convention kConventions[] = {
    {"the port from the environment",
     {"ping", "1"},
     {"SERVO_BUS_PORT={port}"},
     0,
     " 1  1000000     29        36  none\n",
     ""},
    {"the option wins",
     {"-p", "{port}", "ping", "1"},
     {"SERVO_BUS_PORT=/nonexistent"},
     0,
     " 1  1000000",
     ""},
    {"the rate from the environment",
     {"-p", "{port}", "ping", "1"},
     {"SERVO_BUS_BAUD=57600"},
     1,
     "",
     "servo 1 at 57600 baud: time-out"},
    {"the rate option wins",
     {"-p", "{port}", "ping", "1", "-b", "1000000"},
     {"SERVO_BUS_BAUD=57600"},
     0,
     " 1  1000000",
     ""},
    {"a bad rate in the environment",
     {"-p", "{port}", "ping", "1"},
     {"SERVO_BUS_BAUD=300"},
     2,
     "",
     "servo-bus: SERVO_BUS_BAUD: '300' is not a baud rate"},
    {"short options",
     {"-j", "-b", "1000000", "-p", "{port}", "ping", "2"},
     {},
     0,
     "\"id\": 2,",
     ""},
    {"the register table",
     {"registers"},
     {},
     0,
     "     16  status_return_level     1  rw      0-2                which instructions the servo "
     "answers: 0 ping, 1 also read, 2 all\n",
     ""},
    {"the register table as CSV",
     {"registers", "--csv"},
     {},
     0,
     "address,name,size,access,unit,about,min,max\n0,model_number,2,r,,the servo model,,\n",
     ""},
    {"names in any case",
     {"-p", "{port}", "read", "1", "Goal_Position"},
     {},
     0,
     "     30  goal_position  rw       1000",
     ""},
    {"a bash completion", {"completion", "bash"}, {}, 0, "complete -F _servo_bus servo-bus\n", ""},
    {"the help of a scan shows the environment's rate",
     {"scan", "--help"},
     {"SERVO_BUS_BAUD=57600"},
     0,
     "(default 57600)",
     ""},
};

TEST_F(ToolCommandLine, Conventions) {
  for (const Convention &convention : kConventions) {
    // The table is built before the fixture has a bus, so the device path can be filled in only
    // here. The text is taken by value, which leaves the table's own strings as they are.
    const auto with_port = [&](std::string text) {
      if (const auto at = text.find("{port}"); at != std::string::npos) {
        // 6 is the length of "{port}". One replacement is made for each string, so a row may hold
        // the placeholder once per argument or entry.
        text.replace(at, 6, bus.device_path());
      }
      return text;
    };
    std::vector<std::string> args, environment;
    for (const std::string &arg : convention.args) args.push_back(with_port(arg));
    for (const std::string &entry : convention.environment) environment.push_back(with_port(entry));
    // The option goes last, behind the subcommand, in every row; registers, completion and scan
    // --help have to accept it too, or their status would not be 0.
    args.insert(args.end(), {"--extra-time", kPatienceMs});
    // run_tool is used rather than tool because the port must come from the row itself, by option
    // or by environment.
    const Finished finished = run_tool(args, {.environment = environment});
    EXPECT_EQ(finished.status, convention.status) << convention.what << ": " << finished.err;
    EXPECT_TRUE(has(finished.out, convention.out)) << convention.what << ": " << finished.out;
    EXPECT_TRUE(has(finished.err, convention.err)) << convention.what << ": " << finished.err;
  }
}

TEST_F(ToolCommandLine, APortThatCannotBeOpenedIsNamedWithItsPathAndCause) {
  RuntimeFolder runtime;  // COM3 leads nowhere
  ASSERT_TRUE(runtime.ok());
  // A second servo-bus keeps the bus's device open while the cases run; the row that expects "held
  // by another program" depends on it.
  RunningTool holder({"watch", "1", "--port", bus.device_path()});
  // The first round shows that the holder has opened the port. Without this wait the cases could
  // reach the device before it does.
  ASSERT_TRUE(holder.wait_for_output("round 1 at"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    // A std::string, unlike the hint, because one row builds its text from the device path known
    // at run time.
    std::string said;
    const char *hint;
  };
  // A path is repeated as given, while a bare name is followed by the path it was resolved to, as
  // no-such-tty is by /dev/no-such-tty. The last row stops after the colon: the cause depends on
  // whether this machine has a /dev/ttyS2 and who may open it.
  const Case cases[] = {
      {{"--port", "/nonexistent/port"},
       {},
       "cannot open port '/nonexistent/port': no such file",
       "hint: ls /dev/serial/by-id lists the USB adapters plugged in"},
      {{"--port", "no-such-tty"},
       {},
       "cannot open port 'no-such-tty' (/dev/no-such-tty): no such file",
       "hint: ls /dev/serial/by-id"},
      {{"--port", "/dev/null"},
       {},
       "cannot open port '/dev/null': not a serial port",
       "hint: name a serial port"},
      {{"--port", bus.device_path()},
       {},
       "cannot open port '" + bus.device_path() + "': held by another program",
       "hint: close the other program"},
      {{},
       {"SERVO_BUS_PORT=/nonexistent"},
       "cannot open port '/nonexistent': no such file",
       "hint: ls /dev/serial/by-id"},
      {{},
       {},
       "cannot open port 'COM3' (/dev/ttyS2): ",
       "hint: no port was named, so servo-bus took COM3; for simulated servos start "
       "virtual-servo-bus --name COM3 &"},
  };
  for (const Case &test : cases) {
    // The row's options follow the subcommand; the last two rows have none, so their port comes
    // from the environment or from the default.
    std::vector<std::string> args{"ping", "1"};
    args.insert(args.end(), test.args.begin(), test.args.end());
    const Finished finished = run_tool(args, {.environment = test.environment});
    EXPECT_EQ(finished.status, 1) << test.said;
    EXPECT_TRUE(has(finished.err, "servo-bus: " + test.said)) << finished.err;
    EXPECT_TRUE(has(finished.err, test.hint)) << finished.err;
  }
  // The holder is stopped only after the loop, since the cases need the device to stay in use.
  holder.signal(SIGINT);
  // 130 is 128 + 2, the shell's convention for a program ended by SIGINT.
  EXPECT_EQ(holder.finish().status, 130);
  const Finished json = run_tool({"ping", "1", "--port", "/dev/null", "--json"});
  // The false turns parse exceptions off, so output that is not JSON gives a discarded value
  // instead of a parse error.
  const Json document = Json::parse(json.out, nullptr, false);
  EXPECT_EQ(document["ok"], false);
  // The same words as in the text form, but without "servo-bus: " in front; likewise next_step
  // leaves out "hint: ".
  EXPECT_EQ(document["error"], "cannot open port '/dev/null': not a serial port");
  EXPECT_EQ(document["next_step"], "name a serial port, such as /dev/ttyUSB0");
}

// As a user who may not open the port: run by root, as nobody.
TEST_F(ToolCommandLine, APortWithoutPermissionNamesWhoMayOpenIt) {
  // Root is needed twice: to change the device's group and mode, and to start a program as another
  // user. Root itself would pass the mode bits, so it cannot stand in for the refused user.
  if (getuid() != 0) GTEST_SKIP() << "needs root, to run servo-bus as another user";
  // The runner goes in front of servo-bus's own command line. Clearing the supplementary groups
  // matters: a process that kept root's groups could still be let in by one of them.
  const Launch as_nobody{
      .runner = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"}};
  // A trial run that opens no port. If the build folder is closed to nobody, the cases below would
  // fail for a reason that has nothing to do with the port.
  if (run_tool({"--version"}, as_nobody).status != 0) {
    GTEST_SKIP() << "nobody may not run this build's servo-bus";
  }
  const std::string &device = bus.device_path();
  struct Case {
    const char *group;
    mode_t mode;
    std::string said;
    std::string hint;
  };
  // The mode decides the advice: with 0660 the group may open the device, so joining it helps;
  // with 0600 membership changes nothing and the owner is named instead.
  const Case cases[] = {
      {"dialout", 0660, "no permission (the device belongs to the group dialout)",
       "hint: sudo adduser $USER dialout, then log in again"},
      {"dialout", 0600, "no permission (only its owner, root, may open it)",
       "hint: run servo-bus as root, or give the device a group of yours"},
  };
  for (const Case &test : cases) {
    // getgrnam returns null for a group this system lacks, and its result lies in static storage,
    // so the group id is used before any further lookup.
    const group *owner = getgrnam(test.group);
    ASSERT_NE(owner, nullptr) << test.group;
    ASSERT_EQ(chown(device.c_str(), 0, owner->gr_gid), 0);
    ASSERT_EQ(chmod(device.c_str(), test.mode), 0);
    const Finished finished = run_tool({"ping", "1", "--port", device}, as_nobody);
    EXPECT_EQ(finished.status, 1) << test.said;
    EXPECT_TRUE(has(finished.err, "cannot open port '" + device + "': " + test.said))
        << finished.err;
    EXPECT_TRUE(has(finished.err, test.hint)) << finished.err;
  }
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char closed[] = "/tmp/servo-bus-closed-XXXXXX";  // mode 0700
  ASSERT_NE(mkdtemp(closed), nullptr);
  const std::string behind = std::string(closed) + "/port";
  // The link leads to the same device, still at mode 0600, but nobody cannot search the folder
  // around it. The message must name the folder, because the lookup ends before the device's own
  // mode is reached.
  ASSERT_EQ(symlink(device.c_str(), behind.c_str()), 0);
  const Finished finished = run_tool({"ping", "1", "--port", behind}, as_nobody);
  EXPECT_TRUE(has(finished.err, "cannot open port '" + behind +
                                    "': no permission to look into a folder on its path"))
      << finished.err;
  // The link goes first, as rmdir removes empty folders only; unlink takes away the link and
  // leaves the device.
  unlink(behind.c_str());
  rmdir(closed);
}

// A bus killed with SIGKILL leaves its link and its lock file, no longer locked; the
// pseudo-terminal's number may since have gone to another program's terminal (here, a bus
// without a name), which servo-bus must not write to.
TEST_F(ToolCommandLine, ANameWhoseBusEndedIsRefused) {
  RuntimeFolder runtime;
  ASSERT_TRUE(runtime.ok());
  // The fixture's bus has no name and so has made no port folder here; mkdir would fail if one
  // existed already.
  ASSERT_EQ(mkdir(runtime.port_folder().c_str(), 0700), 0);
  const std::string link = runtime.port_folder() + "/COM9";
  // The link leads to a bus that is running and would answer, so a successful open proves nothing:
  // the unlocked lock file is the sign that the name is stale.
  ASSERT_EQ(symlink(bus.device_path().c_str(), link.c_str()), 0);
  // The temporary stream is closed at the end of this statement, so the text is on file before
  // servo-bus runs, and no lock is held on it.
  std::ofstream(runtime.port_folder() + "/.COM9.lock") << "4321\n";
  const Finished finished = run_tool({"ping", "1", "--port", "COM9"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_TRUE(has(finished.err, "servo-bus: cannot open port 'COM9' (" + bus.device_path() +
                                    "): the bus that made this name has ended"))
      << finished.err;
  EXPECT_TRUE(has(finished.err, "hint: start the bus again (virtual-servo-bus --name COM9 &)"))
      << finished.err;
  // Refusing with the right message is not enough; not one packet may have reached the bus that
  // now has the device.
  EXPECT_TRUE(bus.received().empty());
}

TEST(DefaultPort, IsCom3ThroughTheUsersPortFolder) {
  // Made before the bus, so that the name COM3 is created in this folder, and destroyed after it,
  // so that the folder outlives the bus.
  RuntimeFolder runtime;  // the port folder of this test alone
  ASSERT_TRUE(runtime.ok());
  vsb::BusOptions options;
  options.name = "COM3";
  vsb::VirtualServoBus bus(options);
  ASSERT_TRUE(bus.ok()) << bus.error();
  // No port is given, neither as an option nor in an environment passed here, which leaves the
  // default name to find the bus.
  const Finished finished = run_tool({"ping", "4", "--extra-time", kPatienceMs});
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_TRUE(has(finished.out, " 4  1000000     29        36  none\n")) << finished.out;
}

}  // namespace
}  // namespace servo_bus::testing
