#include "channels/file_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "channels/channel_test_support.h"
#include "channels/host_names.h"

namespace wendrak {
namespace {

using test_support::error_of;
using test_support::FakeChannels;

std::string repeated(std::string_view part, int times) {
    std::string whole;
    for (int i = 0; i < times; ++i) whole += part;
    return whole;
}

TEST(DeviceOfName, NeedsTheWordAndItsColon) {
    struct Case {
        std::string_view name;
        DeviceKind kind;
    };
    const Case cases[] = {
        {"LPT1:", DeviceKind::lpt1}, {"lpt1:x", DeviceKind::lpt1}, {"KYBD:", DeviceKind::kybd},
        {"Scrn:", DeviceKind::scrn}, {"CONS:", DeviceKind::cons},  {"COM2:9600,N,8,1", DeviceKind::com2},
        {"PIPE:", DeviceKind::pipe}, {"LPT1", DeviceKind::disk},   {"LPT1.TXT", DeviceKind::disk},
        {"LPT4:", DeviceKind::disk}, {"LPT:", DeviceKind::disk},   {"C:LPT1:", DeviceKind::disk},
        // A blank or tab makes a name that is refused as a file name.
        {"COM1: 9600", DeviceKind::disk}, {"LPT1:\t", DeviceKind::disk}, {" LPT1:", DeviceKind::disk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(c.kind, device_of_name(c.name));
    }
}

TEST(BuildFullPath, NormalisesAgainstTheCurrentDirectory) {
    FakeChannels channels;  // current drive C, current directory WORK
    const std::string deep = "\\" + repeated("ABCDEFGH\\", 13);  // "C:" and this: 120 bytes
    struct Case {
        std::string name;
        std::string full_path;  // empty: refused
        ErrorCode error;
    };
    const Case cases[] = {
        {"report.txt", "C:\\WORK\\REPORT.TXT", 0},
        {"..\\OUT.PRN", "C:\\OUT.PRN", 0},
        {"D:\\A\\.\\B.TEXT", "D:\\A\\B.TEX", 0},
        {"LONGFILENAME", "C:\\WORK\\LONGFILE.NAM", 0},
        {"LONGFILENAME.TXT", "", 64},
        {"A.TXT", "C:\\WORK\\A.TXT", 0},
        {"C:A.TXT", "C:\\WORK\\A.TXT", 0},        // the same file as A.TXT
        {"c:/x/y.z", "C:/X/Y.Z", 0},              // separators kept as written
        {"ABCDEFGHIJK", "C:\\WORK\\ABCDEFGH.IJK", 0},
        {"ABCDEFGHIJKL", "C:\\WORK\\ABCDEFGH.IJK", 0},  // twelfth byte dropped
        {"ABCDEFGHI.TXT", "", 64},                // ninth byte started the extension
        {"..\\X", "C:\\X", 0},
        {"..\\..\\X", "", 64},                    // above the root
        {"\\..", "", 64},
        {"A\\..\\B", "C:\\WORK\\B", 0},
        {".\\A", "C:\\WORK\\A", 0},
        {"A\\.", "C:\\WORK\\A\\", 0},
        {"A\\..", "C:\\WORK\\", 0},
        {"...", "", 64},
        {".X", "", 64},
        {"..X", "", 64},
        {"A.B.C", "", 64},
        {"A+B", "", 64},
        {"A,B", "", 64},
        {"A;B", "", 64},
        {"A[B", "", 64},
        {"A\"B", "", 64},
        {"AB:C", "", 64},
        {"A:B", "", 68},                          // drive A has no current directory
        {std::string("A\tB"), "", 64},
        {"A*.TXT", "", 64},
        {"A?", "", 64},
        {"A.TXT*", "", 64},                       // a wildcard past the extension still counts
        {"X*\\..\\Y", "C:\\WORK\\Y", 0},           // ".." took the wildcard away again
        {"..\\A?B\\..\\WORK\\Y", "C:\\WORK\\Y", 0},
        {"\x84.TXT", "C:\\WORK\\\x84.TXT", 0},    // only a to z change case
        // A blank or tab would have made two names of one: refused before
        // anything else is looked at, a missing drive included.
        {"A B", "", 64},
        {" A", "", 64},
        {"A.TXT ", "", 64},
        {"Q:A B", "", 64},
        {"\tA", "", 64},
        {std::string("A\0 B", 4), "C:\\WORK\\A", 0},  // the name ends at its zero byte
        {"Q:FILE", "", 68},                       // no such drive
        {"Q:\\FILE", "Q:\\FILE", 0},              // fails later, at the open
        {std::string("AB\0CD", 5), "C:\\WORK\\AB", 0},
        {"\\" + repeated("ABCDEFGH\\", 13), "C:\\" + repeated("ABCDEFGH\\", 13), 0},  // 120 bytes
        {"\\" + repeated("ABCDEFGH\\", 14), "", 64},                                 // 129 bytes
        {"\\" + repeated("ABCDEFGH\\", 13) + "ABCDEFGHI", "", 64},  // 8 + "." + 1 more passes 128
        {"\\" + repeated("ABCDEFGH\\", 13) + "ABCDEFG", "C:\\" + repeated("ABCDEFGH\\", 13) + "ABCDEFG", 0},
        {"\\A." + std::string(200, 'X'), "C:\\A.XXX", 0},  // a dropped byte counts only as it comes
        // A dropped extension byte is taken into the path, and measured, before it goes.
        {deep + "ABCD.EFG", "C:" + deep + "ABCD.EFG", 0},      // 128 bytes
        {deep + "ABCD.EFGH", "", 64},                         // the fourth extension byte is the 129th
        {deep + "ABC.DEFG", "C:" + deep + "ABC.DEF", 0},       // the dropped byte is the 128th
        {deep + "ABC.DEFGHIJ", "C:" + deep + "ABC.DEF", 0},    // each dropped byte in turn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string built;
        EXPECT_EQ(c.error, error_of([&] { built = build_full_path(channels.host, c.name); }));
        EXPECT_EQ(c.full_path, built);
    }
}

TEST(BuildFullPath, RefusesAWorkingDirectoryTooDeepForAFullPath) {
    FakeChannels channels;
    channels.host.working_dir = "/" + std::string(55, 'd') + "/" + std::string(55, 'e');
    EXPECT_EQ(0, error_of([&] { build_full_path(channels.host, "A.TXT"); }));
    channels.host.working_dir += "/" + std::string(20, 'f');
    EXPECT_EQ(64, error_of([&] { build_full_path(channels.host, "A.TXT"); }));
    EXPECT_EQ(0, error_of([&] { build_full_path(channels.host, "\\A.TXT"); }));
}

TEST(HostPathOf, MatchesEachComponentIgnoringCase) {
    FakeChannels channels;  // working directory /work
    FakeFileSystem& host = channels.host;
    host.add_file("/work/report.txt", "");
    host.add_file("/work/Both.txt", "");
    host.add_file("/work/BOTH.TXT", "");
    host.add_file("/work/Mixed.Txt", "");
    host.add_file("/work/mixed.txt", "");
    host.add_directory("/work/Sub");
    struct Case {
        std::string name;
        std::vector<std::string> typed;
        std::optional<std::string> host_path;  // none: names no host file
    };
    const Case cases[] = {
        {"REPORT.TXT", {"REPORT.TXT"}, "/work/report.txt"},
        {"BOTH.TXT", {"both.txt"}, "/work/BOTH.TXT"},           // upper case before others
        {"BOTH.TXT", {"Both.txt"}, "/work/Both.txt"},           // as typed wins
        {"MIXED.TXT", {"MIXED.txt"}, "/work/Mixed.Txt"},        // neither: the first by name
        {"OUT.PRN", {"out.prn"}, "/work/out.prn"},              // created as typed
        {"OUT.PRN", {"OUT.PRN"}, "/work/OUT.PRN"},
        {"OUT.PRN", {}, "/work/out.prn"},                       // not typed: in lower case
        {"OUT.PRN", {"Out.prn", "out.PRN"}, "/work/Out.prn"},   // the first typed spelling
        {"LONGFILENAME", {"LongFileName"}, "/work/LongFile.Nam"},  // cut as the full path is
        {"SUB\\NEW.TXT", {"sub\\New.txt"}, "/work/Sub/New.txt"},
        {"C:NODIR/X.TXT", {"C:NoDir/x.txt"}, "/work/NoDir/x.txt"},
        {"C:/WORK/REPORT.TXT", {}, "/work/report.txt"},
        {"SUB.\\NEW.", {}, "/work/Sub/new"},                    // no extension after the dot
        // Another name's spelling plays no part.
        {"BOTH.TXT", {"x\\Both.txt", "BOTH.txt"}, "/work/BOTH.TXT"},
        {"NEW\\REPORT", {"NEW\\REPORT", "new\\report"}, "/work/NEW/REPORT"},
        // An empty last component names no file.
        {"SUB\\", {"Sub\\"}, std::nullopt},
        {"NEW.TXT/", {}, std::nullopt},
        {"SUB\\.", {}, std::nullopt},
        {"C:\\", {}, std::nullopt},
        {"Q:\\FILE", {}, std::nullopt},                         // no such drive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.host_path, host_path_of(host, c.name, c.typed));
    }
}

TEST(HostPathOf, TakesTheWorkingDirectoryAsTheHostSpellsIt) {
    FakeChannels channels;
    FakeFileSystem& host = channels.host;
    host.add_directory("/Dir");
    host.add_directory("/DIR");
    host.add_file("/Dir/in.txt", "");
    host.add_file("/DIR/in.txt", "");
    host.working_dir = "/Dir";
    const std::vector<std::string> typed = {"in.txt", "..\\DIR\\out.prn"};
    EXPECT_EQ("/Dir/in.txt", host_path_of(host, "IN.TXT", typed));
    EXPECT_EQ("/DIR/out.prn", host_path_of(host, "..\\DIR\\OUT.PRN", typed));
    EXPECT_EQ("C:\\Dir\\in.txt", spell_full_path(host, "in.txt"));
    EXPECT_EQ("C:\\DIR\\IN.TXT", build_full_path(host, "in.txt"));
}

}  // namespace
}  // namespace wendrak
