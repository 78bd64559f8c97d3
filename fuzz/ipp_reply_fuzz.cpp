// A printer's IPP answers against models of what the program reads from
// them. The answer is decoded by libcups as a response that came over the
// connection, and read as the program reads a printer's answer before a job
// and its answers while following one; nothing may crash or leak. An answer
// built from the encoding rules (groups of attributes, each a value tag, a
// name and its values) must read as the model says: the first attribute of
// the name with the value tag the program asks for, with all its values.
// The reasons found, and reasons made up from the table's words and
// suffixes, mean what the model of the reason table says, and every look at
// a job is judged as the model of the judging rules says.
#include <cups/ipp.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/files/host_error_codes.h"
#include "platform/printers/ipp_answers.h"
#include "platform/printers/ipp_job_state.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;

// ---- The reason table and the judging rules, written from their description.

struct ModelReason {
    std::string_view word;
    std::uint8_t failure;
};

// No word here is the beginning of another, so the order of the rows does not change what a reason
// means. It does decide which row reason_word picks for a byte.
constexpr ModelReason kTable[] = {
    {"media-empty", critical::out_of_paper}, {"media-needed", critical::out_of_paper},
    {"media-jam", critical::write_fault},    {"door-open", critical::write_fault},
    {"cover-open", critical::write_fault},   {"interlock-open", critical::write_fault},
    {"marker-supply-empty", critical::write_fault}, {"toner-empty", critical::write_fault},
    {"offline", critical::not_ready},        {"paused", critical::not_ready},
    {"connecting-to-device", critical::not_ready}, {"timed-out", critical::not_ready},
};
// reason_word reaches these through the remainders 1 to 3 of a division by four, remainder 0 being
// the bare word. A fourth suffix would need that four changed as well.
constexpr std::string_view kSuffixes[] = {"-error", "-warning", "-report"};

// A reason is a word of the table with at most one suffix; it counts at once
// with "-error", and "media-needed" always does.
std::optional<ReasonMeaning> model_meaning(std::string_view reason) {
    for (const ModelReason& known : kTable) {
        if (!reason.starts_with(known.word)) continue;
        const std::string_view suffix = reason.substr(known.word.size());
        // The whole rest of the reason must be one suffix. "media-jam-warning-error" leaves
        // "-warning-error", which is not in the list, so it means nothing, while "media-jam-error"
        // is a write fault.
        const bool suffix_known = suffix.empty() || std::find(std::begin(kSuffixes), std::end(kSuffixes), suffix) != std::end(kSuffixes);
        if (!suffix_known) continue;
        // For "media-needed" the word decides, so even "media-needed-report" counts at once. A
        // bare "media-empty" has neither ground and waits for the limit.
        const bool at_once = suffix == "-error" || known.word == "media-needed";
        return ReasonMeaning{known.failure, at_once ? ReasonWeight::at_once : ReasonWeight::after_limit};
    }
    return std::nullopt;
}

JobVerdict model_failed(std::uint8_t failure) { return {JobStanding::failed, failure}; }

// The first of the reasons that counts now: at once, or any once the view
// has been still for the limit; one that was there before the job counts
// only then.
std::optional<std::uint8_t> model_counting(const std::vector<std::string>& reasons, const std::vector<std::string>& earlier,
                                           Stillness stillness) {
    // The order of the list decides, not how grave a reason is. With {"offline",
    // "media-jam-error"} and a view still changing, "offline" is passed over and the result is a
    // write fault; once the view has been still for the limit, "offline" comes first and the
    // result is not ready.
    for (const std::string& reason : reasons) {
        const auto meaning = model_meaning(reason);
        if (!meaning) continue;
        // Reasons are compared as whole strings, suffix included: "offline" seen earlier does not
        // make "offline-error" an old reason.
        const bool before = std::find(earlier.begin(), earlier.end(), reason) != earlier.end();
        if (stillness == Stillness::unchanged_for_limit || (!before && meaning->weight == ReasonWeight::at_once)) {
            return meaning->failure;
        }
    }
    return std::nullopt;
}

