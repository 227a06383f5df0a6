// Feeds the answer finder bytes in arbitrary chunks, for an arbitrary request and
// expectation, as the receiver does, on an adapter known to echo, known not to, or not known
// yet. Whatever it takes for the answer has arrived whole, comes from the expected id with
// the expected count (or is a refusal), and lies after the echo of the request when that
// came first (never the echo, never a packet inside it). A clean stream (noise without FF,
// maybe the echo, then the answer) always gives its answer when a parameter count is
// expected (as every transaction does); with none, a packet carried inside the answer may
// complete first and pass for it. Where the adapter is known not to echo, no echo comes,
// and an answer that is byte for byte the request is the answer.
//
// The late-answer tracker walks the same chunks with the request among its unanswered ones:
// it recognises the answer in the very chunk where the finder takes it (unless the finder
// takes a copy of the request, which the tracker takes for an echo), and never before.
//
// Input: flags, expected id, expected count, request id, instruction, parameter count,
// parameters; then for an arbitrary stream its length (a word) and bytes, for a clean one
// the noise length, noise, the answer's id, error byte, parameter count and parameters;
// then the chunk sizes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "answer_finder.h"
#include "fuzz_support.h"
#include "late_answers.h"
#include "packet.h"
#include "request.h"

namespace {

using kaveno::protocol::kMaxParams;
using kaveno::transaction::AnswerFinder;
using kaveno::transaction::Echo;
using kaveno::transaction::Expected;
using kaveno::transaction::kRefusalBits;
using kaveno::transaction::LateAnswers;
using kaveno::transaction::PacketWalker;
using kaveno::transaction::Request;

namespace flag {
constexpr std::uint8_t kExpectId = 0x01;
constexpr std::uint8_t kExpectCount = 0x02;
constexpr std::uint8_t kRequestSent = 0x04;
constexpr std::uint8_t kEchoFirst = 0x08;
constexpr std::uint8_t kClean = 0x10;
constexpr std::uint8_t kKnownNoEcho = 0x20;
constexpr std::uint8_t kKnownEcho = 0x40;
}  // namespace flag

Echo knowledge(std::uint8_t flags) {
  if (flags & flag::kKnownNoEcho) return Echo::kNone;
  return (flags & flag::kKnownEcho) ? Echo::kEchoes : Echo::kUnknown;
}

std::size_t param_count(FuzzInput &input) { return input.byte() % (kMaxParams + 1); }

// Whether `packet` occurs in the first `end` bytes of `bytes`, starting at `from` or later.
bool occurs(const Bytes &bytes, std::size_t from, std::size_t end, const Bytes &packet) {
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, end));
  const auto last = bytes.begin() + static_cast<std::ptrdiff_t>(end);
  return std::search(first, last, packet.begin(), packet.end()) != last;
}

struct Stream {
  Bytes bytes;
  std::size_t echo_end = 0;     // the answer lies after this
  std::optional<Bytes> answer;  // the answer of a clean stream, which must be found
};

Stream arbitrary_stream(FuzzInput &input, const std::optional<Bytes> &echo) {
  Stream stream;
  if (echo) stream.bytes = *echo;
  stream.echo_end = stream.bytes.size();
  const Bytes rest = input.bytes(input.word());
  stream.bytes.insert(stream.bytes.end(), rest.begin(), rest.end());
  return stream;
}

// `request` is the request's packet when one was sent; `echo` says whether its echo leads.
Stream clean_stream(FuzzInput &input, const Expected &expected, const std::optional<Bytes> &request,
                    bool echo, Echo adapter) {
  Stream stream;
  stream.bytes = input.bytes(input.byte());
  std::replace(stream.bytes.begin(), stream.bytes.end(), std::uint8_t{0xFF}, std::uint8_t{0x7F});
  if (echo) stream.bytes.insert(stream.bytes.end(), request->begin(), request->end());
  stream.echo_end = stream.bytes.size();

  const std::uint8_t any_id = input.byte() % 255;
  const std::uint8_t code = input.byte();
  const std::size_t any_count = param_count(input);
  Bytes params = input.bytes(expected.count.value_or(any_count));
  params.resize(expected.count.value_or(any_count));
  const Bytes answer = encoded(expected.id.value_or(any_id), code, params);
  stream.bytes.insert(stream.bytes.end(), answer.begin(), answer.end());
  // With no echo before it, an answer that is byte for byte the request passes for its echo,
  // unless the adapter is known not to echo.
  if (echo || answer != request || adapter == Echo::kNone) stream.answer = answer;
  return stream;
}

