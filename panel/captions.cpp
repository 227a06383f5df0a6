/*
 * Formats the panel's run-time captions; both error captions go through one helper and differ only
 * in their prefix.
 */
#include "captions.h"

namespace captions {
namespace {

QString error_word_text(const char *prefix, std::uint16_t error_word) {
  // Only the digits are upper-cased, so the prefix stays as given: 0x2a ends in $002A.
  return QString::fromLatin1(prefix) +
         QStringLiteral("%1").arg(error_word, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString position(std::uint16_t value) {
  return QStringLiteral("present position:") + QString::number(value);
}

QString read_error(std::uint16_t error_word) {
  return error_word_text("read errstat:$", error_word);
}

QString write_error(std::uint16_t error_word) {
  return error_word_text("write errstat:$", error_word);
}

}  // namespace captions
