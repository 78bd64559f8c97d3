// Every call site that the README, a page of docs/ or the manual page quotes
// is one that the program reports today: the runs below provoke the errors that the documents
// speak of and read the site from each report, so a call moved to another line
// fails here until the documents follow it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tcp_listener.h"

namespace wendrak::test_support {
namespace {

std::string source_file(const std::string& name) {
    std::ifstream file(std::string(WENDRAK_SOURCE_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A run that ends with an error report, the message it must report, and
// the words with which the documents speak of it before they quote its site
// (with every run of blanks and line ends read as one blank).
struct ProvokedError {
    std::string words;
    std::string message;
    std::function<ProgramResult()> run;
};

// Converts the one line "Line" and, on the keys "yy", prints it on the printer.
ProgramResult convert_and_print(const std::vector<std::pair<std::string, std::string>>& environment) {
    TempDir dir;
    ProgramOptions options = one_line_conversion(dir);
    options.environment = environment;
    const std::string keys = "yy";
    return run_without_terminal(options, &keys);
}

// Converts a line of 2,000 bytes into a new output under a file-size limit.
ProgramResult convert_long_line_within(long limit) {
    TempDir dir;
    write_file(dir.file("in.txt"), std::string(2000, 'a') + "\r\n");
    ProgramOptions options;
    options.arguments = {"in.txt", "out.prn"};
    options.directory = dir.path();
    options.file_size_limit = limit;
    return run_without_terminal(options);
}

const std::vector<ProvokedError>& provoked_errors() {
    static const std::vector<ProvokedError> errors = {
        {"for a copied line", "Disk full", [] { return convert_long_line_within(1024); }},
        {"for what the closing wrote", "Disk full", [] { return convert_long_line_within(1600); }},
        {"File not found in module WENDRAK at address", "File not found",
         [] {
             TempDir dir;
             ProgramOptions options = one_line_conversion(dir);
             options.arguments = {"missing.txt", "out.prn"};
             return run_without_terminal(options);
         }},
        {"found while sending", "Out of paper", [] { return convert_and_print({{"WENDRAK_LPT1", "/dev/full"}}); }},
        {"found while the job is finished", "Device timeout",
         [] {
             TcpListener printer(ListenerMode::keep_open);
             return convert_and_print({{"WENDRAK_LPT1", printer.uri()}, {"WENDRAK_LPT1_TIMEOUT", "0.5"}});
         }},
    };
    return errors;
}

// The site that each provoked error is reported at, in the same order; each
// run once.
const std::vector<std::string>& reported_sites() {
    static const std::vector<std::string> sites = [] {
        static const std::regex report("([^\r\n]+) in module WENDRAK  at address ([0-9A-F]{4}:[0-9A-F]{4})");
        std::vector<std::string> found;
        for (const ProvokedError& error : provoked_errors()) {
            SCOPED_TRACE(error.words);
            const ProgramResult result = error.run();
            std::smatch match;
            const bool reported = std::regex_search(result.output, match, report);
            EXPECT_TRUE(reported) << testing::PrintToString(result.output);
            EXPECT_EQ(error.message, reported ? match[1].str() : "");
            EXPECT_EQ(1, result.status);
            found.push_back(reported ? match[2].str() : "");
        }
        return found;
    }();
    return sites;
}

// Each quoted site is the one reported for the error that the document names
// last before it; each line named beside a site ("line 38 (26h) of ...") is
// the offset of a reported site. Returns how many sites the document quotes.
int expect_quoted_sites_reported(const std::string& document) {
    static const std::regex blanks("\\s+");
    const std::string text = std::regex_replace(source_file(document), blanks, " ");
    const std::vector<ProvokedError>& errors = provoked_errors();
    const std::vector<std::string>& sites = reported_sites();

    static const std::regex quoted("\\b[0-9A-F]{4}:[0-9A-F]{4}\\b");
    int quotes = 0;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), quoted); match != std::sregex_iterator(); ++match) {
        ++quotes;
        const std::string before = text.substr(0, static_cast<std::size_t>(match->position()));
        std::size_t named = errors.size();
        std::size_t named_at = 0;
        for (std::size_t i = 0; i < errors.size(); ++i) {
            const std::size_t at = before.rfind(errors[i].words);
            if (at != std::string::npos && (named == errors.size() || at > named_at)) {
                named = i;
                named_at = at;
            }
        }
        if (named == errors.size()) {
            ADD_FAILURE() << document << " quotes " << match->str() << " after none of the errors provoked here";
            continue;
        }
        EXPECT_EQ(sites[named], match->str()) << document << " quotes the site of \"" << errors[named].words
                                              << "\" as " << match->str();
    }

    static const std::regex explained("line ([0-9]+) \\(([0-9A-F]+)h\\)");
    for (auto match = std::sregex_iterator(text.begin(), text.end(), explained); match != std::sregex_iterator();
         ++match) {
        const int line = std::stoi((*match)[1].str());
        EXPECT_EQ(line, std::stoi((*match)[2].str(), nullptr, 16)) << document << ": " << match->str();
        const bool reported = std::any_of(sites.begin(), sites.end(), [&](const std::string& site) {
            return site.size() == 9 && std::stoi(site.substr(5), nullptr, 16) == line;
        });
        EXPECT_TRUE(reported) << document << ": " << match->str() << " is the line of no reported site";
    }
    return quotes;
}

// The pages of docs/ in Markdown, by name.
std::vector<std::string> documentation_pages() {
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(WENDRAK_SOURCE_DIR) + "/docs")) {
        if (entry.path().extension() == ".md") pages.push_back("docs/" + entry.path().filename().string());
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

TEST(Documents, QuotedCallSitesAreWhereTheProgramReportsTheirErrors) {
    // The README's error report and the manual page's diagnostics quote a
    // site each; the pages of docs/ that quote one are held to the same.
    for (const std::string document : {"README.md", "docs/wendrak.1.in"}) {
        SCOPED_TRACE(document);
        EXPECT_GT(expect_quoted_sites_reported(document), 0) << document << " quotes no call site";
    }
    int page_quotes = 0;
    for (const std::string& page : documentation_pages()) {
        SCOPED_TRACE(page);
        page_quotes += expect_quoted_sites_reported(page);
    }
    EXPECT_GT(page_quotes, 0) << "no page of docs/ quotes a call site";
}

}  // namespace
}  // namespace wendrak::test_support
