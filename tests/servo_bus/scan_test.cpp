// servo-bus scan: servos found at their ids and at their baud rates, with their error bits;
// a progress bar only on a terminal.
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

using Found = std::vector<std::pair<int, int>>;  // id, baud

Found found_in(const Json &document) {
  Found found;
  for (const Json &servo : document["servos"]) found.emplace_back(servo["id"], servo["baud"]);
  return found;
}

class Scan : public ToolTest {
 protected:
  Scan() : ToolTest({1, 3, 200}) {}
};

TEST_F(Scan, FindsEveryServoAtItsIdWithModelFirmwareAndErrorBits) {
  bus.poke_byte(3, 11, 30);  // temperature limit 30 degrees, below the 35 present
  const Finished finished = tool({"scan"}, kScanPatienceMs);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_TRUE(has(finished.out, "  1  1000000     29        36  none\n")) << finished.out;
  EXPECT_TRUE(has(finished.out, "  3  1000000     29        36  overheating\n")) << finished.out;
  EXPECT_TRUE(has(finished.out, "200  1000000     29        36  none\n")) << finished.out;
  EXPECT_TRUE(has(finished.out, "3 servos found; 254 ids at 1 baud rate")) << finished.out;
  EXPECT_TRUE(has(finished.err, "servo-bus: servo 3 reports: overheating\n")) << finished.err;
  EXPECT_FALSE(has(finished.out, "reports")) << "an alarm on standard output";
  EXPECT_FALSE(has(finished.out + finished.err, "\r")) << "a progress bar in a pipe";

  bus.poke_byte(1, 16, 0);  // status return level 0: answers pings only
  const Json document = tool_json({"scan", "--ids", "0-5"});
  EXPECT_EQ(document["ok"], true);
  EXPECT_EQ(found_in(document), (Found{{1, 1000000}, {3, 1000000}}));
  EXPECT_EQ(document["servos"][0]["model"], nullptr);
  EXPECT_EQ(document["servos"][1]["model"], 29);
  EXPECT_EQ(document["servos"][1]["firmware"], 0x24);
  EXPECT_EQ(document["servos"][0]["errors"], Json::array());
  EXPECT_EQ(document["servos"][1]["errors"], Json::array({"overheating"}));
  EXPECT_EQ(document["ids_scanned"], 6);
  EXPECT_EQ(document["rates"][0]["baud"], 1000000);
}

TEST_F(Scan, FindsServosAtTheBaudRatesTheirRegisterSets) {
  bus.poke_byte(1, 4, 34);     // 57142 baud: 57600 is 0.8 % off
  bus.poke_byte(3, 4, 0);      // 2000000 baud
  bus.poke_byte(200, 4, 207);  // 9615 baud
  const Json all = tool_json({"scan", "--baud", "all", "--ids", "0-3,200"}, 0, kScanPatienceMs);
  EXPECT_EQ(found_in(all), (Found{{1, 57600}, {200, 9600}, {3, 2000000}}));
  ASSERT_EQ(all["rates"].size(), 10u);
  EXPECT_EQ(all["rates"][9]["baud"], 2000000);

  const Json two = tool_json({"scan", "--baud", "1000000,57600", "--ids", "0-3"});
  EXPECT_EQ(found_in(two), (Found{{1, 57600}}));
  const Json common_baud = tool_json({"scan", "--ids", "0-3", "--baud", "2000000"});
  EXPECT_EQ(found_in(common_baud), (Found{{3, 2000000}}));
}

// A servo at a rate none of the usual rates reaches: `--baud every` tries each rate register 4
// holds, and a scan of the usual rates that finds nothing says so.
TEST_F(Scan, EveryRateFindsAServoAtAnUnusualRate) {
  bus.poke_byte(3, 4, 100);  // 19801 baud, as set-baud 3 19802 leaves it
  const Finished usual = tool({"scan", "--baud", "all", "--ids", "3"}, kScanPatienceMs);
  EXPECT_EQ(usual.status, 1);
  EXPECT_TRUE(has(usual.err,
                  "hint: check the power and the wiring; servo-bus scan --baud every "
                  "tries all 90 rates a servo can be set to"))
      << usual.err;
  const Json every = tool_json({"scan", "--baud", "every", "--ids", "3"}, 0, kScanPatienceMs);
  EXPECT_EQ(found_in(every), (Found{{3, 19801}}));
  ASSERT_EQ(every["rates"].size(), 90u);
  EXPECT_EQ(every["rates"][0]["baud"], 2000000);
  EXPECT_EQ(every["rates"][89]["baud"], 7905);
}

