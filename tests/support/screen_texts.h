#pragma once

#include <string>

namespace wendrak::test_support {

/// The program's own screen texts, as the tests expect them.
inline const std::string kUsageText = "The FORMAT For WENDrak.EXE is [ WENDRAK InputFile OutputFile ]";
inline const std::string kQuestionText = "Would You Like To Print This File [Y/N]";
inline const std::string kKeyPromptText = "Hit any key to return to system";

/// The four announcement lines for an input name, as redirected output holds them.
inline std::string redirected_announcement(const std::string& name) {
    return "WENDrak will strip the asterics form " + name + " and insert\r\n"
           "a form feed and six spaces in their place.\r\n"
           "\r\n"
           "PROCESSING " + name + "...\r\n";
}

/// An error report line between its line ends, as redirected output holds it.
inline std::string redirected_report(const std::string& message, const std::string& site) {
    return "\r\n" + message + " in module WENDRAK  at address " + site + "\r\n";
}

}  // namespace wendrak::test_support
