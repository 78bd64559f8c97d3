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

/// Marks an operation that the program calls. The outermost one in force
/// records where the program called it, so that an error raised anywhere
/// beneath is reported at the program's own call.
class ProgramCall {
public:
    explicit ProgramCall(const std::source_location& where) : outermost_(!in_call_) {
        if (outermost_) {
            in_call_ = true;
            where_ = where;
        }
    }
    ~ProgramCall() {
        if (outermost_) in_call_ = false;
    }
    ProgramCall(const ProgramCall&) = delete;
    ProgramCall& operator=(const ProgramCall&) = delete;

    /// Where the program called the outermost operation in force, or last did.
    static const std::source_location& where() { return where_; }

private:
    /// Whether one of the program's operations is in force.
    static inline bool in_call_ = false;
    /// Kept as the source location and turned into a site only when an error
    /// is raised: the program calls an operation for every line it reads or writes.
    static inline std::source_location where_;

    bool outermost_;
};

/// The call site of the operation the program is in (or was last in), or
/// 0000:0000 before the program's first call.
CallSite current_call_site();

}  // namespace wendrak
