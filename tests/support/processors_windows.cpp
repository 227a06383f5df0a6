/*
 * Takes the standard library's count, which is 0 when unknown.
 */
#include "processors.h"

#include <thread>

unsigned processors() { return std::thread::hardware_concurrency(); }
