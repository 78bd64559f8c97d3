#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendrak {

/// Whether a state reason counts as soon as it is seen, or only when
/// nothing has changed for the limit (printers leave stale reasons behind).
enum class ReasonWeight { at_once, after_limit };

/// The device failure that one printer or job state reason stands for.
struct ReasonMeaning {
    std::uint8_t failure = 0;  ///< a critical:: code
    ReasonWeight weight = ReasonWeight::after_limit;
    friend bool operator==(const ReasonMeaning&, const ReasonMeaning&) = default;
};

/// What a reason such as "media-empty-error" or "offline-report" means, or
/// nullopt for a reason that says nothing about the printer's condition.
std::optional<ReasonMeaning> meaning_of_reason(std::string_view reason);

/// The IPP job states and printer states that following a job looks at.
namespace ipp_state {
inline constexpr int job_pending = 3;
inline constexpr int job_held = 4;
inline constexpr int job_processing = 5;
inline constexpr int job_stopped = 6;
inline constexpr int job_canceled = 7;
inline constexpr int job_aborted = 8;
inline constexpr int job_completed = 9;
inline constexpr int printer_idle = 3;
inline constexpr int printer_processing = 4;
inline constexpr int printer_stopped = 5;
}  // namespace ipp_state

/// One look at a job and its printer.
struct JobView {
    int job_state = ipp_state::job_pending;
    std::vector<std::string> job_reasons;
    int printer_state = ipp_state::printer_idle;
    std::vector<std::string> printer_reasons;
    friend bool operator==(const JobView&, const JobView&) = default;
};

/// Where a followed job stands.
enum class JobStanding { waiting, completed, failed };

/// The verdict on one look at a job.
struct JobVerdict {
    JobStanding standing = JobStanding::waiting;
    std::uint8_t failure = 0;  ///< with JobStanding::failed, a critical:: code
    friend bool operator==(const JobVerdict&, const JobVerdict&) = default;
};

/// Whether the view has stayed the same for the whole limit.
enum class Stillness { changing, unchanged_for_limit };

/// Judges a job from one look at it: completed; cancelled by someone else
/// (general failure); aborted by the printer (write fault); the printer's
/// reasons while it works on the job or is stopped; a stopped printer (not
/// ready); a job that shows no progress for the limit (not ready). The printer's reasons
/// that were there before the job began (earlier_reasons) count only once
/// nothing has changed for the limit, whatever their weight.
JobVerdict judge_job(const JobView& view, const std::vector<std::string>& earlier_reasons, Stillness stillness);

}  // namespace wendrak
