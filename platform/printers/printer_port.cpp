#include "platform/printers/printer_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

#include "platform/files/host_error_codes.h"
#include "platform/signals/interrupted_call.h"

namespace wendrak {

namespace {

constexpr const char* kDefaultDevice = "/dev/lp0";
constexpr std::chrono::milliseconds kDefaultBusyLimit{30000};
constexpr double kBusyLimitCap = 86400.0;  // a day, in seconds
constexpr std::string_view kBlanks = " \t";
// A printer port cannot be polled for room; it is asked again this often.
constexpr std::chrono::milliseconds kPortRetryInterval{10};

// The Linux parallel printer driver, and the USB printer driver's minors.
constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbMajor = 180;
constexpr unsigned kUsbPrinterMinors = 16;

bool is_printer_port(const struct stat& device) {
    const unsigned device_major = major(device.st_rdev);
    return device_major == kParallelPrinterMajor ||
           (device_major == kUsbMajor && minor(device.st_rdev) < kUsbPrinterMinors);
}

// A number of seconds as a person types it: digits with at most one decimal
// point, blanks around it allowed; no sign, exponent or other spelling.
std::optional<double> seconds_of(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    const bool plain = text.find_first_not_of("0123456789.") == std::string_view::npos &&
                       std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
    if (!plain) return std::nullopt;
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // More digits than a double holds: with a non-zero digit before the
        // point the number is far above any cap, without one far below a
        // millisecond.
        const std::string_view whole = text.substr(0, text.find('.'));
        if (whole.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
        return 0.0;
    }
    if (error != std::errc()) return std::nullopt;
    return seconds;
}

// The printer is a character device: its failures are not a disk's.
DeviceFailure printer_device_failure(std::uint8_t critical_code) { return DeviceFailure{critical_code, false, 0}; }

HostStatus printer_status(std::uint8_t critical_code) {
    return device_failure_status(printer_device_failure(critical_code));
}

HostStatus give_up_opening(PrinterPort& port) {
    close_printer_port(port);
    return printer_status(critical::unknown_unit);
}

std::optional<int> port_status(int fd) {
    int status = 0;
    if (ioctl(fd, LPGETSTATUS, &status) != 0) return std::nullopt;
    return status;
}

// Waits until the printer may take a byte again, at most for the time left.
void wait_for_room(const PrinterPort& port, std::chrono::milliseconds left) {
    if (port.kind == PortKind::terminal || port.kind == PortKind::fifo) {
        wait_for_handle(port.fd.get(), POLLOUT, static_cast<int>(left.count()));
    } else {
        wait_for_handle(-1, 0, static_cast<int>(std::min(left, kPortRetryInterval).count()));
    }
}

}  // namespace

PrinterPort::~PrinterPort() { close_printer_port(*this); }

HostStatus PrinterPort::write(std::span<const std::uint8_t> bytes) {
    return send_each_byte(bytes, [this](std::uint8_t byte) { return write_printer_byte(*this, byte); });
}

HostStatus PrinterPort::finish() {
    close_printer_port(*this);
    return {};
}

void PrinterPort::abandon() { close_printer_port(*this); }

std::string printer_device_path(const std::optional<std::string>& setting) {
    return setting && !setting->empty() ? *setting : kDefaultDevice;
}

std::optional<std::chrono::milliseconds> printer_busy_limit(const std::optional<std::string>& setting) {
    if (!setting || setting->empty()) return kDefaultBusyLimit;
    const std::optional<double> seconds = seconds_of(*setting);
    // A mis-typed limit must be noticed, not quietly replaced by the default.
    if (!seconds || *seconds > kBusyLimitCap) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long>(*seconds * 1000.0));
}

bool character_device_present(const std::string& path) {
    struct stat device {};
    return stat(path.c_str(), &device) == 0 && S_ISCHR(device.st_mode);
}

bool printer_port_open(const PrinterPort& port) { return static_cast<bool>(port.fd); }

HostStatus open_printer_port(PrinterPort& port, const std::string& path, std::chrono::milliseconds busy_limit) {
    check_stop_signal();
    // Non-blocking, so that a printer that takes no byte is noticed and
    // reported instead of holding the run for ever.
    const int fd = retry_interrupted(OnInterrupt::stop_now,
                                     [&] { return open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) return printer_status(critical::unknown_unit);
    port.fd.reset(fd);
    port.busy_limit = busy_limit;

    struct stat device {};
    if (fstat(fd, &device) != 0) return give_up_opening(port);
    // A FIFO takes the bytes for its reader, who was there at the open
    // (without one the open fails at once).
    if (S_ISFIFO(device.st_mode)) {
        port.kind = PortKind::fifo;
        return {};
    }
    if (!S_ISCHR(device.st_mode)) return give_up_opening(port);
    if (is_terminal(fd)) {
        port.kind = PortKind::terminal;
        if (!enter_printer_modes(port.modes, fd)) return give_up_opening(port);
    } else if (is_printer_port(device)) {
        port.kind = PortKind::printer_port;
        // Without this the driver retries silently for ever when the paper
        // runs out; with it the condition comes back at once.
        if (ioctl(fd, LPABORT, 1) != 0) return give_up_opening(port);
    } else {
        port.kind = PortKind::other_device;
    }
    return {};
}

HostStatus write_printer_byte(PrinterPort& port, std::uint8_t byte) {
    std::optional<std::chrono::steady_clock::time_point> busy_since;
    for (;;) {
        check_stop_signal();
        const ssize_t written =
            retry_interrupted(OnInterrupt::stop_now, [&] { return ::write(port.fd.get(), &byte, 1); });
        if (written == 1) return {};
        if (written == 0) return printer_status(critical::unknown_unit);
        const int host_error = errno;
        if (host_error != EAGAIN && host_error != EWOULDBLOCK) {
            std::optional<int> status;
            if (host_error == EIO && port.kind == PortKind::printer_port) status = port_status(port.fd.get());
            return device_failure_status(port_failure(host_error, port.kind, status));
        }
        // Busy (printing, or a serial printer that sent XOFF): that is no
        // failure until no byte has gone through for the whole limit.
        const auto now = std::chrono::steady_clock::now();
        if (!busy_since) busy_since = now;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - *busy_since);
        if (waited >= port.busy_limit) return printer_status(critical::not_ready);
        wait_for_room(port, port.busy_limit - waited);
    }
}

void close_printer_port(PrinterPort& port) {
    if (!port.fd) return;
    restore_terminal_modes(port.modes);
    port.fd.reset();
}

DeviceFailure port_failure(int host_error, PortKind kind, std::optional<int> port_status) {
    switch (host_error) {
    case ENOSPC:
        return printer_device_failure(critical::out_of_paper);  // the printer drivers' out of paper
    case ENODEV:
    case ENXIO:
        return printer_device_failure(critical::unknown_unit);  // unplugged
    case EIO:
        // A serial line or pty: the other side has hung up.
        if (kind != PortKind::printer_port) return printer_device_failure(critical::general_failure);
        if (!port_status) return printer_device_failure(critical::write_fault);
        if (*port_status & LP_POUTPA) return printer_device_failure(critical::out_of_paper);
        if (!(*port_status & LP_PSELECD)) return printer_device_failure(critical::not_ready);  // off-line
        return printer_device_failure(critical::write_fault);
    default:
        return printer_device_failure(critical::general_failure);
    }
}

}  // namespace wendrak
