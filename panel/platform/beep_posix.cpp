/*
 * Implements the default beep through Qt instead of a system call.
 */
#include <QApplication>

#include "beep.h"

namespace platform {

void system_beep() { QApplication::beep(); }

}  // namespace platform
