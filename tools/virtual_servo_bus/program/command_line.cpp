/*
 * Turns the program's arguments into a CommandLine. Options without a value are matched first as
 * whole arguments; for the others the name before any '=' is checked, and then option_value()
 * fetches the value, which may use up the next argument. The first bad argument ends the parsing
 * through refuse(), which drops the options read so far. When an option is repeated, the last one
 * counts.
 */
#include "command_line.h"

#include "ids.h"
#include "port_links.h"

namespace vsb {

// The header's `extern` declaration makes this visible to other sources; a const at namespace
// scope would otherwise stay local to this one. The defaults and ranges in the text are written by
// hand and have to follow the code.
const char kUsage[] =
    "usage: virtual-servo-bus [--ids LIST] [--name NAME] [--link PATH] [--log FILE]\n"
    "                         [--latency MS] [--echo] [--wire] [--usb-frames]\n"
    "                         [--parent-fd N] [--remove-on-exit FOLDER]\n"
    "Simulates servos behind a pseudo-terminal; prints its device path on the first line\n"
    "and serves until SIGINT or SIGTERM; SIGUSR1 switches the servos' power off and on.\n"
    "  --ids LIST   servo ids, such as 1-5 (the default), 1,3,5 or 1-3,7; each 0 to 253\n"
    "  --name NAME  make the port name NAME (such as COM3) lead to the bus, through a\n"
    "               symlink in the user's port folder\n"
    "  --link PATH  make a symlink to the device at PATH\n"
    "  --log FILE   append one JSON line per instruction packet received, and one per\n"
    "               collision on the wire\n"
    "  --latency MS act as a USB adapter with a latency timer: bytes for the client are\n"
    "               held until MS ms after the first held byte (or 62 bytes), 0 to 1000\n"
    "  --echo       act as a half-duplex adapter that echoes every byte the client sends\n"
    "  --wire       bytes take their time on the wire at the line's baud rate; the wire is\n"
    "               half duplex: bytes that meet there garble each other\n"
    "  --usb-frames act as a full-speed USB adapter: what the client writes goes on the wire\n"
    "               at the start of the next USB frame (1 ms)\n"
    "  --parent-fd N\n"
    "               end when file descriptor N (a pipe from the parent) reaches its end:\n"
    "               the bus goes with its parent, however the parent ends; each byte the\n"
    "               parent writes into it is answered with a line 'taken' on standard\n"
    "               output once the bus has taken every byte written to it before\n"
    "  --remove-on-exit FOLDER\n"
    "               a folder made for this bus alone: removed on exit, with the log in it\n"
    "  --help       show this text\n"
    "  --version    print the version\n"
    "Links are removed on exit. Exit status: 0 stopped by a signal, 1 could not start,\n"
    "2 bad command line.\n";

namespace {

// The limit is also spelled out in kUsage and in the refusal for a bad latency; change all three
// together.
constexpr unsigned kMaxLatencyMs = 1000;
// 1048576, which fits the int that parent_fd holds.
constexpr unsigned kMaxDescriptor = 1u << 20;  // beyond any process's limit of open files

// The value of the option at args[at], given as "--option VALUE" or "--option=VALUE";
// advances `at` past it. Nothing when missing or empty.
std::optional<std::string_view> option_value(std::span<const std::string_view> args,
                                             std::size_t &at) {
  const std::string_view arg = args[at];
  std::string_view value;
  // Splits at the first '=', so "--log=a=b" gives "a=b", and `at` stays where it is.
  if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
    value = arg.substr(equals + 1);
  } else if (at + 1 < args.size()) {
    // Whatever follows is taken as the value, even if it looks like an option: "--name --echo"
    // gives the name "--echo".
    value = args[++at];
  }
  if (value.empty()) return std::nullopt;
  return value;
}

// Starts from a new CommandLine, so the caller gets the problem with default options, not
// half-read ones.
CommandLine refuse(std::string problem) {
  CommandLine refused;
  refused.action = CommandLine::Action::kRefuse;
  refused.problem = std::move(problem);
  return refused;
}

}  // namespace

// With no arguments the result is kServe with the default options.
CommandLine parse_command_line(std::span<const std::string_view> args) {
  CommandLine command;
  BusOptions &options = command.options;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    // Ends the parsing at once: a bad argument after --help goes unnoticed, while one before it is
    // refused first.
    if (arg == "--help" || arg == "-h") {
      command.action = CommandLine::Action::kHelp;
      return command;
    }
    if (arg == "--version") {
      command.action = CommandLine::Action::kVersion;
      return command;
    }
    if (arg == "--echo") {
      options.adapter.echo = true;
      continue;
    }
    if (arg == "--wire") {
      options.adapter.wire = true;
      continue;
    }
    if (arg == "--usb-frames") {
      options.adapter.usb_frames = true;
      continue;
    }
    // Without '=' find() gives npos and the name is the whole argument. "--echo=1" also gets here,
    // since it did not match "--echo" above, and is refused as unknown.
    const std::string_view name = arg.substr(0, arg.find('='));
    // Checked before the value is fetched, so an unknown last argument is reported as unknown and
    // not as lacking a value. An option added here needs a branch below too, or its value ends up
    // as the log path.
    if (name != "--ids" && name != "--name" && name != "--link" && name != "--log" &&
        name != "--latency" && name != "--parent-fd" && name != "--remove-on-exit") {
      return refuse("unknown argument '" + std::string(arg) + "'");
    }
    const auto value = option_value(args, at);
    if (!value) return refuse(std::string(name) + " needs a value");
    if (name == "--ids") {
      std::string problem;
      auto ids = servo_registers::parse_ids(*value, problem);
      if (!ids) return refuse(problem);
      options.ids = std::move(*ids);
    } else if (name == "--name") {
      options.name = *value;
      // The name is checked after it is stored, which does no harm as refuse() discards these
      // options.
      if (std::string problem = port_name_problem(options.name); !problem.empty()) {
        return refuse(problem);
      }
    } else if (name == "--latency") {
      const auto latency = servo_registers::parse_decimal(*value, 4, kMaxLatencyMs);
      if (!latency) {
        return refuse("bad latency '" + std::string(*value) + "': a number of ms, 0 to 1000");
      }
      options.adapter.latency = std::chrono::milliseconds(*latency);
    } else if (name == "--parent-fd") {
      const auto fd = servo_registers::parse_decimal(*value, 7, kMaxDescriptor);
      if (!fd) return refuse("bad --parent-fd '" + std::string(*value) + "': a file descriptor");
      command.parent_fd = static_cast<int>(*fd);
    } else if (name == "--remove-on-exit") {
      command.remove_on_exit = *value;
    } else if (name == "--link") {
      options.link = *value;
    } else {
      // Only --log is left here, because the list of names above let nothing else through.
      options.log_path = *value;
    }
  }
  return command;
}

}  // namespace vsb
