/*
 * Checks which line a call site carries and which of several nested ProgramCall objects
 * current_call_site() reports. Scopes drive the second test: each block's end destroys a call
 * before the next expectation runs.
 */
#include "runtime/call_site.h"

#include <gtest/gtest.h>

namespace wendrak {
namespace {


TEST(CallSite, SegmentNumbersTheSourceFileAndOffsetIsTheLine) {
    const std::source_location here = std::source_location::current();
    const CallSite site = call_site_of(here);
    EXPECT_EQ(0, site.segment);  // a test file is none of the program's own
    EXPECT_EQ(here.line(), site.offset);
}

TEST(CallSite, OutermostProgramCallIsTheOneReported) {
    const std::source_location outer = std::source_location::current();
    {
        ProgramCall call{outer};
        {
            ProgramCall nested{std::source_location::current()};
            EXPECT_EQ(outer.line(), current_call_site().offset);
        }
        EXPECT_EQ(outer.line(), current_call_site().offset);
    }
    const std::source_location next = std::source_location::current();
    // The first call's block has closed, so this one is outermost in its turn and its own line
    // must show.
    ProgramCall call{next};
    EXPECT_EQ(next.line(), current_call_site().offset);
}

}  // namespace
}  // namespace wendrak
