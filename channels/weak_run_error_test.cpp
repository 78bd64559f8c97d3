#include "runtime/run_error.h"

// Until the run-time frame's own definition is linked in, the channel tests
// raise their errors through this one.
namespace wendrak {
[[gnu::weak]] void raise_error(ErrorCode code) { throw RunError{StopKind::run_time_error, code, current_call_site()}; }
}  // namespace wendrak
