// The README's example of an error report names the call site that the
// program reports for it today.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"

namespace wendrak {
namespace {

std::string readme() {
    std::ifstream file(std::string(WENDRAK_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Readme, QuotedCallSiteIsWhereTheInputFileIsOpened) {
    const std::string site = test_support::call_site_of_source(2, "app/conversion_pass.cpp",
                                                          "open_channel(run.channels, program.input_name");
    const std::string text = readme();
    const std::regex quoted("File not found in module WENDRAK  at address ([0-9A-F]{4}:[0-9A-F]{4})");
    int quotes = 0;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), quoted); match != std::sregex_iterator(); ++match) {
        EXPECT_EQ(site, (*match)[1].str());
        ++quotes;
    }
    EXPECT_GT(quotes, 0) << "the README quotes no report";
    // The sentence that explains the site names its line.
    const int line = std::stoi(site.substr(5), nullptr, 16);
    std::ostringstream explained;
    explained << "line " << line << " (" << std::uppercase << std::hex << line << "h) of `app/conversion_pass.cpp`";
    EXPECT_NE(std::string::npos, text.find(explained.str())) << explained.str();
}

}  // namespace
}  // namespace wendrak
