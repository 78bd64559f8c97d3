/*
 * Gathers bell and direct bytes in one buffer, in call order, until flush or end hands them to
 * drain.
 */
#include "platform/terminal/redirected_display.h"

namespace wendrak {

RedirectedDisplay::RedirectedDisplay(int fd) : output_(fd) {}

void RedirectedDisplay::bell() { pending_ += '\a'; }

void RedirectedDisplay::write_direct(std::string_view bytes) { pending_ += bytes; }

void RedirectedDisplay::flush() { output_.drain(pending_); }

void RedirectedDisplay::end(CellPosition) { output_.drain(pending_); }

}  // namespace wendrak
