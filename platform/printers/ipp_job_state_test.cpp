/*
 * Checks how printer state reasons become device failures, and how those failures, the job's state
 * and the lack of progress become a verdict on a job. Each test walks a table of cases and
 * compares the expected value with what the function returns. The judging of a job looks its
 * reasons up through the same function that the first table covers, so a wrong meaning there can
 * also upset rows of the second. No printer, connection or clock is involved: whether the limit
 * has passed is handed in as a value.
 */
#include "platform/printers/ipp_job_state.h"

#include <gtest/gtest.h>

#include "platform/files/host_error_codes.h"

namespace wendrak {
namespace {

using W = ReasonWeight;

// One suffix is stripped before the name is looked up, and the weight comes from "-error" or from
// the name "media-needed" itself. So "media-needed-warning" still counts at once, while
// "paused-report-warning" loses only "-warning", leaving "paused-report", which is not in the
// table.
TEST(IppJobState, WhatEachReasonMeans) {
    struct Case {
        const char* reason;
        // An empty optional differs from a default ReasonMeaning, so an unknown reason must give
        // no meaning at all, not a failure of 0.
        std::optional<ReasonMeaning> meaning;
    };
    const Case cases[] = {
        {"media-empty-error", ReasonMeaning{critical::out_of_paper, W::at_once}},
        {"media-empty-report", ReasonMeaning{critical::out_of_paper, W::after_limit}},
        {"media-empty", ReasonMeaning{critical::out_of_paper, W::after_limit}},
        {"media-needed", ReasonMeaning{critical::out_of_paper, W::at_once}},
        {"media-needed-warning", ReasonMeaning{critical::out_of_paper, W::at_once}},
        {"media-jam-error", ReasonMeaning{critical::write_fault, W::at_once}},
        {"door-open-warning", ReasonMeaning{critical::write_fault, W::after_limit}},
        {"cover-open-error", ReasonMeaning{critical::write_fault, W::at_once}},
        {"interlock-open-report", ReasonMeaning{critical::write_fault, W::after_limit}},
        {"marker-supply-empty-error", ReasonMeaning{critical::write_fault, W::at_once}},
        {"toner-empty-warning", ReasonMeaning{critical::write_fault, W::after_limit}},
        {"offline-report", ReasonMeaning{critical::not_ready, W::after_limit}},
        {"paused", ReasonMeaning{critical::not_ready, W::after_limit}},
        {"connecting-to-device", ReasonMeaning{critical::not_ready, W::after_limit}},
        {"timed-out-error", ReasonMeaning{critical::not_ready, W::at_once}},
        {"none", std::nullopt},
        {"toner-low-report", std::nullopt},
        {"media-low-warning", std::nullopt},
        {"job-printing", std::nullopt},
        {"media-empty-errors", std::nullopt},
        {"paused-report-warning", std::nullopt},      // one suffix at most
        {"media-jam-warning-error", std::nullopt},
        {"offline-error-report", std::nullopt},
    };
    for (const Case& c : cases) {
        // The expectation does not end the loop when it fails, so the trace tells which reason a
        // failure belongs to.
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(c.meaning, meaning_of_reason(c.reason));
    }
}

TEST(IppJobState, JudgesOneLookAtTheJob) {
    using namespace ipp_state;
    using S = JobStanding;
    constexpr Stillness kChanging = Stillness::changing;
    constexpr Stillness kStill = Stillness::unchanged_for_limit;
    struct Case {
        // Filled by position: job state, job reasons, printer state, printer reasons. The two
        // states are plain ints with overlapping values (5 is a processing job but a stopped
        // printer), so a swapped pair would still compile.
        JobView view;
        // Matched against the printer's reasons as whole strings, suffix included.
        std::vector<std::string> earlier;
        Stillness stillness;
        // The failure is compared too, so a waiting or completed job must carry 0.
        JobVerdict verdict;
    };
    // Rows turn on the order of the checks. With "paused" before "media-empty-error" on a stopped
    // printer, "paused" is passed over while things change, and the result is out_of_paper; after
    // the limit the first known reason would win. The stale "media-empty-error" row gives
    // out_of_paper after the limit, not not_ready, because reasons are weighed before the lack of
    // progress.
    const Case cases[] = {
        {{job_completed, {}, printer_idle, {"media-empty-error"}}, {}, kChanging, {S::completed, 0}},
        {{job_processing, {"job-printing"}, printer_processing, {"none"}}, {}, kChanging, {S::waiting, 0}},
        // No progress for the limit, whether the job waits or prints.
        {{job_processing, {"job-printing"}, printer_processing, {"none"}}, {}, kStill,
         {S::failed, critical::not_ready}},
        {{job_pending, {}, printer_idle, {}}, {}, kStill, {S::failed, critical::not_ready}},
        {{job_canceled, {}, printer_idle, {}}, {}, kChanging, {S::failed, critical::general_failure}},
        {{job_aborted, {}, printer_idle, {}}, {}, kChanging, {S::failed, critical::write_fault}},
        {{job_processing, {}, printer_processing, {"media-empty-error"}}, {}, kChanging,
         {S::failed, critical::out_of_paper}},
        {{job_processing, {}, printer_processing, {"media-jam-error"}}, {}, kChanging,
         {S::failed, critical::write_fault}},
        // A reason that counts only after the limit, and one left from before the job.
        {{job_processing, {}, printer_processing, {"offline-report"}}, {}, kChanging, {S::waiting, 0}},
        {{job_processing, {}, printer_processing, {"offline-report"}}, {}, kStill, {S::failed, critical::not_ready}},
        {{job_processing, {}, printer_processing, {"media-empty-error"}}, {"media-empty-error"}, kChanging,
         {S::waiting, 0}},
        {{job_processing, {}, printer_processing, {"media-empty-error"}}, {"media-empty-error"}, kStill,
         {S::failed, critical::out_of_paper}},
        // Another job's reasons while this one waits its turn.
        {{job_pending, {}, printer_processing, {"media-jam-error"}}, {}, kChanging, {S::waiting, 0}},
        // A stopped printer counts at once, after its own error reasons.
        {{job_pending, {"printer-stopped"}, printer_stopped, {"paused"}}, {}, kChanging,
         {S::failed, critical::not_ready}},
        {{job_pending, {}, printer_stopped, {"paused", "media-empty-error"}}, {}, kChanging,
         {S::failed, critical::out_of_paper}},
        {{job_stopped, {}, printer_processing, {}}, {}, kChanging, {S::failed, critical::not_ready}},
        {{job_held, {}, printer_idle, {}}, {}, kChanging, {S::waiting, 0}},
        {{job_held, {}, printer_idle, {}}, {}, kStill, {S::failed, critical::not_ready}},
    };
    for (const Case& c : cases) {
        // States show as numbers: "job 5 printer 4" is a job being processed on a working printer.
        SCOPED_TRACE(::testing::Message() << "job " << c.view.job_state << " printer " << c.view.printer_state << " "
                                          << ::testing::PrintToString(c.view.printer_reasons));
        EXPECT_EQ(c.verdict, judge_job(c.view, c.earlier, c.stillness));
    }
}

}  // namespace
}  // namespace wendrak