// The order of the tests is the rule: the job's final states come first, then the job's own
// reasons, then the printer's, and last the failures that have no reason to explain them. Moving a
// test changes which failure is given when several apply.
JobVerdict model_judge(const JobView& view, const std::vector<std::string>& earlier, Stillness stillness) {
    using namespace ipp_state;
    if (view.job_state == job_completed) return {JobStanding::completed, 0};
    if (view.job_state == job_canceled) return model_failed(critical::general_failure);
    if (view.job_state == job_aborted) return model_failed(critical::write_fault);
    // The job's reasons are judged against an empty earlier list, because the printer's reasons
    // from before the job say nothing about the job itself. An at-once reason here counts at the
    // first look.
    if (const auto failure = model_counting(view.job_reasons, {}, stillness)) return model_failed(*failure);
    const bool printer_stopped_now = view.printer_state == printer_stopped;
    // A printer's reasons matter when it is working on this job or has stopped. If the job is
    // still waiting and the printer is in another state, its trouble is left out, and even after
    // the limit the verdict is the plain not ready below.
    const bool printer_on_job = view.job_state == job_processing || view.job_state == job_stopped || printer_stopped_now;
    if (printer_on_job) {
        if (const auto failure = model_counting(view.printer_reasons, earlier, stillness)) return model_failed(*failure);
    }
    // A stopped job or printer fails without waiting for the limit, even if its reasons did not
    // count yet. This must follow the reasons: a stopped printer with a new "media-empty-error"
    // has to give out of paper, not the vaguer not ready.
    if (printer_stopped_now || view.job_state == job_stopped) return model_failed(critical::not_ready);
    if (stillness == Stillness::unchanged_for_limit) return model_failed(critical::not_ready);
    return {};
}

std::string listed(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += escaped(word) + " ";
    return text;
}

// The two results are compared as optionals, so a reason known to one side and unknown to the
// other is a mismatch too, as is the right failure with the wrong weight.
void check_reason(const std::string& reason) {
    const auto model = model_meaning(reason);
    const auto code = meaning_of_reason(reason);
    if (model != code) {
        const auto shown = [](const std::optional<ReasonMeaning>& m) {
            return m ? std::to_string(m->failure) + (m->weight == ReasonWeight::at_once ? " at once" : " after the limit")
                     : std::string("nothing");
        };
        mismatch("a reason means what the table says", "reason: " + escaped(reason) + "\nmodel: " + shown(model) +
                                                            "\ncode:  " + shown(code));
    }
}

// The single reasons are checked before the verdict, so that a wrong row of the table shows up
// under its own message and not just as a wrong verdict. The earlier reasons are not looked up,
// since judging uses them as plain text.
void check_judge(const JobView& view, const std::vector<std::string>& earlier, Stillness stillness) {
    for (const std::string& reason : view.job_reasons) check_reason(reason);
    for (const std::string& reason : view.printer_reasons) check_reason(reason);
    const JobVerdict model = model_judge(view, earlier, stillness);
    const JobVerdict code = judge_job(view, earlier, stillness);
    if (!(model == code)) {
        mismatch("a look at a job is judged by the rules",
                 "job " + std::to_string(view.job_state) + " " + listed(view.job_reasons) + "\nprinter " +
                     std::to_string(view.printer_state) + " " + listed(view.printer_reasons) + "\nearlier " +
                     listed(earlier) + "\nstill " + std::to_string(stillness == Stillness::unchanged_for_limit) +
                     "\nmodel: " + std::to_string(static_cast<int>(model.standing)) + " " + std::to_string(model.failure) +
                     "\ncode:  " + std::to_string(static_cast<int>(code.standing)) + " " + std::to_string(code.failure));
    }
}

// ---- Words the answers and the reasons are made of.

constexpr std::string_view kOtherReasons[] = {"none", "media-low-warning", "toner-low-report", "job-printing",
                                              "media-empty-errors", "offline-error-report", "media-jam-warning-error",
                                              "paused-report-warning", "", "-error"};
// The last entry differs from the first in letter case alone, which exercises the comparison of
// MIME types without regard to case.
constexpr std::string_view kFormats[] = {"application/octet-stream", "application/vnd.cups-raw", "application/pdf",
                                         "text/plain", "application/OCTET-STREAM"};

// One byte picks the kind of word. With twelve rows in the table, 0 to 47 give a table word, 48 to
// 57 one of the other reasons, and higher values take free bytes from the input. For example 6
// gives row 1 and remainder 2, so "media-needed-warning".
std::string reason_word(FuzzInput& input) {
    const std::uint8_t choice = input.byte();
    constexpr std::size_t table = std::size(kTable);
    constexpr std::size_t others = std::size(kOtherReasons);
    if (choice < 4 * table) {
        const std::string word(kTable[choice / 4].word);
        return choice % 4 == 0 ? word : word + std::string(kSuffixes[choice % 4 - 1]);
    }
    if (choice < 4 * table + others) return std::string(kOtherReasons[choice - 4 * table]);
    return input.counted_bytes();
}

// ---- An answer built from the encoding rules.