TEST_F(Scan, NothingFoundIsAFailure) {
  const Finished finished = tool({"scan", "--ids", "4-6"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_TRUE(has(finished.err, "servo-bus: no servo answered at 1000000 baud\n")) << finished.err;
  EXPECT_TRUE(has(finished.err, "servo-bus scan --baud all tries every usual rate"))
      << finished.err;
  const Finished at_57600 =
      run_tool({"scan", "--ids", "1-3", "--port", bus.device_path(), "--extra-time", kPatienceMs},
               {.environment = {"SERVO_BUS_BAUD=57600"}});
  EXPECT_EQ(at_57600.status, 1);
  EXPECT_TRUE(has(at_57600.err, "servo-bus: no servo answered at 57600 baud\n")) << at_57600.err;
  const Json document = tool_json({"scan", "--ids", "4-6"}, 1);
  EXPECT_EQ(document["ok"], false);
  EXPECT_EQ(document["servos"], Json::array());
}

// What a scan says of garbled bytes: nothing of a late answer to a command before it; a hint
// on standard error where garble came that no repeated ping explains; a failure where an id
// answered only garbled, since a servo may be missing from the list.
struct Garble {
  const char *name;
  std::function<void(vsb::VirtualServoBus &)> set_up;
  std::vector<std::string> before;  // a command run first, with no patience
  std::vector<std::string> scan;
  std::string patience_ms;
  int status;
  std::string err;  // a line standard error holds
  Json doubtful;
};

void PrintTo(const Garble &c, std::ostream *out) { *out << c.name; }

const Garble kGarbles[] = {
    {"LateAnswerOfAReadBefore",
     [](vsb::VirtualServoBus &b) { b.set_latency(std::chrono::milliseconds(100)); },
     {"read", "1", "present_position"},
     {"scan", "--ids", "0-9"},
     "150",
     0,
     "",
     Json::array()},
    {"NoiseOnTheLine",
     [](vsb::VirtualServoBus &b) {
       b.set_noise({0x00, 0x55});
     },
     {},
     {"scan", "--ids", "1-3"},
     kScanPatienceMs,
     0,
     "hint: 2 garbled answers during the scan: a servo at a nearby rate (servo-bus scan --baud "
     "every), or noise on the line?\n",
     Json::array()},
    {"TwoServosOnOneId",
     [](vsb::VirtualServoBus &b) {
       b.set_wire(true);
       b.poke_byte(3, 3, 1);  // servo 3 takes id 1
     },
     {},
     {"scan", "--ids", "0-5"},
     kScanPatienceMs,
     1,
     "servo-bus: the scan may have missed servos: 1 at 1000000 baud answered only garbled\n"
     "hint: two servos on one id? power one at a time and scan again\n",
     Json::array({{{"id", 1}, {"baud", 1000000}}})},
};

class ScanGarble : public Scan, public ::testing::WithParamInterface<Garble> {};

TEST_P(ScanGarble, IsSaidOnlyWhereItCame) {
  const Garble &c = GetParam();
  c.set_up(bus);
  for (const bool json : {false, true}) {
    if (!c.before.empty()) tool(c.before, "0");
    std::vector<std::string> args = c.scan;
    if (json) args.push_back("--json");
    const Finished finished = tool(args, c.patience_ms);
    EXPECT_EQ(finished.status, c.status) << finished.err;
    if (!json) {
      EXPECT_FALSE(has(finished.out, "garbled")) << finished.out;
    }
    if (c.err.empty()) {
      EXPECT_EQ(finished.err, "");
    } else {
      EXPECT_TRUE(has(finished.err, c.err)) << finished.err;
    }
    // An id that answered only garbled explains the garble: no hint of another cause.
    if (!c.doubtful.empty()) EXPECT_FALSE(has(finished.err, "nearby rate")) << finished.err;
    if (!json) continue;
    const Json document = Json::parse(finished.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << finished.out;
    EXPECT_EQ(document["doubtful"], c.doubtful);
    EXPECT_EQ(document["garbled_answers"] != 0, !c.err.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ScanGarble, ::testing::ValuesIn(kGarbles),
                         [](const ::testing::TestParamInfo<Garble> &test) {
                           return std::string(test.param.name);
                         });

// Behind an adapter that holds answers longer than the scan waits, the answers of the first
// call of a rate come during the next: the scan says it may have missed servos, though it
// found the one of the last call (by then the handle had learned the adapter).
TEST_F(Scan, AnswersAfterTheScanGaveUpAreAFailure) {
  for (const std::uint8_t id : {std::uint8_t{1}, std::uint8_t{3}, std::uint8_t{200}}) {
    bus.poke_byte(id, 4, 34);  // 57142 baud
  }
  // At 57600 baud a call covers 93 ids in a quarter of a second, then waits 120 ms beyond its
  // last ping with --extra-time 100: the answers of servos 1 and 3 come 430 ms after the first.
  bus.set_latency(std::chrono::milliseconds(430));
  const Finished finished = tool({"scan", "--baud", "57600"}, "100");
  EXPECT_EQ(finished.status, 1) << finished.err;
  EXPECT_TRUE(has(finished.out, "200  57600     29        36  none\n")) << finished.out;
  EXPECT_TRUE(has(finished.err,
                  "servo-bus: the scan may have missed servos: 2 answers came "
                  "after the scan had given up on them\n"
                  "hint: the adapter holds answers longer than the scan waited: add "
                  "--extra-time 100, or lower its latency timer\n"))
      << finished.err;
}

// Behind USB frames on the half-duplex wire, pings that go out back to back meet answers of
// servos with no return delay, and so do the reads of their model and firmware: every scan
// still finds every servo, whole.
TEST_F(Scan, BehindUsbFramesEveryScanFindsEveryServo) {
  bus.set_wire(true);
  bus.set_usb_frames(true);
  for (const int id : {1, 3, 200}) bus.poke_byte(static_cast<std::uint8_t>(id), 5, 0);  // no delay
  for (int i = 0; i < 10; ++i) {
    const Finished finished = tool({"scan", "--ids", "0-9,195-205"}, kScanPatienceMs);
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_TRUE(has(finished.out, "3 servos found")) << finished.out;
    EXPECT_TRUE(has(finished.out, "  1  1000000     29        36  none\n")) << finished.out;
    EXPECT_TRUE(has(finished.out, "200  1000000     29        36  none\n")) << finished.out;
  }
}

// A scan that stops early says what it covered and why it stopped, in text and in JSON. It
// stops between the library's calls, each a quarter of a second of the wire: at 19200 and
// 9600 baud a rate of 60 ids takes two and four of them.
struct Stop {
  const char *name;
  int rate;      // the rate (1 or 2) it stops in
  bool hang_up;  // the bus hangs up; otherwise Ctrl-C
  bool json;
};

const Stop kStops[] = {
    {"CtrlCInTheFirstRate", 1, false, false},  {"CtrlCInTheFirstRateJson", 1, false, true},
    {"CtrlCInTheSecondRate", 2, false, false}, {"CtrlCInTheSecondRateJson", 2, false, true},
    {"HangUpInTheSecondRate", 2, true, false}, {"HangUpInTheSecondRateJson", 2, true, true},
};

void PrintTo(const Stop &stop, std::ostream *out) { *out << stop.name; }

class ScanStops : public Scan, public ::testing::WithParamInterface<Stop> {
 protected:
  // Waits until the bus has had `times` pings of `id`.
  bool wait_for_pings(std::uint8_t id, std::size_t times) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto packets = bus.received();
      if (std::count_if(packets.begin(), packets.end(), [id](const vsb::ReceivedPacket &packet) {
            return packet.instruction == KV_INSTRUCTION_PING && packet.id == id;
          }) >= static_cast<std::ptrdiff_t>(times)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST_P(ScanStops, SayWhatWasCoveredAndWhy) {
  const Stop &stop = GetParam();
  for (const std::uint8_t id : {std::uint8_t{1}, std::uint8_t{3}}) {
    bus.poke_byte(id, 4, 103);  // 19230 baud
  }
  std::vector<std::string> args = {"scan",         "--baud", "19200,9600",      "--ids",
                                   "0-59",         "--port", bus.device_path(), "--extra-time",
                                   kScanPatienceMs};
  if (stop.json) args.push_back("--json");
  RunningTool running(args);
  // Id 25 is in the first call at 19200 baud, and in the second at 9600.
  ASSERT_TRUE(wait_for_pings(25, static_cast<std::size_t>(stop.rate)));
  if (stop.hang_up) {
    bus.hang_up();
  } else {
    running.signal(SIGINT);
  }
  const Finished finished = running.finish();
  EXPECT_EQ(finished.status, stop.hang_up ? 1 : 130) << finished.err;
  const std::string stopped = stop.hang_up ? "scan ended at " : "scan interrupted at ";
  const std::string at = stop.rate == 1 ? "19200 baud after " : "9600 baud after ";
  EXPECT_TRUE(has(finished.err, "servo-bus: " + stopped + at)) << finished.err;
  if (stop.hang_up) {
    EXPECT_TRUE(has(finished.err, "of 60 ids: link down")) << finished.err;
  }
  if (!stop.json) {
    EXPECT_TRUE(has(finished.out, stop.hang_up ? "2 servos found before the scan ended"
                                               : "2 servos found before the scan was interrupted"))
        << finished.out;
    EXPECT_TRUE(has(finished.out, stop.rate == 1
                                      ? " of 60 ids at 19200 baud; not scanned: 9600 baud"
                                      : "; scanned: 60 ids at 19200 baud, "))
        << finished.out;
    if (stop.rate == 2) {
      EXPECT_TRUE(has(finished.out, " of 60 ids at 9600 baud\n")) << finished.out;
    }
    return;
  }
  const Json document = Json::parse(finished.out, nullptr, false);
  ASSERT_TRUE(document.is_object()) << finished.out;
  EXPECT_EQ(document["ok"], false);
  EXPECT_EQ(document["complete"], false);
  EXPECT_EQ(document["stopped"], stop.hang_up ? "link down" : "interrupted");
  EXPECT_EQ(document["ids_asked"], 60);
  const Json &rates = document["rates"];
  ASSERT_EQ(rates.size(), static_cast<std::size_t>(stop.rate)) << document.dump();
  EXPECT_EQ(rates.back()["complete"], false);
  const int last = rates.back()["ids_scanned"];
  EXPECT_GT(last, 10);
  EXPECT_LT(last, 60);
  EXPECT_EQ(document["ids_scanned"], last + (stop.rate == 2 ? 60 : 0));
  EXPECT_EQ(document["rates_not_scanned"], stop.rate == 1 ? Json::array({9600}) : Json::array());
  EXPECT_EQ(found_in(document), (Found{{1, 19200}, {3, 19200}}));
}

INSTANTIATE_TEST_SUITE_P(Table, ScanStops, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<Stop> &test) {
                           return std::string(test.param.name);
                         });

// The count in the bar takes in the servos found at the rates before.
TEST_F(Scan, DrawsAProgressBarOnATerminal) {
  const Finished finished =
      run_tool_on_terminal({"scan", "--ids", "0-20", "--baud", "1000000,57600", "--port",
                            bus.device_path(), "--extra-time", kScanPatienceMs});
  EXPECT_EQ(finished.status, 0) << finished.out;
  EXPECT_TRUE(has(finished.out, "\r\x1b[K[###")) << finished.out;
  EXPECT_TRUE(has(finished.out, "100% 57600 baud, id 20, 2 found")) << finished.out;
  EXPECT_TRUE(has(finished.out, "2 servos found")) << finished.out;
}

}  // namespace
}  // namespace servo_bus::testing
