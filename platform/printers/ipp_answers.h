#pragma once

#include <cups/ipp.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/printers/ipp_job_state.h"

namespace wendrak {

/// What a printer's answer to Get-Printer-Attributes says before a job.
struct PrinterAnswer {
    bool refused = true;             ///< the status code is an error, or there is no answer
    bool accepting = false;          ///< printer-is-accepting-jobs
    std::string raw_format;          ///< the first raw format it supports; empty: none
    int state = 0;                   ///< printer-state, 0 when not given
    std::vector<std::string> reasons;  ///< printer-state-reasons
    friend bool operator==(const PrinterAnswer&, const PrinterAnswer&) = default;
};

/// Reads a printer's answer (nullptr: none came).
PrinterAnswer printer_answer_of(ipp_t* response);

/// The view of a job from the answers of Get-Job-Attributes and
/// Get-Printer-Attributes, or nullopt when either is missing or the job's
/// answer is an error.
std::optional<JobView> job_view_of(ipp_t* job_answer, ipp_t* printer_answer);

/// What shows a job's progress besides its view: any change of these from
/// one look to the next, or of the view, is progress.
struct JobProgress {
    int impressions_completed = 0;  ///< job-impressions-completed
    int k_octets_processed = 0;     ///< job-k-octets-processed
    std::string printer_message;    ///< printer-state-message
    friend bool operator==(const JobProgress&, const JobProgress&) = default;
};

/// The progress that the answers of Get-Job-Attributes and
/// Get-Printer-Attributes show (nullptr: none came; its values are left out).
JobProgress job_progress_of(ipp_t* job_answer, ipp_t* printer_answer);

/// The integer value of the named attribute with the tag, or otherwise.
int integer_of(ipp_t* response, const char* name, ipp_tag_t tag, int otherwise);

}  // namespace wendrak
