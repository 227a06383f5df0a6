// Every kind of bad input in one table. Each entry point with a null handle, null pointers,
// ids and registers out of range, counts too long for one packet or the buffer, and
// malformed sync blocks fails with KV_ERR_ARGUMENT (also with no error word) and sends
// nothing. Port names that lead to no serial port of our own give a null handle. After
// each, the test's own handle still reaches a servo and the bus has seen nothing else.
#ifdef _WIN32
#include <windows.h>
#else
#include <pty.h>
#include <unistd.h>
#endif

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <string>
#include <vector>

#include "entry_point_calls.h"
#include "servo_bus_fixture.h"
#ifndef _WIN32
#include "held_by_child.h"
#include "runtime_folder.h"
#endif

namespace {

// What an attempt may use: the test's handle, the device of its bus, a scratch folder of
// the test's own and the port folder, where COM3 leads to the bus (POSIX only).
struct Scene {
  // Open for the whole test, so an attempt that opens the same device again meets a port this
  // process already holds.
  KV_HANDLE dev;
  std::string device;
  std::string folder;
  // Empty on Windows, where there is no port folder; the cases that use it are built for POSIX
  // only.
  std::string port_folder;

  // An empty name gives the folder itself with a trailing slash, which is how OpenDirectory asks
  // for a directory.
  std::string in_folder(const std::string &name) const { return folder + "/" + name; }
  std::string in_port_folder(const std::string &name) const { return port_folder + "/" + name; }
};

// One row of the table. `attempt` gives success when the library refused the input, so a failure
// means that the input was accepted or that the case could not be set up. The name becomes part of
// the test's name, so it must be unique and hold only letters, digits and underscores.
struct BadInput {
  std::string name;
  std::function<testing::AssertionResult(const Scene &)> attempt;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its messages; a
// std::function has no readable form of its own.
void PrintTo(const BadInput &c, std::ostream *out) { *out << c.name; }

#ifdef _WIN32
// A scratch folder of the test's own; Windows has no port folder.
struct WithScratchFolder {
  // The initializer of `folder` runs before this body, so the path is already set here.
  WithScratchFolder() { std::filesystem::create_directories(folder); }
  ~WithScratchFolder() {
    // With an error code remove_all reports a failure instead of throwing, and a throw from a
    // destructor would end the whole test run.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // The process id keeps test processes that run side by side apart. Tests within one process take
  // turns with the same path, since each fixture removes the folder when it ends.
  std::string folder = (std::filesystem::temp_directory_path() /
                        ("kaveno_x32_test_" + std::to_string(GetCurrentProcessId())))
                           .string();
};

// The order of the bases matters: the scratch folder is made before the bus and the handle, and
// removed after they are gone.
class BadInputs : protected WithScratchFolder,
                  public ServoBusTest,
                  public testing::WithParamInterface<BadInput> {
 protected:
  Scene scene() const { return {dev, bus.device_path(), folder, ""}; }
};
#else
// The runtime folder comes first: the bus makes its link in it.
struct WithRuntimeFolder {
  // A base class rather than a member of the fixture, because bases are built in order and members
  // only after all of them, which would be too late for the bus.
  RuntimeFolder runtime;
};

vsb::BusOptions named_com3() {
  vsb::BusOptions options;
  options.name = "COM3";
  return options;
}

// Bases are destroyed in reverse order, so the bus is gone before the folder that holds its link.
class BadInputs : protected WithRuntimeFolder,
                  public ServoBusTest,
                  public testing::WithParamInterface<BadInput> {
 protected:
  BadInputs() : ServoBusTest(named_com3()) {}
  Scene scene() const {
    // A runtime folder that could not be set up is passed on as an empty path, which the test
    // checks before it runs the attempt.
    return {dev, bus.device_path(), runtime.ok() ? runtime.path() : "", runtime.port_folder()};
  }
};
#endif

// Runs one row: the attempt must be refused, then a ping on the test's own handle must still work,
// and that ping must be the one packet the bus has seen. A row that leaves the handle unusable
// fails here even if the call itself was refused.
TEST_P(BadInputs, AreRefusedAndNothingIsSent) {
  const Scene scene = this->scene();
  // Stops the test before the attempt, because with an empty folder in_folder("plain-file") would
  // name "/plain-file" in the root directory.
  ASSERT_FALSE(scene.folder.empty());
  EXPECT_TRUE(GetParam().attempt(scene));
  // Comes before the look at the received packets on purpose: the ping travels the same line after
  // anything the attempt sent, so once it is answered, earlier bytes have arrived too.
  expect_ping();
  const auto received = bus.received();
  // One packet is the ping above. If the attempt had sent one as well, there would be two, and the
  // ASSERT also guards the index below.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].instruction, KV_INSTRUCTION_PING);
}

// Makes the same call twice, with and without an error word, so the call must be one that can be
// repeated.
testing::AssertionResult refuses(KV_HANDLE dev, const Call &call) {
  // Starts at 0, so a call that fails without setting the word is caught as well.
  uint16_t err = 0;
  const int32_t result = call.run(dev, &err);
  // Both halves count: a result of 0 with another error word would mean that the call failed for
  // some other reason, such as a time-out after sending.
  if (result != 0 || err != KV_ERR_ARGUMENT) {
    return testing::AssertionFailure() << "gave " << result << " with word 0x" << std::hex << err;
  }
  // Without a word the result is all there is to check; a call that wrote through the null pointer
  // would crash here.
  if (call.run(dev, nullptr) != 0) return testing::AssertionFailure() << "passed with no word";
  return testing::AssertionSuccess();
}

// Success means a null handle. The baud rate is valid by default, so that the name alone is the
// reason for the refusal.
testing::AssertionResult opens_nothing(const char *name, uint32_t baud = kBaud) {
  KV_HANDLE dev = KV_OpenPort(name, baud);
  if (dev == nullptr) return testing::AssertionSuccess();
  // A handle opened against expectation is closed, so that the port does not stay held for the
  // tests that follow.
  KV_ClosePort(dev);
  return testing::AssertionFailure() << "opened";
}

// A call on the test's handle that must be refused.
BadInput refused(std::string name, std::function<int32_t(KV_HANDLE, uint16_t *)> run) {
  // `name` is copied here because the next line moves it into the row.
  Call call{name, std::move(run)};
  return {std::move(name), [call](const Scene &scene) { return refuses(scene.dev, call); }};
}

// A call with valid arguments on the null handle.
BadInput without_handle(const Call &call) {
  // The scene is ignored, and the test's own handle serves only for the ping afterwards. The name
  // of the call is kept behind the prefix, so each call gets a row of its own.
  return {"NullHandle" + call.name, [call](const Scene &) { return refuses(nullptr, call); }};
}

// A port name, made from the test's folders, that must open nothing.
BadInput unopenable(std::string name, std::function<std::string(const Scene &)> port) {
  // `port` is a function and not a string because the table is built before any fixture exists;
  // the folders are known only when the attempt runs, and files or links a case needs are made at
  // that moment.
  return {std::move(name),
          [port](const Scene &scene) { return opens_nothing(port(scene).c_str()); }};
}

#ifndef _WIN32
// A pseudo-terminal that another process holds with `hold`.
BadInput held_elsewhere(std::string name, int hold) {
  // The child is started inside the attempt and lives until it returns, so the terminal is held
  // during the open and not while other rows run.
  return {std::move(name), [hold](const Scene &) {
            HeldByChild other(hold);
            // Tells a set-up that did not work from a port that was opened although it was held.
            if (!other.held()) return testing::AssertionFailure() << "the child holds nothing";
            // Lives until the return, so it covers the open: on Linux the exclusive mode of a
            // terminal does not stop a process that has CAP_SYS_ADMIN, as a test run by root
            // would.
            const WithoutAdminCapability like_any_user;
            return opens_nothing(other.path().c_str());
          }};
}
#endif

// A check of its own, for the calls that have no error word.
BadInput fails(std::string name, std::function<bool(KV_HANDLE)> check) {
  // `check` gives true when the library behaved as wanted, which for most of these calls means
  // that it returned false or null.
  return {std::move(name), [check](const Scene &scene) {
            return check(scene.dev) ? testing::AssertionSuccess() : testing::AssertionFailure();
          }};
}

// The output areas are at namespace scope because the rows keep pointers to them and run long
// after the functions that built the table have returned. Apart from kNear4G, the largest count
// passed with this buffer is 254, so it is large enough even for a call that is wrongly accepted.
std::array<uint8_t, 256> buffer{};
uint16_t word_out;
uint8_t byte_out;
uint32_t count_out;
// The largest 32-bit count. Arithmetic on it wraps: adding the 2 bytes of a sync header gives 1,
// which would pass a limit that is checked after the sum.
constexpr uint32_t kNear4G = 0xFFFFFFFF;

template <std::size_t N>
BadInput sync_write(std::string name, std::array<uint8_t, N> block) {
  // The block is captured by value, since the array passed in is a temporary of the table's
  // initializer.
  return refused(std::move(name), [block](KV_HANDLE d, uint16_t *e) {
    // For N = 0 data() may or may not be null, so SyncEmpty can be refused for its pointer or for
    // its length; both must give the same error.
    return KV_WriteSyncData(d, block.data(), static_cast<uint32_t>(N), e);
  });
}

template <std::size_t N>
BadInput sync_read(std::string name, std::array<uint8_t, N> request, uint32_t data_length) {
  // The data length is a parameter of its own and not worked out from the request, so that a row
  // can make the two disagree.
  return refused(std::move(name), [request, data_length](KV_HANDLE d, uint16_t *e) {
    return KV_ReadSyncData(d, request.data(), static_cast<uint32_t>(N), buffer.data(), data_length,
                           e);
  });
}

// Room for more than the 254 ids a scan may list.
std::array<uint16_t, 256> scan_results{};

// A scan of `count` ids from `ids` (none: a null list).
BadInput scan(std::string name, std::vector<uint8_t> ids, uint32_t count,
              uint16_t *results = scan_results.data(), uint32_t *covered = &count_out) {
  // Copies the ids but only the addresses of the outputs, which are therefore null or at namespace
  // scope. `count` is separate from ids.size(), so a row can claim more ids than it has, or none.
  return refused(std::move(name), [=](KV_HANDLE d, uint16_t *e) {
    return KV_Scan(d, ids.empty() ? nullptr : ids.data(), count, 50, results, covered, nullptr, e);
  });
}

// Shared by the rows as a valid place to write; no row reads it back.
KV_SCAN_REPORT report_out;

// A scan with its report, and a read of each servo, of `count` ids from `ids` (none: a null
// list), of `length` registers from `reg` on.
BadInput scan_with_report(std::string name, std::vector<uint8_t> ids, uint32_t count,
                          KV_SCAN_REPORT *report = &report_out) {
  return refused(std::move(name), [=](KV_HANDLE d, uint16_t *e) {
    return KV_ScanWithReport(d, ids.empty() ? nullptr : ids.data(), count, 50, scan_results.data(),
                             report, e);
  });
}
BadInput read_each(std::string name, std::vector<uint8_t> ids, uint32_t count, uint16_t reg,
                   uint32_t length, uint8_t *data = buffer.data(),
                   uint16_t *results = scan_results.data(), KV_SCAN_REPORT *report = &report_out) {
  // The lambda holds copies of all the arguments, so each row differs from an acceptable call by
  // just the values given in the table.
  return refused(std::move(name), [=](KV_HANDLE d, uint16_t *e) {
    return KV_ReadEach(d, ids.empty() ? nullptr : ids.data(), count, reg, length, 50, data, results,
                       report, e);
  });
}

// A block of `servos` servos with `bytes` bytes each, ids 1, 2, ...
std::vector<uint8_t> sync_block(std::size_t servos, uint8_t bytes) {
  // The header of a sync block: the first register, then the bytes for each servo. The size comes
  // to 2 + servos x (1 + bytes).
  std::vector<uint8_t> block{30, bytes};
  for (std::size_t k = 0; k < servos; ++k) {
    // The remainder keeps the ids in 1..253: k = 252 gives 253 and k = 253 starts again at 1, so
    // the broadcast id 254 never appears by accident.
    block.push_back(static_cast<uint8_t>(1 + k % 253));
    block.insert(block.end(), bytes, 0);
  }
  return block;
}

std::vector<BadInput> with_null_handles() {
  std::vector<BadInput> inputs;
  // Taken from the shared list of calls, so a call added there is tried with a null handle without
  // a change here.
  for (const Call &call : calls_with_handle()) inputs.push_back(without_handle(call));
  inputs.push_back(
      fails("NullHandleSetBaudrate", [](KV_HANDLE) { return !KV_SetBaudrate(nullptr, kBaud); }));
  inputs.push_back(fails("NullHandleActive", [](KV_HANDLE) { return !KV_Active(nullptr); }));
  // Neither function reports anything, so returning at all is the check; a crash would be the
  // failure.
  inputs.push_back(fails("NullHandleSetTimeOutOffsetAndClosePort", [](KV_HANDLE) {
    KV_SetTimeOutOffset(nullptr, 1);
    KV_ClosePort(nullptr);
    return true;
  }));
  return inputs;
}

std::vector<BadInput> with_bad_arguments() {
  // 2 + 84 x 3 = 254, one more than the 253 parameters a packet can announce: its length byte
  // counts them plus 2 and ends at 255. The ids run from 1 to 84, so they give no other reason for
  // a refusal.
  const std::vector<uint8_t> too_long_block = sync_block(84, 2);  // 254 bytes
  // The request itself has 2 + 126 = 128 bytes and would fit. It is too long only in the form of a
  // block, where each servo takes its own register and length, so a check of the caller's length
  // alone would miss it.
  const std::vector<uint8_t> too_long_read = [] {
    std::vector<uint8_t> request{36, 1};
    request.insert(request.end(), 126, 1);  // as a block: 2 + 126 x 2 = 254 bytes
    return request;
  }();
  return {
      // Null pointers.
      refused("ReadByteNullValue",
              [](KV_HANDLE d, uint16_t *e) { return KV_ReadByteData(d, 1, 36, nullptr, e); }),
      refused("ReadWordNullValue",
              [](KV_HANDLE d, uint16_t *e) { return KV_ReadWordData(d, 1, 36, nullptr, e); }),
      refused("ReadBlockNullData",
              [](KV_HANDLE d, uint16_t *e) { return KV_ReadBlockData(d, 1, 30, nullptr, 2, e); }),
      refused("WriteBlockNullData",
              [](KV_HANDLE d, uint16_t *e) { return KV_WriteBlockData(d, 1, 30, nullptr, 2, e); }),
      refused("Ping2NullModel",
              [](KV_HANDLE d, uint16_t *e) { return KV_Ping2(d, 1, nullptr, &byte_out, e); }),
      refused("Ping2NullFirmware",
              [](KV_HANDLE d, uint16_t *e) { return KV_Ping2(d, 1, &word_out, nullptr, e); }),
      refused("TxNullParams",
              [](KV_HANDLE d, uint16_t *e) { return KV_TxPacket(d, 1, 3, nullptr, 2, e); }),
      refused(
          "RxNullCount",
          [](KV_HANDLE d, uint16_t *e) { return KV_RxPacket(d, buffer.data(), 8, nullptr, e); }),
      refused("RxNullParams",
              [](KV_HANDLE d, uint16_t *e) { return KV_RxPacket(d, nullptr, 8, &count_out, e); }),
      refused("SyncNullBlock",
              [](KV_HANDLE d, uint16_t *e) { return KV_WriteSyncData(d, nullptr, 17, e); }),
      refused("SyncReadNullRequest",
              [](KV_HANDLE d, uint16_t *e) {
                return KV_ReadSyncData(d, nullptr, 4, buffer.data(), 4, e);
              }),
      refused("SyncReadNullData",
              [](KV_HANDLE d, uint16_t *e) {
                return KV_ReadSyncData(d, kSyncRead.data(), 4, nullptr, 4, e);
              }),
      // Ids: reads and pings take 0..253, writes and resets 0..254.
      refused("ReadByteId255",
              [](KV_HANDLE d, uint16_t *e) { return KV_ReadByteData(d, 255, 36, &byte_out, e); }),
      refused("ReadWordBroadcast",
              [](KV_HANDLE d, uint16_t *e) { return KV_ReadWordData(d, 254, 36, &word_out, e); }),
      refused("ReadBlockBroadcast",
              [](KV_HANDLE d, uint16_t *e) {
                // Id 254 addresses all servos at once, so there is no single servo whose registers
                // could come back.
                return KV_ReadBlockData(d, 254, 30, buffer.data(), 2, e);
              }),
      refused("WriteByteId255",
              [](KV_HANDLE d, uint16_t *e) { return KV_WriteByteData(d, 255, 24, 0, e); }),
      refused("WriteWordId255",
              [](KV_HANDLE d, uint16_t *e) { return KV_WriteWordData(d, 255, 30, 0, e); }),
      refused("WriteBlockId255",
              [](KV_HANDLE d, uint16_t *e) {
                // 255 and not 254, because a write to the broadcast id is allowed; this is the
                // first id past the range.
                return KV_WriteBlockData(d, 255, 30, buffer.data(), 2, e);
              }),
      refused("PingBroadcast", [](KV_HANDLE d, uint16_t *e) { return KV_Ping(d, 254, e); }),
      refused("PingId255", [](KV_HANDLE d, uint16_t *e) { return KV_Ping(d, 255, e); }),
      refused("Ping2Broadcast",
              [](KV_HANDLE d, uint16_t *e) { return KV_Ping2(d, 254, &word_out, &byte_out, e); }),
      refused("ResetId255", [](KV_HANDLE d, uint16_t *e) { return KV_Reset(d, 255, e); }),
      refused("TxId255",
              [](KV_HANDLE d, uint16_t *e) { return KV_TxPacket(d, 255, 1, nullptr, 0, e); }),
      // Registers: 0..255, and every register a call touches as well.
      refused("WriteByteRegister256",
              [](KV_HANDLE d, uint16_t *e) { return KV_WriteByteData(d, 1, 256, 0, e); }),
      refused("ReadByteRegister65535",
              [](KV_HANDLE d, uint16_t *e) { return KV_ReadByteData(d, 1, 65535, &byte_out, e); }),
      refused("ReadWordPastTheLastRegister",
              [](KV_HANDLE d, uint16_t *e) { return KV_ReadWordData(d, 1, 255, &word_out, e); }),
      refused("WriteWordPastTheLastRegister",
              [](KV_HANDLE d, uint16_t *e) { return KV_WriteWordData(d, 1, 255, 0, e); }),
      refused("ReadBlockPastTheLastRegister",
              [](KV_HANDLE d, uint16_t *e) {
                // The last register touched would be 250 + 7 - 1 = 256, one past the end. Start
                // and count are each fine alone, so it is their sum that must be checked.
                return KV_ReadBlockData(d, 1, 250, buffer.data(), 7, e);
              }),
      refused("WriteBlockPastTheLastRegister",
              [](KV_HANDLE d, uint16_t *e) {
                return KV_WriteBlockData(d, 1, 250, buffer.data(), 7, e);
              }),
      // Counts: none, more than one packet holds, more than the buffer has.
      refused(
          "ReadBlockOfNothing",
          [](KV_HANDLE d, uint16_t *e) { return KV_ReadBlockData(d, 1, 0, buffer.data(), 0, e); }),
      refused(
          "WriteBlockOfNothing",
          [](KV_HANDLE d, uint16_t *e) { return KV_WriteBlockData(d, 1, 0, buffer.data(), 0, e); }),
      refused("ReadBlockLargerThanAPacket",
              [](KV_HANDLE d, uint16_t *e) {
                // Registers 0 to 253 all exist, so the refusal is due to the packet: an answer
                // holds at most 253 bytes of data.
                return KV_ReadBlockData(d, 1, 0, buffer.data(), 254, e);
              }),
      refused("WriteBlockLargerThanAPacket",
              [](KV_HANDLE d, uint16_t *e) {
                // One less than for the read above, because a write also carries the register
                // number: 1 + 253 = 254 parameters.
                return KV_WriteBlockData(d, 1, 0, buffer.data(), 253, e);
              }),
      refused("ReadBlockCountNear4G",
              [](KV_HANDLE d, uint16_t *e) {
                // The destination is a single byte, so the count has to be refused before anything
                // is stored.
                return KV_ReadBlockData(d, 1, 0, &byte_out, kNear4G, e);
              }),
      refused("WriteBlockCountNear4G",
              [](KV_HANDLE d, uint16_t *e) {
                // Adding the byte for the register number to this count wraps to 0 in 32 bits, so
                // the count must be compared before it is added to.
                return KV_WriteBlockData(d, 1, 0, &byte_out, kNear4G, e);
              }),
      refused("TxTooManyParams",
              [](KV_HANDLE d, uint16_t *e) { return KV_TxPacket(d, 1, 3, buffer.data(), 254, e); }),
      refused("TxCountNear4G",
              [](KV_HANDLE d, uint16_t *e) { return KV_TxPacket(d, 1, 3, &byte_out, kNear4G, e); }),
      refused("SyncLengthNear4G",
              [](KV_HANDLE d, uint16_t *e) {
                // The block is real and far shorter than the length claims, so the length must be
                // refused before the servos in it are walked.
                return KV_WriteSyncData(d, kSyncBlock.data(), kNear4G, e);
              }),
      refused("SyncReadLengthNear4G",
              [](KV_HANDLE d, uint16_t *e) {
                return KV_ReadSyncData(d, kSyncRead.data(), kNear4G, buffer.data(), 4, e);
              }),
      refused("SyncReadDataLengthNear4G",
              [](KV_HANDLE d, uint16_t *e) {
                // The counterpart of SyncReadWrongDataLength, which gives too little room: a data
                // length far beyond what the servos return is refused too.
                return KV_ReadSyncData(d, kSyncRead.data(), 4, buffer.data(), kNear4G, e);
              }),
      // Sync blocks: 2 + n x (1 + bytes per servo) with n >= 1 and bytes >= 1, ids 0..253,
      // within the registers and one packet.
      sync_write("SyncEmpty", std::array<uint8_t, 0>{}),
      sync_write("SyncHeaderOnly", std::array<uint8_t, 1>{30}),
      sync_write("SyncNoServo", std::array<uint8_t, 2>{30, 2}),
      sync_write("SyncOneByteShort",
                 std::array<uint8_t, 16>{30, 2, 1, 0, 4, 2, 0, 4, 3, 0, 4, 4, 0, 4, 5, 0}),
      sync_write("SyncOneByteLong",
                 std::array<uint8_t, 18>{30, 2, 1, 0, 4, 2, 0, 4, 3, 0, 4, 4, 0, 4, 5, 0, 4, 0}),
      sync_write("SyncZeroBytesPerServo", std::array<uint8_t, 4>{30, 0, 1, 2}),
      sync_write("SyncBroadcastIdInside", std::array<uint8_t, 5>{30, 2, 254, 0, 4}),
      sync_write("SyncId255Inside", std::array<uint8_t, 8>{30, 2, 1, 0, 4, 255, 0, 4}),
      sync_write("SyncPastTheLastRegister", std::array<uint8_t, 5>{255, 2, 1, 0, 4}),
      refused("SyncLongerThanAPacket",
              [too_long_block](KV_HANDLE d, uint16_t *e) {
                // The lambda has its own copy of the block, because the local vector is gone when
                // the row runs.
                return KV_WriteSyncData(d, too_long_block.data(),
                                        static_cast<uint32_t>(too_long_block.size()), e);
              }),
      sync_read("SyncReadEmpty", std::array<uint8_t, 0>{}, 0),
      sync_read("SyncReadNoServo", std::array<uint8_t, 2>{36, 2}, 0),
      sync_read("SyncReadZeroBytes", std::array<uint8_t, 3>{36, 0, 1}, 0),
      sync_read("SyncReadWrongDataLength", std::array<uint8_t, 4>{36, 2, 1, 2}, 3),
      sync_read("SyncReadBroadcastId", std::array<uint8_t, 3>{36, 2, 254}, 2),
      sync_read("SyncReadPastTheLastRegister", std::array<uint8_t, 3>{255, 2, 1}, 2),
      refused("SyncReadLongerThanAPacket",
              [too_long_read](KV_HANDLE d, uint16_t *e) {
                // The data length of 126 is right for 126 servos with one byte each, so it does
                // not hide the check of the packet's size.
                return KV_ReadSyncData(d, too_long_read.data(),
                                       static_cast<uint32_t>(too_long_read.size()), buffer.data(),
                                       126, e);
              }),
      // Scans: 1 to 254 ids, each 0..253 and once, and somewhere for the results.
      scan("ScanNullIds", {}, 2),
      scan("ScanNullResults", {1, 2}, 2, nullptr),
      scan("ScanNullCovered", {1, 2}, 2, scan_results.data(), nullptr),
      scan("ScanNoIds", {1, 2}, 0),
      scan("ScanBroadcastId", {1, 254}, 2),
      scan("ScanId255", {255}, 1),
      scan("ScanAnIdTwice", {1, 2, 1}, 3),
      scan("ScanCountNear4G", {1}, kNear4G),
      scan_with_report("ScanWithReportNullIds", {}, 2),
      scan_with_report("ScanWithReportNullReport", {1, 2}, 2, nullptr),
      scan_with_report("ScanWithReportAnIdTwice", {3, 3}, 2),
      read_each("ReadEachNullIds", {}, 2, 0, 3),
      read_each("ReadEachNullData", {1, 2}, 2, 0, 3, nullptr),
      read_each("ReadEachNullResults", {1, 2}, 2, 0, 3, buffer.data(), nullptr),
      read_each("ReadEachNullReport", {1, 2}, 2, 0, 3, buffer.data(), scan_results.data(), nullptr),
      read_each("ReadEachNoRegisters", {1}, 1, 0, 0),
      read_each("ReadEachPastRegister255", {1}, 1, 250, 7),
      read_each("ReadEachRegister256", {1}, 1, 256, 1),
      read_each("ReadEachMoreThanAPacket", {1}, 1, 0, 254),
      read_each("ReadEachBroadcastId", {1, 254}, 2, 0, 3),
      read_each("ReadEachCountNear4G", {1}, kNear4G, 0, 3),
      // Baud rates.
      fails("SetBaudrateZero", [](KV_HANDLE d) { return !KV_SetBaudrate(d, 0); }),
  };
}

// Names that lead nowhere on any system.
std::vector<BadInput> with_names_of_nothing() {
  // Longer than the path limits of common systems (4096 bytes on Linux), so a name copied into a
  // buffer of fixed size would not fit.
  const std::string very_long(5000, 'a');
  return {
      fails("OpenNullName", [](KV_HANDLE) { return KV_OpenPort(nullptr, kBaud) == nullptr; }),
      unopenable("OpenEmptyName", [](const Scene &) { return ""; }),
      unopenable("OpenPrefixOnly", [](const Scene &) { return R"(\\.\)"; }),
      unopenable("OpenVeryLongBareName", [very_long](const Scene &) { return very_long; }),
  };
}

#ifdef _WIN32
// Names that lead to no serial port. Left out, because Wine, where these tests run, differs
// from Windows there: a port held by this process or another, which Windows refuses (share
// mode 0) and Wine opens again; and a port name with a trailing space, which Windows keeps
// in a "\\.\" name and Wine trims.
std::vector<BadInput> with_bad_port_names() {
  return {
      unopenable("OpenRegularFile",
                 [](const Scene &t) {
                   const std::string file = t.folder + "\\plain-file";
                   // The stream is a temporary, closed at the end of this statement, so the file
                   // exists and is no longer held by the test when the library tries it.
                   std::ofstream(file) << "not a port";
                   return R"(\\.\)" + file;
                 }),
      unopenable("OpenDirectory", [](const Scene &t) { return R"(\\.\)" + t.folder; }),
      unopenable("OpenNul", [](const Scene &) { return "NUL"; }),
      unopenable("OpenMissingName", [](const Scene &) { return "kaveno_x32_no_such_port"; }),
      {"OpenAtZeroBaud", [](const Scene &t) { return opens_nothing(t.device.c_str(), 0); }},
  };
}
#else
std::vector<BadInput> with_bad_port_names() {
  // Used behind the scratch folder, so this is a path with a slash, while the row for all systems
  // passes the same length as a bare name.
  const std::string very_long(5000, 'a');
  return {
      unopenable("OpenVeryLongPath",
                 [very_long](const Scene &t) { return t.in_folder(very_long); }),
      unopenable("OpenRegularFile",
                 [](const Scene &t) {
                   // The file exists and can be opened, so the library has to notice that it is
                   // not a terminal.
                   std::ofstream(t.in_folder("plain-file")) << "not a port";
                   return t.in_folder("plain-file");
                 }),
      unopenable("OpenDirectory", [](const Scene &t) { return t.in_folder(""); }),
      unopenable("OpenDevNull", [](const Scene &) { return "/dev/null"; }),
      unopenable("OpenMissingPath", [](const Scene &t) { return t.in_folder("missing"); }),
      unopenable("OpenMissingBareName", [](const Scene &) { return "kaveno_x32_no_such_port"; }),
      unopenable("OpenNameWithATrailingSpace", [](const Scene &) { return "COM3 "; }),
      unopenable("OpenPortLinkToARegularFile",
                 [](const Scene &t) {
                   std::ofstream(t.in_folder("plain-file")) << "not a port";
                   // A link with a valid port name in the right folder, but its target is a plain
                   // file: finding the name is not enough, what it leads to counts. COM3 is taken
                   // by the bus.
                   std::filesystem::create_symlink(t.in_folder("plain-file"),
                                                   t.in_port_folder("COM8"));
                   return "COM8";
                 }),
      unopenable("OpenDanglingPortLink",
                 [](const Scene &t) {
                   // A symbolic link can be made without its target, so the name is found in the
                   // port folder but opening it fails.
                   std::filesystem::create_symlink(t.in_folder("gone"), t.in_port_folder("COM9"));
                   return "COM9";
                 }),
      unopenable("OpenHeldByThisProcess", [](const Scene &t) { return t.device; }),
      unopenable("OpenHeldByThisProcessByName", [](const Scene &) { return "COM3"; }),
      held_elsewhere("OpenHeldByAnotherProcess", HeldByChild::kLock | HeldByChild::kExclusive),
      held_elsewhere("OpenLockedByAnotherProcess", HeldByChild::kLock),
      held_elsewhere("OpenExclusiveInAnotherProcess", HeldByChild::kExclusive),
      {"OpenAtZeroBaud",
       [](const Scene &) {
         int master = -1;
         int slave = -1;
         char name[256] = {};
         // Reported as a failure of its own, since without a terminal the row would show nothing
         // about the baud rate.
         if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
           return testing::AssertionFailure() << "no pseudo-terminal";
         }
         // Uses a new terminal and not the test's device, which is already held and would be
         // refused at any baud rate. The result is kept until both ends are closed, so the
         // terminal stays alive during the attempt.
         auto opened_nothing = opens_nothing(name, 0);
         close(slave);
         close(master);
         return opened_nothing;
       }},
  };
}
#endif

std::vector<BadInput> bad_inputs() {
  std::vector<BadInput> all;
  // Both systems define with_bad_port_names(), each with its own rows, so the table is put
  // together in the same way everywhere.
  for (auto part : {with_null_handles(), with_bad_arguments(), with_names_of_nothing(),
                    with_bad_port_names()}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputs, testing::ValuesIn(bad_inputs()),
                         [](const testing::TestParamInfo<BadInput> &test) {
                           // GoogleTest refuses duplicate names within the table, so a new row
                           // needs a name that none of the four lists uses.
                           return test.param.name;
                         });

}  // namespace
