// Set-up of the bus from its options: ids, the port-name link, the extra link and the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "raw_client.h"
#include "temporary_folder.h"
#include "virtual_servo_bus.h"

namespace vsb::testing {
namespace {

// One option set on top of the defaults.
BusOptions with_ids(std::vector<std::uint8_t> ids) {
  // Starts from the defaults, so a test depends on just the option it names and the rest follows
  // BusOptions.
  BusOptions options;
  options.ids = std::move(ids);
  return options;
}
// Takes the extra link as well, because the test of a failed set-up needs a good port name and a
// bad link in the same bus.
BusOptions with_name(std::string name, std::string link = {}) {
  BusOptions options;
  options.name = std::move(name);
  options.link = std::move(link);
  return options;
}
BusOptions with_link(std::string link) { return with_name({}, std::move(link)); }
BusOptions with_log(std::string path) {
  BusOptions options;
  options.log_path = std::move(path);
  return options;
}

// Gives each test a temporary folder of its own, so links, locks and logs from one test can't be
// met by another.
class Options : public ::testing::Test {
 protected:
  TemporaryFolder folder;
};

TEST_F(Options, ServosStartSpreadOverTheTravel) {
  // Id 9 comes first on purpose: the start position goes by the place in the list, not by the id.
  const std::vector<std::uint8_t> ids = {9, 1, 2, 3, 4, 5, 6, 7};
  VirtualServoBus bus(with_ids(ids));
  ASSERT_TRUE(bus.ok()) << bus.error();
  // Steps of 500 from 1000, held at the end of the travel: index 2 gives 1000 + 2 * 500 = 2000,
  // and index 7 would give 4500 but stops at 4095.
  const std::uint16_t expected[] = {1000, 1500, 2000, 2500, 3000, 3500, 4000, 4095};
  for (std::size_t index = 0; index < ids.size(); ++index) {
    const std::uint8_t id = ids[index];
    EXPECT_EQ(bus.word_at(id, 36), expected[index]) << "id " << int{id};
    // Goal (30) equals present position (36) and torque (24) is off, so a servo has nowhere to go
    // until it is told.
    EXPECT_EQ(bus.word_at(id, 30), expected[index]) << "id " << int{id};
    EXPECT_EQ(bus.byte_at(id, 24), 0);
  }
}

TEST_F(Options, BadIdListsAreRefused) {
  // 254 is the broadcast id, and 3 stands twice in the second list; two servos with one id would
  // both answer.
  for (const std::vector<std::uint8_t> &ids : {std::vector<std::uint8_t>{1, 254}, {3, 4, 3}}) {
    VirtualServoBus bus(with_ids(ids));
    EXPECT_FALSE(bus.ok());
    EXPECT_NE(bus.error().find("id"), std::string::npos) << bus.error();
  }
  // An empty list is no error, unlike a bad one.
  EXPECT_TRUE(VirtualServoBus(with_ids({})).ok());
}

TEST_F(Options, PortNameLeadsToTheDeviceUntilTheBusEnds) {
  // The options give just the name; the bus itself places the link in the port folder.
  const std::string link = folder.port_folder() + "/COM7";
  {
    VirtualServoBus bus(with_name("COM7"));
    ASSERT_TRUE(bus.ok()) << bus.error();
    EXPECT_EQ(what_is_at(link), "-> " + bus.device_path());
    RawClient client(link);
    // Opening the link rather than the device proves that it leads to a working bus. Six bytes is
    // a status without data: two header bytes, id, length, error and checksum.
    EXPECT_EQ(client.answer_to(encoded(2, KV_INSTRUCTION_PING), 6), encoded(2, 0));
  }
  EXPECT_EQ(what_is_at(link), "missing");
}

// One bus at a time has a name: a second is refused while the first lives, and leaves the
// first one's link alone; the name is free again once the first has ended.
TEST_F(Options, APortNameInUseIsRefused) {
  const std::string link = folder.port_folder() + "/COM7";
  {
    VirtualServoBus first(with_name("COM7"));
    ASSERT_TRUE(first.ok()) << first.error();
    // Both buses live in this one process, so the name has to be held against a second bus in the
    // same process too, not just against other processes.
    VirtualServoBus second(with_name("COM7"));
    EXPECT_FALSE(second.ok());
    // The holder named in the message is this test itself, hence getpid().
    EXPECT_EQ(second.error(), "port name 'COM7' is in use: another virtual-servo-bus (process " +
                                  std::to_string(getpid()) +
                                  ") holds it; stop that one, or choose another name");
    EXPECT_EQ(what_is_at(link), "-> " + first.device_path());
  }
  EXPECT_EQ(what_is_at(link), "missing");
  // The lock file goes along with the link, so an ended bus leaves neither of its two entries in
  // the port folder.
  EXPECT_EQ(what_is_at(folder.port_folder() + "/.COM7.lock"), "missing");
  VirtualServoBus third(with_name("COM7"));
  EXPECT_TRUE(third.ok()) << third.error();
}

TEST_F(Options, BadPortNamesAreRefused) {
  // A name must be a single path component; these would lead out of the port folder or into
  // another one.
  for (const char *name : {".", "..", "a/b", "/dev/ttyS0"}) {
    VirtualServoBus bus(with_name(name));
    EXPECT_FALSE(bus.ok()) << name;
    EXPECT_NE(bus.error().find("port name"), std::string::npos) << bus.error();
  }
  // The names are turned down before the port folder is made.
  EXPECT_EQ(what_is_at(folder.port_folder()), "missing");
}

TEST_F(Options, OlderSymlinkIsReplacedAndOnlyOursRemoved) {
  const std::string link = folder / "servos";
  // The target does not exist, so the old link dangles and a check that follows links would take
  // the path for free.
  ASSERT_EQ(symlink("/dev/pts/nonexistent", link.c_str()), 0);
  VirtualServoBus first(with_link(link));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(what_is_at(link), "-> " + first.device_path());
  {
    // Unlike a port name, an extra link may be taken over while the bus that made it is still
    // alive.
    VirtualServoBus second(with_link(link));
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(what_is_at(link), "-> " + second.device_path());
  }
  // The first bus still runs, but its link is not put back: the second removes what it made and no
  // more.
  EXPECT_EQ(what_is_at(link), "missing");
  {
    VirtualServoBus third(with_link(link));
    ASSERT_TRUE(third.ok()) << third.error();
    // Swaps the link while the third bus is alive. Its end must compare the target with its own
    // device before removing anything, or it would delete a link that someone else has made.
    unlink(link.c_str());
    ASSERT_EQ(symlink("/somewhere/else", link.c_str()), 0);
  }
  EXPECT_EQ(what_is_at(link), "-> /somewhere/else");
}

TEST_F(Options, NonSymlinksAreNeverReplaced) {
  const std::string file = folder / "file";
  write_file(file, "keep me");
  VirtualServoBus at_file(with_link(file));
  EXPECT_FALSE(at_file.ok());
  EXPECT_NE(at_file.error().find("not a symlink"), std::string::npos) << at_file.error();
  EXPECT_EQ(read_file(file), "keep me");

  // Made by hand, because the regular file has to be in the port folder before the bus starts.
  // Mode 0700 keeps the folder itself acceptable, so the refusal comes from the file.
  ASSERT_EQ(mkdir(folder.port_folder().c_str(), 0700), 0);
  write_file(folder.port_folder() + "/COM3", "mine");
  EXPECT_FALSE(VirtualServoBus(with_name("COM3")).ok());
  EXPECT_EQ(read_file(folder.port_folder() + "/COM3"), "mine");
}

TEST_F(Options, FailedSetUpLeavesNoLinkBehind) {
  // The name is good and the link's folder does not exist, so set-up fails on one of two links and
  // must leave nothing of the other.
  VirtualServoBus bus(with_name("COM4", folder / "missing-folder/link"));
  EXPECT_FALSE(bus.ok());
  EXPECT_TRUE(bus.device_path().empty());
  EXPECT_EQ(what_is_at(folder.port_folder() + "/COM4"), "missing");
}

TEST_F(Options, UntrustedPortFolderIsRefused) {
  ASSERT_EQ(mkdir(folder.port_folder().c_str(), 0777), 0);
  // The mode given to mkdir is cut by the umask, with 022 for example to 0755; chmod is not, so
  // the folder is really writable by everyone.
  ASSERT_EQ(chmod(folder.port_folder().c_str(), 0777), 0);
  VirtualServoBus bus(with_name("COM5"));
  EXPECT_FALSE(bus.ok());
  EXPECT_NE(bus.error().find("port folder"), std::string::npos) << bus.error();
}

TEST_F(Options, LogHasOneJsonLinePerPacket) {
  const std::string log = folder / "bus.log";
  // Shows that the bus appends to a log that already exists instead of emptying it.
  write_file(log, "earlier line\n");
  VirtualServoBus bus(with_log(log));
  RawClient client(bus.device_path());
  // Eight bytes is the answer to the read alone, 6 plus two of data, since the broadcast write
  // brings none.
  client.answer_to(
      encoded(2, KV_INSTRUCTION_READ, {36, 2}) + encoded(254, KV_INSTRUCTION_WRITE, {25, 1}), 8);
  const auto received = bus.received();
  // Two requests are given but three packets arrive: the last, a ping to servo 1, comes from
  // answer_to itself. A test that counts packets or log lines has to allow for it.
  ASSERT_EQ(received.size(), 3u);
  // The times are taken from received(), so the log must show the same microseconds as the packets
  // kept in memory.
  EXPECT_EQ(read_file(log),
            "earlier line\n"
            "{\"t_us\":" +
                std::to_string(received[0].time_us) +
                ",\"id\":2,\"instruction\":2,\"params\":[36,2]}\n"
                "{\"t_us\":" +
                std::to_string(received[1].time_us) +
                ",\"id\":254,\"instruction\":3,\"params\":[25,1]}\n"
                "{\"t_us\":" +
                std::to_string(received[2].time_us) +
                ",\"id\":1,\"instruction\":1,\"params\":[]}\n");
}

TEST_F(Options, UnkeptPacketsStillReachTheLog) {
  const std::string log = folder / "bus.log";
  BusOptions options = with_log(log);
  // Turns off the list in memory alone; the log does not depend on it.
  options.keep_received = false;
  VirtualServoBus bus(options);
  RawClient client(bus.device_path());
  EXPECT_EQ(client.answer_to(encoded(2, KV_INSTRUCTION_PING), 6), encoded(2, 0));
  EXPECT_TRUE(bus.received().empty());
  EXPECT_NE(read_file(log).find("\"id\":2,\"instruction\":1"), std::string::npos);
}

TEST_F(Options, UnwritableLogIsRefused) {
  // The bus does not create the folders above its log.
  VirtualServoBus bus(with_log(folder / "no/such/folder/bus.log"));
  EXPECT_FALSE(bus.ok());
  EXPECT_NE(bus.error().find("log"), std::string::npos) << bus.error();
}

}  // namespace
}  // namespace vsb::testing
