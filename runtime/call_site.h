#pragma once

#include <cstdint>
#include <source_location>

namespace wendrak {

/// Where the program called the operation that failed, printed as SSSS:OOOO.
/// The segment numbers the program's source file, the offset is the line.
struct CallSite {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    friend bool operator==(const CallSite&, const CallSite&) = default;
};

/// The call site that a source location names.
CallSite call_site_of(const std::source_location& where);

namespace call_state {
/// Whether one of the program's operations is in force.
inline bool g_in_call = false;
/// Where the program called the outermost operation in force, or last did.
/// Kept as the source location and turned into a site only when an error is
/// raised: the program calls an operation for every line it reads or writes.
inline std::source_location g_where;
}  // namespace call_state

/// Marks an operation that the program calls. The outermost one in force
/// records where the program called it, so that an error raised anywhere
/// beneath is reported at the program's own call.
class ProgramCall {
public:
    explicit ProgramCall(const std::source_location& where) : outermost_(!call_state::g_in_call) {
        if (outermost_) {
            call_state::g_in_call = true;
            call_state::g_where = where;
        }
    }
    ~ProgramCall() {
        if (outermost_) call_state::g_in_call = false;
    }
    ProgramCall(const ProgramCall&) = delete;
    ProgramCall& operator=(const ProgramCall&) = delete;

private:
    bool outermost_;
};

/// The call site of the operation the program is in (or was last in), or
/// 0000:0000 before the program's first call.
CallSite current_call_site();

}  // namespace wendrak
