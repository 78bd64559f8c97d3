// The example of an error report in the README and in the manual page
// names the call site that the program reports for it today.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"

namespace wendrak {
namespace {

std::string source_file(const std::string& name) {
    std::ifstream file(std::string(WENDRAK_SOURCE_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every quoted report names the site, and the sentence that explains it
// names its line as it is spelled in the document.
void expect_quoted_site(const std::string& text, const std::string& line_sentence_end) {
    const std::string site = test_support::call_site_of_source(2, "app/conversion_pass.cpp",
                                                          "open_channel(run.channels, program.input_name");
    const std::regex quoted("File not found in module WENDRAK  at address ([0-9A-F]{4}:[0-9A-F]{4})");
    int quotes = 0;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), quoted); match != std::sregex_iterator(); ++match) {
        EXPECT_EQ(site, (*match)[1].str());
        ++quotes;
    }
    EXPECT_GT(quotes, 0) << "no report quoted";
    const int line = std::stoi(site.substr(5), nullptr, 16);
    std::ostringstream explained;
    explained << "line " << line << " (" << std::uppercase << std::hex << line << "h) of" << line_sentence_end;
    EXPECT_NE(std::string::npos, text.find(explained.str())) << explained.str();
}

TEST(Readme, QuotedCallSiteIsWhereTheInputFileIsOpened) {
    expect_quoted_site(source_file("README.md"), " `app/conversion_pass.cpp`");
}

TEST(ManualPage, QuotedCallSiteIsWhereTheInputFileIsOpened) {
    expect_quoted_site(source_file("docs/wendrak.1.in"), "\n.IR \\%app/conversion_pass.cpp");
}

}  // namespace
}  // namespace wendrak
