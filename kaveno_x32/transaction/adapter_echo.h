// Whether a handle's adapter sends back what it is sent, as far as the handle has learned from
// the copies of its requests that came back.
#pragma once

namespace kaveno::transaction {

enum class Echo { kUnknown, kEchoes, kNone };

class AdapterEcho {
 public:
  Echo known() const { return known_; }

  // After a request: `copies` of it came back that were not taken for its answer; `answered`;
  // `copy_may_answer`: unanswered, with one copy that may have been the servo's status.
  // A copy before the answer, or one that can only be an echo, says the adapter echoes.
  // Answers with no copy before them say it does not, once a few in a row have said so: an
  // echo lost to noise must not make the next echo pass for an answer.
  void learn(int copies, bool answered, bool copy_may_answer) {
    if (copies > 0 && (answered || !copy_may_answer)) {
      known_ = Echo::kEchoes;
    } else if (answered && copies == 0) {
      answered_without_copy(1);
    }
  }
  // A scan's round of pings showed what the adapter does (see PingRound::echo_shown), and
  // had `answers_without_copy` answers with no copy before them.
  void shown(Echo echo, int answers_without_copy) {
    if (known_ == Echo::kUnknown) known_ = echo;
    answered_without_copy(answers_without_copy);
  }
  // A request went out and not even a copy of it came back.
  void no_copy_came() {
    if (known_ == Echo::kUnknown) known_ = Echo::kNone;
  }

 private:
  static constexpr int kAnswersWithoutCopy = 3;

  void answered_without_copy(int count) {
    if (known_ != Echo::kUnknown) return;
    answers_without_copy_ += count;
    if (answers_without_copy_ >= kAnswersWithoutCopy) known_ = Echo::kNone;
  }

  Echo known_ = Echo::kUnknown;
  int answers_without_copy_ = 0;
};

}  // namespace kaveno::transaction
