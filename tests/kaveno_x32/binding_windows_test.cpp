// The panel's binding finds our kaveno_x32.dll beside the program by the ordinary
// LoadLibraryW search, every one of the 18 names in its export table, and calls it through
// the slots (__stdcall on 32-bit) as Project1.exe does.
#include <gtest/gtest.h>

#include "kaveno.h"
#include "servo_bus_fixture.h"

namespace {

// Both tests load the library first, because the kaveno:: slots hold the entry points only once
// LoadServoLibrary has succeeded, and both unload it at the end. The first test copies the slots
// into an array after the load and looks for a null among them. The second opens a port on a
// virtual bus through the slots, reads and writes servo 3, and compares the results with what the
// bus itself holds.
TEST(Binding, LoadsOurLibraryWithEveryEntryPoint) {
  ASSERT_TRUE(kaveno::LoadServoLibrary());
  // The casts to one pointer type let functions of different signatures share an array, so a
  // single loop can check them.
  const void *slots[] = {
      reinterpret_cast<const void *>(kaveno::KV_OpenPort),
      reinterpret_cast<const void *>(kaveno::KV_ClosePort),
      reinterpret_cast<const void *>(kaveno::KV_SetBaudrate),
      reinterpret_cast<const void *>(kaveno::KV_SetTimeOutOffset),
      reinterpret_cast<const void *>(kaveno::KV_Active),
      reinterpret_cast<const void *>(kaveno::KV_TxPacket),
      reinterpret_cast<const void *>(kaveno::KV_RxPacket),
      reinterpret_cast<const void *>(kaveno::KV_ReadByteData),
      reinterpret_cast<const void *>(kaveno::KV_WriteByteData),
      reinterpret_cast<const void *>(kaveno::KV_ReadWordData),
      reinterpret_cast<const void *>(kaveno::KV_WriteWordData),
      reinterpret_cast<const void *>(kaveno::KV_ReadBlockData),
      reinterpret_cast<const void *>(kaveno::KV_WriteBlockData),
      reinterpret_cast<const void *>(kaveno::KV_Ping),
      reinterpret_cast<const void *>(kaveno::KV_Ping2),
      reinterpret_cast<const void *>(kaveno::KV_ReadSyncData),
      reinterpret_cast<const void *>(kaveno::KV_WriteSyncData),
      reinterpret_cast<const void *>(kaveno::KV_Reset),
  };
  for (const void *slot : slots) EXPECT_NE(slot, nullptr);
  kaveno::UnloadServoLibrary();
}

TEST(Binding, CallsThroughTheSlotsReachTheServos) {
  vsb::VirtualServoBus bus;
  ASSERT_TRUE(bus.ok()) << bus.error();
  ASSERT_TRUE(kaveno::LoadServoLibrary());
  KV_HANDLE dev = kaveno::KV_OpenPort(bus.device_path().c_str(), kBaud);
  ASSERT_NE(dev, nullptr);
  kaveno::KV_SetTimeOutOffset(dev, kPatienceMs);
  uint16_t position = 0;
  // Starts at a value other than success, so the zero expected below shows that the read wrote the
  // word.
  uint16_t err = 0xFFFF;
  EXPECT_NE(kaveno::KV_ReadWordData(dev, 3, reg::kPresentPosition, &position, &err), 0);
  EXPECT_EQ(position, 2000);
  EXPECT_EQ(err, 0);
  kaveno::KV_WriteWordData(dev, 3, reg::kGoalPosition, 2047, &err);
  EXPECT_EQ(err, 0);
  // Asks the bus rather than reading back through the library, so a mistake made alike in writing
  // and reading would still show.
  EXPECT_EQ(bus.word_at(3, reg::kGoalPosition), 2047);
  kaveno::KV_ClosePort(dev);
  kaveno::UnloadServoLibrary();
}

}  // namespace
