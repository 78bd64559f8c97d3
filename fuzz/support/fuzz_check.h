#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace wendrak::fuzzing {

/// The bytes as a C string literal, so that a mismatch report shows every
/// control byte.
inline std::string escaped(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        }
    }
    return text + '"';
}

/// Stops the fuzz run at a rule that the code did not keep: the fuzzer
/// counts the abort as a crash and saves the input that caused it.
[[noreturn]] inline void mismatch(std::string_view what, std::string_view details = {}) {
    std::fprintf(stderr, "MODEL MISMATCH: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(details.size()), details.data());
    std::abort();
}

/// Checks a rule; what names it in the report.
inline void expect(bool kept, std::string_view what) {
    if (!kept) mismatch(what);
}

/// Checks that the code gave what the model says, byte for byte.
inline void expect_bytes(std::string_view model, std::string_view code, std::string_view what) {
    if (model != code) mismatch(what, "model: " + escaped(model) + "\ncode:  " + escaped(code));
}

/// Checks that the code gave the number the model says.
inline void expect_number(long model, long code, std::string_view what) {
    if (model != code) {
        mismatch(what, "model: " + std::to_string(model) + "\ncode:  " + std::to_string(code));
    }
}

}  // namespace wendrak::fuzzing
