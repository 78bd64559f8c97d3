#pragma once

#include <string>

#include "runtime/run_error.h"

namespace wendrak {

/// The line of a run-time error report, without the line ends around it:
/// the message, and below the start-up class its location in the module.
std::string error_report_line(ErrorCode code, CallSite site);

/// The bytes of a low-level fatal failure report: the header and R60nn's text.
std::string fatal_report_text(int n);

}  // namespace wendrak