enum Name { job_state, job_reasons, printer_state, printer_reasons, formats, accepting, printer_name, name_count };
// Name indexes both this array and kRightTags, so the three must keep the same order and length.
// name_count has to stay last in the enum, as built_answer draws names below it.
constexpr const char* kNames[] = {"job-state", "job-state-reasons", "printer-state", "printer-state-reasons",
                                  "document-format-supported", "printer-is-accepting-jobs", "printer-name"};
constexpr std::uint8_t kRightTags[] = {IPP_TAG_ENUM, IPP_TAG_KEYWORD, IPP_TAG_ENUM, IPP_TAG_KEYWORD,
                                       IPP_TAG_MIMETYPE, IPP_TAG_BOOLEAN, IPP_TAG_NAME};
// A draw from this list may still hit the attribute's right tag, so a model must look at the tag
// itself and not at which list it came from.
constexpr std::uint8_t kOtherTags[] = {IPP_TAG_INTEGER, IPP_TAG_ENUM, IPP_TAG_BOOLEAN, IPP_TAG_KEYWORD,
                                       IPP_TAG_NAME, IPP_TAG_TEXT, IPP_TAG_MIMETYPE};

// The tag decides which list is filled: numbers when numeric(tag) holds, words otherwise.
// built_answer gives each attribute at least one value, which the models rely on when they read
// numbers[0].
struct ModelAttribute {
    Name name;
    std::uint8_t tag;
    std::vector<int> numbers;        // integer, enum, boolean
    std::vector<std::string> words;  // the string tags
};

// High byte first, as IPP sends its integers: 0x0406 becomes the bytes 04 06. Bits above the
// lowest sixteen are dropped, so a longer length would be written wrong.
std::string two_bytes(std::size_t value) { return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)}; }
std::string four_bytes(std::uint32_t value) { return two_bytes(value >> 16) + two_bytes(value & 0xFFFF); }

bool numeric(std::uint8_t tag) { return tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM || tag == IPP_TAG_BOOLEAN; }

// One value: its tag, the length of the name (the attribute's first value
// only), the name, the length of the value and the value.
std::string encoded_value(std::uint8_t tag, std::string_view name, const std::string& value) {
    // An enum "printer-state" of 5 becomes 23, 00 0D, the thirteen letters of the name, 00 04, and
    // 00 00 00 05 (numbers in hex).
    return std::string(1, static_cast<char>(tag)) + two_bytes(name.size()) + std::string(name) + two_bytes(value.size()) + value;
}

std::string encoded(const ModelAttribute& attribute) {
    std::string bytes;
    const std::size_t count = numeric(attribute.tag) ? attribute.numbers.size() : attribute.words.size();
    for (std::size_t i = 0; i < count; ++i) {
        // An empty name marks a further value of the attribute before it. Repeating the name would
        // start a second attribute, and the model's lists would no longer match what libcups
        // reads.
        const std::string_view name = i == 0 ? kNames[attribute.name] : "";
        std::string value;
        // Boolean has to be tested first: numeric() holds for it too, but its value takes one byte
        // instead of four.
        if (attribute.tag == IPP_TAG_BOOLEAN) {
            value = std::string(1, static_cast<char>(attribute.numbers[i]));
        } else if (numeric(attribute.tag)) {
            value = four_bytes(static_cast<std::uint32_t>(attribute.numbers[i]));
        } else {
            value = attribute.words[i];
        }
        bytes += encoded_value(attribute.tag, name, value);
    }
    return bytes;
}

// The status and attributes describe the same message as the bytes. The models read the former and
// libcups the latter, so whatever is added to one must be added to the other.
struct ModelAnswer {
    int status = 0;
    std::vector<ModelAttribute> attributes;
    std::string bytes;
};