// The stream cut into the input's chunk sizes.
std::vector<std::span<const std::uint8_t>> chunks(const Stream &stream, FuzzInput &input) {
  std::vector<std::span<const std::uint8_t>> cut;
  std::size_t delivered = 0;
  while (delivered < stream.bytes.size()) {
    const std::size_t size =
        input.empty() ? PacketWalker::kChunk : input.byte() % PacketWalker::kChunk + 1;
    const std::size_t end = std::min(stream.bytes.size(), delivered + size);
    cut.emplace_back(stream.bytes.data() + delivered, end - delivered);
    delivered = end;
  }
  return cut;
}

struct Found {
  Bytes packet;
  std::size_t chunk;  // in which it was found
};

// Runs the finder over the chunks; the answer's packet when found.
std::optional<Found> find(AnswerFinder &finder, const Stream &stream,
                          const std::vector<std::span<const std::uint8_t>> &cut) {
  std::size_t delivered = 0;
  for (std::size_t i = 0; i < cut.size(); ++i) {
    delivered += cut[i].size();
    if (!finder.add(cut[i])) continue;
    const auto &answer = finder.answer();
    const Bytes packet = encoded(answer.id, answer.code, answer.parameters());
    require(occurs(stream.bytes, stream.echo_end, delivered, packet));
    return Found{packet, i};
  }
  return std::nullopt;
}

// The chunk in which the tracker, with `request` unanswered, recognises its answer.
std::optional<std::size_t> recognised(const Request &request, const Expected &expected,
                                      const std::vector<std::span<const std::uint8_t>> &cut) {
  LateAnswers late;
  const auto now = kaveno::Clock::now();
  late.add(request, expected, now, now + std::chrono::hours(1));
  for (std::size_t i = 0; i < cut.size(); ++i) {
    late.answered(late.take_bytes(cut[i]));
    if (!late.any_open()) return i;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzInput input(data, size);
  const std::uint8_t flags = input.byte();
  Expected expected;
  const std::uint8_t expected_id = input.byte() % 255;  // an id is never FF
  const std::size_t expected_count = param_count(input);
  if (flags & flag::kExpectId) expected.id = expected_id;
  if (flags & flag::kExpectCount) expected.count = expected_count;

  const std::uint8_t request_id = input.byte() % 255;
  const std::uint8_t instruction = input.byte();
  const Bytes request_params = input.bytes(param_count(input));
  const auto request = kaveno::transaction::raw_request(request_id, instruction, request_params);
  require(request.has_value());
  const bool sent = (flags & flag::kRequestSent) != 0;
  std::optional<Bytes> request_packet;
  if (sent) request_packet = encoded(request->id, request->instruction, request->parameters());
  const Echo adapter = knowledge(flags);
  const bool echo = sent && (flags & flag::kEchoFirst) != 0 && adapter != Echo::kNone;

  const Stream stream = (flags & flag::kClean)
                            ? clean_stream(input, expected, request_packet, echo, adapter)
                            : arbitrary_stream(input, echo ? request_packet : std::nullopt);
  const auto cut = chunks(stream, input);
  AnswerFinder finder(expected, sent ? &*request : nullptr, adapter);
  const auto found = find(finder, stream, cut);
  if (found) {
    const auto &answer = finder.answer();
    require(!expected.id || answer.id == *expected.id);
    require(!expected.count || answer.param_count == *expected.count ||
            (answer.param_count == 0 && (answer.code & kRefusalBits) != 0));
  }
  if (stream.answer && expected.count) require(found && found->packet == stream.answer);

  if (sent) {
    const auto late = recognised(*request, expected, cut);
    if (!found) {
      require(!late);
    } else if (found->packet == *request_packet) {
      require(!late || *late >= found->chunk);
    } else {
      require(late == found->chunk);
    }
  }
  return 0;
}
