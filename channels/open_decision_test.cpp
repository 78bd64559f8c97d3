/*
 * Checks the rules that turn a host's refusal of a file open into a next step or an error. A table
 * drives the open decision through combinations of host code, mode, requested access and try,
 * comparing both step and error. Direct calls then cover the two follow-up stages: a refused
 * create, and the write-only probe of an Append open. No file is touched, because the rules read
 * only the status values built here.
 */
#include "channels/open_decision.h"

#include <gtest/gtest.h>

#include "platform/files/host_error_codes.h"
#include "runtime/run_error_codes.h"

namespace wendrak {
namespace {

// The extended code refines the main one: access_denied with 0 gives path_file_access_error, while
// the same code with sharing_violation or lock_violation gives permission_denied.
HostStatus refusal(std::uint8_t code, std::uint8_t extended = 0) {
    HostStatus status;
    status.code = code;
    status.extended = extended;
    return status;
}

constexpr OpenDecision fails(ErrorCode error) { return {OpenNextStep::raise, error}; }
// Steps other than raise carry error 0, and the table compares that 0 as well.
constexpr OpenDecision kCreate{OpenNextStep::create_then_open_again, 0};
constexpr OpenDecision kProbe{OpenNextStep::probe_write_only, 0};

// Walks the branches of decide_refused_open, including pairs of rows that differ in one input so
// that the effect of that input shows. A missing directory, for example, gives path_not_found on
// the first try, but after the create the same code falls through to the mode's general error,
// which is too_many_files for output.
TEST(OpenDecision, RefusedOpenByCodeModeAccessAndTry) {
    using enum OpenMode;
    using enum OpenAttempt;
    struct Case {
        const char* label;
        HostStatus status;
        OpenMode mode;
        // Matters only when an append open gets access_denied without a sharing or lock conflict:
        // 0 leads to the probe, while 3 fails at once with path_file_access_error.
        int access_request;
        OpenAttempt attempt;
        OpenDecision expected;
    };
    // Append rows with access_denied and access 0 show the order of the checks: extended 0 leads
    // to the probe, but lock_violation makes sharing_test_error return permission_denied, so the
    // open fails without one.
    const Case cases[] = {
        {"missing directory", refusal(dos::path_not_found), append, 0, first, fails(err::path_not_found)},
        {"missing directory, input", refusal(dos::path_not_found), input, 0, first, fails(err::path_not_found)},
        {"directory gone after the create", refusal(dos::path_not_found), output, 0, after_create, fails(err::too_many_files)},
        {"missing input", refusal(dos::file_not_found), input, 0, first, fails(err::file_not_found)},
        {"input refused", refusal(dos::access_denied), input, 0, first, fails(err::path_file_access_error)},
        {"input shared away", refusal(dos::access_denied, dos::sharing_violation), input, 0, first, fails(err::permission_denied)},
        {"input locked", refusal(dos::access_denied, dos::lock_violation), input, 0, first, fails(err::permission_denied)},
        {"other input failure", refusal(dos::too_many_open_files), input, 0, first, fails(err::file_not_found)},
        {"missing output is created", refusal(dos::file_not_found), output, 0, first, kCreate},
        {"missing append file is created", refusal(dos::file_not_found), append, 0, first, kCreate},
        {"missing again after the create", refusal(dos::file_not_found), append, 0, after_create, fails(err::file_not_found)},
        {"append refused: probe write-only", refusal(dos::access_denied), append, 0, first, kProbe},
        {"append held by another run", refusal(dos::access_denied, dos::lock_violation), append, 0, first,
         fails(err::permission_denied)},
        {"append held by another run, after the create", refusal(dos::access_denied, dos::lock_violation), append, 0,
         after_create, fails(err::permission_denied)},
        {"append with an access asked", refusal(dos::access_denied), append, 3, first, fails(err::path_file_access_error)},
        {"append shared away, access asked", refusal(dos::access_denied, dos::sharing_violation), append, 2, first,
         fails(err::permission_denied)},
        {"output refused", refusal(dos::access_denied), output, 0, first, fails(err::path_file_access_error)},
        {"output shared away", refusal(dos::access_denied, dos::sharing_violation), output, 0, first,
         fails(err::permission_denied)},
        {"output, too many handles", refusal(dos::too_many_open_files), output, 0, first, fails(err::too_many_files)},
        {"append, too many handles", refusal(dos::too_many_open_files), append, 0, first, fails(err::path_file_access_error)},
        {"random, other failure", refusal(dos::general_failure), random, 0, first, fails(err::path_file_access_error)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const OpenDecision decision = decide_refused_open(c.status, c.mode, c.access_request, c.attempt);
        // Step and error are compared separately so that a failure shows which half of the
        // decision differs.
        EXPECT_EQ(c.expected.step, decision.step);
        EXPECT_EQ(c.expected.error, decision.error);
    }
}

TEST(OpenDecision, RefusedCreateAndWriteOnlyProbe) {
    // The extended code decides before the mode does: cannot_make_entry gives too_many_files even
    // for append, whose general error is path_file_access_error.
    EXPECT_EQ(err::too_many_files, refused_create_error(refusal(dos::access_denied, dos::cannot_make_entry), OpenMode::append));
    EXPECT_EQ(err::path_file_access_error, refused_create_error(refusal(dos::access_denied), OpenMode::output));
    EXPECT_EQ(err::file_not_found, refused_create_error(refusal(dos::file_not_found), OpenMode::output));
    // A code with no rule of its own falls back to the mode, so the same refusal gives different
    // errors for output and append.
    EXPECT_EQ(err::too_many_files, refused_create_error(refusal(dos::path_not_found), OpenMode::output));
    EXPECT_EQ(err::path_file_access_error, refused_create_error(refusal(dos::path_not_found), OpenMode::append));

    // A probe that succeeds still ends in an error, so this function has no result that means the
    // open may go on.
    EXPECT_EQ(err::path_file_access_error, write_only_probe_error(HostStatus{})) << "write-only alone cannot take Append";
    EXPECT_EQ(err::permission_denied, write_only_probe_error(refusal(dos::access_denied, dos::sharing_violation)));
    EXPECT_EQ(err::path_file_access_error, write_only_probe_error(refusal(dos::access_denied)));
    // Only access_denied is examined for a sharing conflict; other refusals of the probe give the
    // same error as a successful one.
    EXPECT_EQ(err::path_file_access_error, write_only_probe_error(refusal(dos::too_many_open_files)));
}

}  // namespace
}  // namespace wendrak
