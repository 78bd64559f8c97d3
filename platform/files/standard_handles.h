#pragma once

namespace wendrak {

/// Opens the null device on each of standard input, output and error that
/// the run was started without. It must come before anything else opens a
/// file: the host gives a new file the lowest free number, so the run's own
/// files would otherwise become its standard handles, and the screen text
/// would be written into the output file. A missing standard output then
/// drops the screen text; a missing standard input ends the keys at once, as
/// the end of redirected input does.
void open_missing_standard_handles();

}  // namespace wendrak