ModelAnswer built_answer(FuzzInput& input) {
    ModelAnswer answer;
    // 0x03FF lies just below IPP_STATUS_ERROR_BAD_REQUEST, so it tests the edge: the model still
    // takes it as an answer that is no refusal.
    const int statuses[] = {IPP_STATUS_OK, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED, IPP_STATUS_ERROR_BAD_REQUEST,
                            IPP_STATUS_ERROR_NOT_FOUND, IPP_STATUS_ERROR_INTERNAL, 0x03FF};
    answer.status = statuses[input.byte() % std::size(statuses)];
    // The header is eight bytes: version 2.0, the status and request number 1. The explicit length
    // keeps the zero byte of the version, at which a plain literal would end.
    answer.bytes = std::string("\x02\x00", 2) + two_bytes(static_cast<std::size_t>(answer.status)) + four_bytes(1);
    // The operation group opens the message, with charset and language as its first two
    // attributes, the order IPP demands.
    answer.bytes += '\x01' + encoded_value(IPP_TAG_CHARSET, "attributes-charset", "utf-8") +
                    encoded_value(IPP_TAG_LANGUAGE, "attributes-natural-language", "en");
    const int count = input.number(0, 8);
    for (int i = 0; i < count; ++i) {
        // The first drawn attribute opens a group of its own, so it does not fall into the
        // operation group. Later ones mostly stay in the current group. The group is drawn apart
        // from the name, so a printer attribute may stand among the job's; model_find pays no heed
        // to groups.
        if (i == 0 || input.byte() % 4 == 0) answer.bytes += (input.byte() & 1) != 0 ? '\x04' : '\x02';  // a group
        ModelAttribute attribute;
        attribute.name = static_cast<Name>(input.byte() % name_count);
        attribute.tag = input.byte() % 4 == 0 ? kOtherTags[input.byte() % std::size(kOtherTags)] : kRightTags[attribute.name];
        const int values = input.number(1, 4);
        for (int v = 0; v < values; ++v) {
            if (attribute.tag == IPP_TAG_BOOLEAN) {
                attribute.numbers.push_back(input.byte() & 1);
            } else if (numeric(attribute.tag)) {
                attribute.numbers.push_back(input.number(0, 11));
            } else if (attribute.name == formats) {
                attribute.words.emplace_back(kFormats[input.byte() % std::size(kFormats)]);
            } else {
                // The word may be empty, and is then still written as a value of length zero and
                // kept in the model's list.
                std::string word = reason_word(input);
                // A value is a counted string; the program reads it as a C string.
                word = word.substr(0, word.find('\0'));
                attribute.words.push_back(word);
            }
        }
        // Encoding comes before the move, which leaves the attribute's lists unspecified.
        answer.bytes += encoded(attribute);
        answer.attributes.push_back(std::move(attribute));
    }
    // The end-of-attributes tag brings libcups to IPP_STATE_DATA; without it read_answer would run
    // out of bytes and give nullptr.
    answer.bytes += '\x03';
    return answer;
}

// An attribute with the right name but another tag is passed over and the search goes on, so a
// later one can still be found. The pointer leads into the answer and lasts as long as its
// attribute list is unchanged.
const ModelAttribute* model_find(const ModelAnswer& answer, Name name, std::uint8_t tag) {
    for (const ModelAttribute& attribute : answer.attributes) {
        if (attribute.name == name && attribute.tag == tag) return &attribute;
    }
    return nullptr;
}

// A missing attribute reads as 0, the same as one whose first value is 0; further values are
// ignored.
int model_integer(const ModelAnswer& answer, Name name) {
    const ModelAttribute* found = model_find(answer, name, IPP_TAG_ENUM);
    return found != nullptr ? found->numbers[0] : 0;
}

std::vector<std::string> model_keywords(const ModelAnswer& answer, Name name) {
    const ModelAttribute* found = model_find(answer, name, IPP_TAG_KEYWORD);
    return found != nullptr ? found->words : std::vector<std::string>{};
}

// The fields are filled in whatever the status, so a refused answer is still compared on its
// formats, state and reasons. A missing "printer-is-accepting-jobs" reads as not accepting.
PrinterAnswer model_printer_answer(const ModelAnswer& answer) {
    PrinterAnswer read;
    read.refused = answer.status >= IPP_STATUS_ERROR_BAD_REQUEST;
    const ModelAttribute* accepts = model_find(answer, accepting, IPP_TAG_BOOLEAN);
    read.accepting = accepts != nullptr && accepts->numbers[0] != 0;
    if (const ModelAttribute* supported = model_find(answer, formats, IPP_TAG_MIMETYPE)) {
        // MIME types are the same whatever the case of their letters.
        const auto same_type = [](std::string_view a, std::string_view b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                       return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
                   });
        };
        // The order here is the preference, not the printer's order: if both types are listed,
        // "application/vnd.cups-raw" wins. The result is this spelling, so
        // "application/OCTET-STREAM" gives "application/octet-stream".
        for (const char* raw : {"application/vnd.cups-raw", "application/octet-stream"}) {
            const auto& words = supported->words;
            const bool listed = std::any_of(words.begin(), words.end(), [&](const std::string& w) { return same_type(w, raw); });
            if (read.raw_format.empty() && listed) read.raw_format = raw;
        }
    }
    read.state = model_integer(answer, printer_state);
    read.reasons = model_keywords(answer, printer_reasons);
    return read;
}

// ---- Reading an answer as it comes over the connection.

struct Unread {
    const std::uint8_t* at;
    std::size_t left;
};

