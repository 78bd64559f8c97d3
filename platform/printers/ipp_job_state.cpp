#include "platform/printers/ipp_job_state.h"

#include <algorithm>
#include <array>

#include "platform/files/host_error_codes.h"

namespace wendrak {

namespace {

struct ReasonFailure {
    std::string_view reason;
    std::uint8_t failure;
};

constexpr std::array kReasonFailures = {
    ReasonFailure{"media-empty", critical::out_of_paper},
    ReasonFailure{"media-needed", critical::out_of_paper},
    ReasonFailure{"media-jam", critical::write_fault},
    ReasonFailure{"door-open", critical::write_fault},
    ReasonFailure{"cover-open", critical::write_fault},
    ReasonFailure{"interlock-open", critical::write_fault},
    ReasonFailure{"marker-supply-empty", critical::write_fault},
    ReasonFailure{"toner-empty", critical::write_fault},
    ReasonFailure{"offline", critical::not_ready},
    ReasonFailure{"paused", critical::not_ready},
    ReasonFailure{"connecting-to-device", critical::not_ready},
    ReasonFailure{"timed-out", critical::not_ready},
};

constexpr std::array<std::string_view, 3> kSuffixes = {"-error", "-warning", "-report"};

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The first reason of the list that counts with the weight, if any; an
// earlier reason weighs as one that counts only after the limit.
std::optional<std::uint8_t> counting_failure(const std::vector<std::string>& reasons,
                                             const std::vector<std::string>& earlier, ReasonWeight weight) {
    for (const std::string& reason : reasons) {
        const std::optional<ReasonMeaning> meaning = meaning_of_reason(reason);
        if (!meaning) continue;
        const bool stale = std::find(earlier.begin(), earlier.end(), reason) != earlier.end();
        const ReasonWeight own = stale ? ReasonWeight::after_limit : meaning->weight;
        if (own == ReasonWeight::at_once || weight == ReasonWeight::after_limit) return meaning->failure;
    }
    return std::nullopt;
}

JobVerdict failed(std::uint8_t failure) { return {JobStanding::failed, failure}; }

}  // namespace

std::optional<ReasonMeaning> meaning_of_reason(std::string_view reason) {
    // A reason carries one suffix at most: "media-jam-warning-error" is no media jam.
    std::string_view base = reason;
    for (const std::string_view suffix : kSuffixes) {
        if (ends_with(base, suffix)) {
            base.remove_suffix(suffix.size());
            break;
        }
    }
    for (const ReasonFailure& known : kReasonFailures) {
        if (known.reason != base) continue;
        const bool at_once = ends_with(reason, "-error") || base == "media-needed";
        return ReasonMeaning{known.failure, at_once ? ReasonWeight::at_once : ReasonWeight::after_limit};
    }
    return std::nullopt;
}

JobVerdict judge_job(const JobView& view, const std::vector<std::string>& earlier_reasons, Stillness stillness) {
    switch (view.job_state) {
    case ipp_state::job_completed:
        return {JobStanding::completed, 0};
    case ipp_state::job_canceled:
        return failed(critical::general_failure);
    case ipp_state::job_aborted:
        return failed(critical::write_fault);
    default:
        break;
    }
    const ReasonWeight weight =
        stillness == Stillness::unchanged_for_limit ? ReasonWeight::after_limit : ReasonWeight::at_once;
    if (const auto failure = counting_failure(view.job_reasons, {}, weight)) return failed(*failure);
    // The printer's reasons are about this job only while the printer works
    // on it, or cannot work at all; before that they may be another job's.
    const bool stopped = view.printer_state == ipp_state::printer_stopped;
    if (view.job_state == ipp_state::job_processing || view.job_state == ipp_state::job_stopped || stopped) {
        if (const auto failure = counting_failure(view.printer_reasons, earlier_reasons, weight)) return failed(*failure);
    }
    if (stopped || view.job_state == ipp_state::job_stopped) return failed(critical::not_ready);
    // Held, pending or printing: a printer that shows no progress for the
    // limit is not getting on with the job.
    if (stillness == Stillness::unchanged_for_limit) return failed(critical::not_ready);
    return {};
}

}  // namespace wendrak
