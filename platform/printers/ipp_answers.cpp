/*
 * Copies the values of IPP answers into plain structs, so that the results do not depend on the
 * answers' lifetime. Attributes are looked up by name and value tag together, and one that is
 * missing or has another tag leaves a default value. The answers themselves are not freed here and
 * stay with the caller.
 */
#include "platform/printers/ipp_answers.h"

#include "platform/printers/network_libraries.h"

namespace wendrak {

namespace {

// The formats that pass the bytes to the printer as they are, the better first.
constexpr const char* kRawFormats[] = {"application/vnd.cups-raw", "application/octet-stream"};

std::vector<std::string> keywords_of(ipp_t* response, const char* name) {
    std::vector<std::string> words;
    ipp_attribute_t* attribute = cups().ippFindAttribute(response, name, IPP_TAG_KEYWORD);
    for (int i = 0; attribute != nullptr && i < cups().ippGetCount(attribute); ++i) {
        // The test skips a value without text, as a std::string must not be built from a null
        // pointer.
        if (const char* word = cups().ippGetString(attribute, i, nullptr)) words.emplace_back(word);
    }
    return words;
}

}  // namespace

// Reads the first value only. The tag has to fit: "job-state" is an enum, and asked for as an
// integer it would give the fallback.
int integer_of(ipp_t* response, const char* name, ipp_tag_t tag, int otherwise) {
    ipp_attribute_t* attribute = cups().ippFindAttribute(response, name, tag);
    return attribute != nullptr ? cups().ippGetInteger(attribute, 0) : otherwise;
}

PrinterAnswer printer_answer_of(ipp_t* response) {
    PrinterAnswer answer;
    if (response == nullptr) return answer;
    // Success codes, also those that report ignored attributes, lie below this first error code.
    answer.refused = cups().ippGetStatusCode(response) >= IPP_STATUS_ERROR_BAD_REQUEST;
    ipp_attribute_t* accepting = cups().ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // A printer that does not say whether it accepts jobs counts as not accepting.
    answer.accepting = accepting != nullptr && cups().ippGetBoolean(accepting, 0);
    ipp_attribute_t* formats = cups().ippFindAttribute(response, "document-format-supported", IPP_TAG_MIMETYPE);
    for (const char* format : kRawFormats) {
        // The empty test keeps the first match, so a printer that lists both formats gets the CUPS
        // raw one.
        if (answer.raw_format.empty() && formats != nullptr && cups().ippContainsString(formats, format)) {
            answer.raw_format = format;
        }
    }
    answer.state = integer_of(response, "printer-state", IPP_TAG_ENUM, 0);
    answer.reasons = keywords_of(response, "printer-state-reasons");
    return answer;
}

std::optional<JobView> job_view_of(ipp_t* job_answer, ipp_t* printer_answer) {
    // Without both answers there is no view at all, rather than one whose zeros could pass for
    // states.
    if (job_answer == nullptr || printer_answer == nullptr ||
        cups().ippGetStatusCode(job_answer) >= IPP_STATUS_ERROR_BAD_REQUEST) {
        return std::nullopt;
    }
    return JobView{integer_of(job_answer, "job-state", IPP_TAG_ENUM, 0), keywords_of(job_answer, "job-state-reasons"),
                   integer_of(printer_answer, "printer-state", IPP_TAG_ENUM, 0),
                   keywords_of(printer_answer, "printer-state-reasons")};
}

JobProgress job_progress_of(ipp_t* job_answer, ipp_t* printer_answer) {
    JobProgress progress;
    // Either answer may be missing on its own: without the job's, the counters stay 0 while the
    // printer's message is still read.
    if (job_answer != nullptr) {
        progress.impressions_completed = integer_of(job_answer, "job-impressions-completed", IPP_TAG_INTEGER, 0);
        progress.k_octets_processed = integer_of(job_answer, "job-k-octets-processed", IPP_TAG_INTEGER, 0);
    }
    ipp_attribute_t* message = printer_answer != nullptr
                                   ? cups().ippFindAttribute(printer_answer, "printer-state-message", IPP_TAG_TEXT)
                                   : nullptr;
    // A missing answer, attribute or text all end as a null pointer here, and the message stays
    // empty.
    if (const char* text = message != nullptr ? cups().ippGetString(message, 0, nullptr) : nullptr) {
        progress.printer_message = text;
    }
    return progress;
}

}  // namespace wendrak