// Gives libcups at most what is left and moves on. At the end it returns 0, which makes a message
// cut short an error instead of a wait for more.
ssize_t read_some(void* context, ipp_uchar_t* buffer, std::size_t wanted) {
    Unread& unread = *static_cast<Unread*>(context);
    const std::size_t count = std::min(wanted, unread.left);
    if (count > 0) std::memcpy(buffer, unread.at, count);
    unread.at += count;
    unread.left -= count;
    return static_cast<ssize_t>(count);
}

// The answer as libcups reads a response, or nullptr when it cannot.
ipp_t* read_answer(std::string_view bytes) {
    Unread unread{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    ipp_t* response = ippNew();
    ipp_state_t state;
    // A call may return with the message partly read, so the loop goes on until the attributes are
    // complete. An error has to leave the loop itself, since it would not turn into
    // IPP_STATE_DATA.
    while ((state = ippReadIO(&unread, read_some, 1, nullptr, response)) != IPP_STATE_DATA) {
        if (state == IPP_STATE_ERROR) break;
    }
    if (state == IPP_STATE_ERROR) {
        // A half-read message is freed here, so the caller owns a response just when the result is
        // not nullptr.
        ippDelete(response);
        return nullptr;
    }
    return response;
}

std::string shown(const PrinterAnswer& answer) {
    return "refused " + std::to_string(answer.refused) + " accepting " + std::to_string(answer.accepting) + " format " +
           escaped(answer.raw_format) + " state " + std::to_string(answer.state) + " reasons " + listed(answer.reasons);
}

// The order matters, because the first input byte modulo three is cast to this type.
enum class Mode { any_bytes, built_answer, made_up_view };

}  // namespace

// The first byte steers the run. For example 0x31 is 49, and 49 % 3 is 1, a built answer; bit 0x10
// makes the view still for the limit, and bit 0x20 draws an earlier reason. Changing the order of
// the draws changes what stored inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t head = input.byte();
    const auto mode = static_cast<Mode>(head % 3);
    const Stillness stillness = (head & 0x10) != 0 ? Stillness::unchanged_for_limit : Stillness::changing;
    std::vector<std::string> earlier;
    if (mode == Mode::made_up_view) {
        JobView view;
        // The ranges reach past the states IPP defines, 3 to 9 for jobs and 3 to 5 for printers,
        // so unknown states are judged too.
        view.job_state = input.number(0, 11);
        view.printer_state = input.number(0, 6);
        for (int i = input.number(0, 3); i > 0; --i) view.job_reasons.push_back(reason_word(input));
        for (int i = input.number(0, 3); i > 0; --i) view.printer_reasons.push_back(reason_word(input));
        for (int i = input.number(0, 3); i > 0; --i) earlier.push_back(reason_word(input));
        check_judge(view, earlier, stillness);
        return 0;
    }
    std::optional<ModelAnswer> built;
    std::string bytes;
    if (mode == Mode::built_answer) {
        if ((head & 0x20) != 0) earlier.push_back(reason_word(input));
        built = built_answer(input);
        bytes = built->bytes;
    } else {
        bytes = input.rest();
    }
    ipp_t* response = read_answer(bytes);
    const PrinterAnswer printer = printer_answer_of(response);
    // One message serves as both the job's and the printer's answer. Both results are used after
    // ippDelete, so they must hold their own copies of the strings.
    const std::optional<JobView> view = job_view_of(response, response);
    ippDelete(response);
    expect(response != nullptr || (printer.refused && !view), "no answer is a refusal and no view");
    expect(view.has_value() == !printer.refused, "a view exactly when the answer is no error");
    for (const std::string& reason : printer.reasons) check_reason(reason);
    // Without a drawn earlier reason, the printer's present reasons stand as those from before the
    // job, so they count after the limit alone. A drawn one lets the others appear as new.
    if (view) check_judge(*view, earlier.empty() ? printer.reasons : earlier, stillness);
    if (built) {
        // The check above accepts a null response as a refusal; a built answer must not pass that
        // way.
        expect(response != nullptr, "an answer of the encoding rules is read");
        const PrinterAnswer model = model_printer_answer(*built);
        if (!(model == printer)) mismatch("the printer's answer reads as the model's", "model: " + shown(model) + "\ncode:  " + shown(printer));
        if (view) {
            const JobView model_view{model_integer(*built, job_state), model_keywords(*built, job_reasons),
                                     model_integer(*built, printer_state), model_keywords(*built, printer_reasons)};
            expect(model_view == *view, "the job's answer reads as the model's");
        }
    }
    return 0;
}
