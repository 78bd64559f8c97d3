#include "channels/open_decision.h"

#include "channels/channel_failures.h"
#include "platform/files/host_error_codes.h"
#include "runtime/run_error_codes.h"

namespace wendrak {

namespace {

OpenDecision fail_with(ErrorCode error) { return {OpenNextStep::raise, error}; }

}  // namespace

OpenDecision decide_refused_open(const HostStatus& refusal, OpenMode mode, int access_request, OpenAttempt attempt) {
    if (refusal.code == dos::path_not_found && attempt == OpenAttempt::first) return fail_with(err::path_not_found);
    if (mode == OpenMode::input) {
        return fail_with(refusal.code == dos::access_denied ? sharing_test_error(refusal) : err::file_not_found);
    }
    if (refusal.code == dos::file_not_found) {
        // A file that is missing again right after its create is not to be had.
        if (attempt == OpenAttempt::after_create) return fail_with(err::file_not_found);
        return {OpenNextStep::create_then_open_again, 0};
    }
    if (refusal.code == dos::access_denied) {
        // An Append channel must read as well as write: whether the file
        // opens write-only decides which refusal it is. A file another run
        // holds is refused as such at once: a probe made after that run has
        // ended would find the file free and give the wrong refusal.
        if (access_request == 0 && mode == OpenMode::append && sharing_test_error(refusal) != err::permission_denied) {
            return {OpenNextStep::probe_write_only, 0};
        }
        return fail_with(sharing_test_error(refusal));
    }
    return fail_with(mode == OpenMode::output ? err::too_many_files : err::path_file_access_error);
}

ErrorCode refused_create_error(const HostStatus& refusal, OpenMode mode) {
    if (refusal.code == dos::access_denied) {
        return refusal.extended == dos::cannot_make_entry ? err::too_many_files : err::path_file_access_error;
    }
    if (refusal.code == dos::file_not_found) return err::file_not_found;
    return mode == OpenMode::output ? err::too_many_files : err::path_file_access_error;
}

ErrorCode write_only_probe_error(const HostStatus& probe) {
    if (!probe.ok() && probe.code == dos::access_denied) return sharing_test_error(probe);
    return err::path_file_access_error;
}

}  // namespace wendrak
