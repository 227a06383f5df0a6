// servo-bus ports: the serial ports of this machine with the names that reach them; here the
// buses of a port folder of the test's own, one of them left by a bus that has ended.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "runtime_folder.h"
#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

class Ports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.ok());
    ASSERT_TRUE(named.ok()) << named.error();
    ASSERT_TRUE(unnamed.ok()) << unnamed.error();
    // As a bus killed with SIGKILL leaves it: a link, and a lock file nobody holds.
    const std::string link = runtime.port_folder() + "/COM9";
    ASSERT_EQ(symlink(unnamed.device_path().c_str(), link.c_str()), 0);
    std::ofstream(runtime.port_folder() + "/.COM9.lock") << "4321\n";
  }

  static vsb::BusOptions with_name(const char *name) {
    vsb::BusOptions options;
    options.name = name;
    return options;
  }

  RuntimeFolder runtime;
  vsb::VirtualServoBus named{with_name("COM3")};
  vsb::VirtualServoBus unnamed;
};

TEST_F(Ports, ListsEachPortWithItsHoldersAndTheNamesThatReachIt) {
  const Finished finished = run_tool({"ports", "--json"});
  ASSERT_EQ(finished.status, 0) << finished.err;
  const Json document = Json::parse(finished.out, nullptr, false);
  std::map<std::string, Json> by_path;
  for (const Json &port : document["ports"]) by_path[port["port"]] = port;
  const Json &bus = by_path[named.device_path()];
  EXPECT_EQ(bus["driver"], "pseudo-terminal") << document.dump();
  EXPECT_EQ(bus["names"], Json::array({"COM3"})) << document.dump();
  const std::string held_by = bus["held_by"].dump();
  EXPECT_TRUE(has(held_by, "(" + std::to_string(getpid()) + ")")) << held_by;
  EXPECT_EQ(by_path[unnamed.device_path()]["names"], Json::array()) << document.dump();
  EXPECT_EQ(by_path[unnamed.device_path()]["ended_names"], Json::array({"COM9"}))
      << document.dump();

  const Finished text = run_tool({"ports"});
  EXPECT_TRUE(has(text.out, "COM9 (its bus has ended)")) << text.out;
  const Finished csv = run_tool({"ports", "--csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(has(csv.out, "port,driver,latency_ms,held_by,names,ended_names\n")) << csv.out;
  EXPECT_TRUE(has(csv.out, ",COM9\n")) << csv.out;  // held by this test, named by no bus
  const Finished names = run_tool({"ports", "--names"});
  EXPECT_TRUE(has(names.out, "COM3\n")) << names.out;
  EXPECT_FALSE(has(names.out, "COM9")) << "a name servo-bus refuses: " << names.out;
}

}  // namespace
}  // namespace servo_bus::testing
