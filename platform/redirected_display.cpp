/*
 * Gathers bells and direct bytes in one pending buffer, in call order; flush and end both hand it
 * to drain_output.
 */
#include "platform/redirected_display.h"

#include "platform/output_drain.h"

namespace wendrak {

RedirectedDisplay::RedirectedDisplay(int fd) : fd_(fd) {}

void RedirectedDisplay::bell() { pending_ += '\a'; }

void RedirectedDisplay::write_direct(std::string_view bytes) { pending_ += bytes; }

void RedirectedDisplay::flush() { drain_output(fd_, pending_); }

void RedirectedDisplay::end(CellPosition) { drain_output(fd_, pending_); }

}  // namespace wendrak
