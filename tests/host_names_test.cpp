// Which host file a typed name opens, end to end: the real program on real
// directories whose entries differ only in the case of their letters.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/dos_names.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"

namespace wendrak::test_support {
namespace {

// A name as the program shows it: upper-cased.
std::string shown(std::string name) {
    // Works on the parameter's own copy, so the caller's string keeps its spelling. For example,
    // "in.txt/" becomes "IN.TXT/", the form expected in the announcement.
    std::transform(name.begin(), name.end(), name.begin(), dos_upper);
    return name;
}

// Makes the directories, then the files, under the test directory.
void lay_out(const TempDir& dir, const std::vector<std::string>& directories,
             const std::vector<std::pair<std::string, std::string>>& files) {
    // Parents have to be listed before their children, since mkdir makes one level only. Where the
    // file system ignores case, making "SUB" after "sub" fails here. ASSERT leaves only this
    // function; the calling test goes on with the failure recorded.
    for (const std::string& directory : directories) ASSERT_EQ(0, ::mkdir(dir.file(directory).c_str(), 0777));
    for (const auto& [path, bytes] : files) write_file(dir.file(path), bytes);
}

// Every file below the test directory, by its path from there.
std::set<std::string> files_below(const TempDir& dir) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        // Directories are left out, so an empty one does not show in a comparison. Paths are
        // relative, such as "d2/a.txt", and the set makes the order of the walk irrelevant.
        if (!entry.is_directory()) files.insert(std::filesystem::relative(entry.path(), dir.path()).string());
    }
    return files;
}

TEST(HostNames, EachComponentKeepsTheSpellingOfItsOwnName) {
    struct Case {
        std::string label;
        std::vector<std::string> directories;
        std::vector<std::pair<std::string, std::string>> files;
        std::string run_in;  // below the test directory
        std::vector<std::string> arguments;
        std::string written;                  // the file the output went to
        std::string expected;                 // its content after the run
        std::vector<std::string> untouched;   // left as they were laid out
    };
    // In the first case both d2/a.txt and d2/A.TXT exist. The output is typed as A.TXT, so "In" is
    // appended after the "A" already there, and a.txt must still hold "a". In the third the
    // program runs in Dir and writes to its sibling DIR, whose in.txt must not be taken for the
    // input. In the last the new file is "report" as typed, neither upper-cased nor spelled like
    // its source REPORT.
    const Case cases[] = {
        {"of two files spelled alike, the one this name spells",
         {"d1", "d2"}, {{"d1/a.txt", "In\r\n"}, {"d2/a.txt", "a\r\n"}, {"d2/A.TXT", "A\r\n"}},
         "", {"d1\\a.txt", "d2\\A.TXT"}, "d2/A.TXT", "A\r\nIn\r\n", {"d2/a.txt"}},
        {"of two directories spelled alike, the one this name spells",
         {"sub", "SUB"}, {{"SUB/in.txt", "In\r\n"}, {"sub/in.txt", "sub\r\n"}},
         "", {"SUB\\in.txt", "sub\\out.prn"}, "sub/out.prn", "In\r\n", {"sub/in.txt"}},
        {"the working directory's own spelling, not another name's",
         {"Dir", "DIR"}, {{"Dir/in.txt", "Dir\r\n"}, {"DIR/in.txt", "DIR\r\n"}},
         "Dir", {"in.txt", "..\\DIR\\out.prn"}, "DIR/out.prn", "Dir\r\n", {"DIR/in.txt"}},
        {"a new file spelled as its own name",
         {"src", "dst"}, {{"src/REPORT", "R\r\n"}},
         "", {"src\\REPORT", "dst\\report"}, "dst/report", "R\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        lay_out(dir, c.directories, c.files);
        ProgramOptions options;
        options.arguments = c.arguments;
        // An empty run_in means the test directory itself; otherwise the program starts below it,
        // and its arguments count from there.
        options.directory = c.run_in.empty() ? dir.path() : dir.file(c.run_in);
        const ProgramResult result = run_without_terminal(options);
        EXPECT_EQ(0, result.status) << result.output;
        EXPECT_EQ(c.expected, read_file(dir.file(c.written)));
        for (const std::string& path : c.untouched) {
            SCOPED_TRACE(path);
            const auto laid =
                std::find_if(c.files.begin(), c.files.end(), [&](const auto& file) { return file.first == path; });
            // A path in untouched that was never laid out is a mistake in the table. The test
            // stops here, before the end iterator would be dereferenced.
            ASSERT_NE(c.files.end(), laid);
            EXPECT_EQ(laid->second, read_file(dir.file(path)));
        }
        // No other file appeared under another spelling of a name.
        std::set<std::string> expected_files{c.written};
        // The written file may also be among those laid out, as d2/A.TXT is in the first case; the
        // set keeps it once. A file created under a second spelling would make the sets differ.
        for (const auto& file : c.files) expected_files.insert(file.first);
        EXPECT_EQ(expected_files, files_below(dir));
    }
}

TEST(HostNames, ANameEndingInASeparatorNamesNoFile) {
    const std::string source = "app/conversion_pass.cpp";
    // A bad input name and a bad output name give the same message, so the site is what tells
    // which of the two opens refused.
    const std::string open_input = call_site_of_source(2, source, "open_channel(run.channels, program.input_name");
    const std::string open_output = call_site_of_source(2, source, "open_channel(run.channels, program.output_name");
    struct Case {
        std::vector<std::string> arguments;
        std::string site;
    };
    // Both separators are tried on both names. For the output, "report" does not exist and "sub"
    // does, so neither a missing file nor an existing directory may change the answer.
    const Case cases[] = {
        {{"in.txt", "report\\"}, open_output},
        {{"in.txt", "report/"}, open_output},
        {{"in.txt", "sub\\"}, open_output},   // a directory that exists
        {{"in.txt", "."}, open_output},       // the working directory itself
        {{"in.txt\\", "out.prn"}, open_input},
        {{"in.txt/", "out.prn"}, open_input},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        TempDir dir;
        // in.txt really exists, so dropping the separator from "in.txt/" would open it and the run
        // would succeed; the refusal shows that the separator counts. The directory sub is there
        // for the "sub\" case.
        lay_out(dir, {"sub"}, {{"in.txt", "Line\r\n"}});
        ProgramOptions options;
        options.arguments = c.arguments;
        options.directory = dir.path();
        const ProgramResult result = run_without_terminal(options);
        EXPECT_EQ(1, result.status);
        // The input's name is announced with its separator still on it, also when that name is the
        // one refused.
        EXPECT_EQ(redirected_announcement(shown(c.arguments[0])) + redirected_report("Path not found", c.site),
                  result.output);
        // No "report" was created with its separator cut off, and a refused input leaves no empty
        // out.prn behind. The directory sub does not appear because files_below lists files only.
        EXPECT_EQ(std::set<std::string>{"in.txt"}, files_below(dir));
        EXPECT_EQ("Line\r\n", read_file(dir.file("in.txt")));
    }
}

}  // namespace
}  // namespace wendrak::test_support
