// Scans arbitrary bytes as a receiver would: every scan must make progress or wait for
// more, stay inside the buffer, and every packet found must re-encode to the bytes it
// came from.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "packet.h"

using namespace kaveno::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::span<const std::uint8_t> rest(data, size);
  Packet packet;
  std::uint8_t encoded[kMaxPacket];
  while (!rest.empty()) {
    const Scan found = scan(rest, packet);
    if (found.consumed > rest.size()) std::abort();
    if (found.result == ScanResult::kPacket) {
      const std::size_t length = encode(packet.id, packet.code, packet.parameters(), encoded);
      if (length == 0 || length > found.consumed) std::abort();
      if (std::memcmp(encoded, rest.data() + found.consumed - length, length) != 0) std::abort();
    }
    if (found.result == ScanResult::kIncomplete) break;
    if (found.consumed == 0) std::abort();
    rest = rest.subspan(found.consumed);
  }
  return 0;
}
