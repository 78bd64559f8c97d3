/*
 * Plays a printer's SNMP side on a loopback UDP socket, from a thread of its own. Each datagram
 * passes from serve to request_of, which extracts the fields a reply must repeat, and then to the
 * replies_ callback, whose messages serve hands back for sending. take strips one BER element off
 * the front of a message, and ber_element builds one. The destructor ends the thread before it
 * closes the descriptors they share.
 */
#include "tests/support/snmp_responder.h"

#include "tests/support/datagram_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace wendrak::test_support {

namespace {

constexpr char kSequence = 0x30;
constexpr char kInteger = 0x02;
constexpr char kOctetString = 0x04;
constexpr char kOid = 0x06;
constexpr char kResponse = static_cast<char>(0xA2);

// One BER element: its tag and its content.
struct Element {
    char tag = 0;
    // Points into the datagram being parsed, so it must not outlive those bytes.
    std::string_view content;
};

// Takes the next element off the front of the bytes.
std::optional<Element> take(std::string_view& bytes) {
    // A failed call leaves the view as it was, so request_of can take three fields in a row and
    // check them together afterwards.
    if (bytes.size() < 2) return std::nullopt;
    Element element{bytes[0], {}};
    std::size_t length = static_cast<unsigned char>(bytes[1]);
    std::size_t header = 2;
    // Long form: the low seven bits count the length bytes that follow, so 82 01 00 gives a length
    // of 256 and a header of 4.
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        if (count > 2 || bytes.size() < 2 + count) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
        header += count;
    }
    if (bytes.size() < header + length) return std::nullopt;
    element.content = bytes.substr(header, length);
    bytes.remove_prefix(header + length);
    return element;
}

// The request's fields, or nothing for a message that is no request.
std::optional<SnmpRequest> request_of(std::string_view message_bytes) {
    const auto message = take(message_bytes);
    if (!message || message->tag != kSequence) return std::nullopt;
    std::string_view fields = message->content;
    const auto version = take(fields);
    const auto community = take(fields);
    const auto pdu = take(fields);
    if (!version || !community || !pdu) return std::nullopt;
    std::string_view pdu_fields = pdu->content;
    const auto request_id = take(pdu_fields);
    if (!request_id || request_id->tag != kInteger) return std::nullopt;
    return SnmpRequest{std::string(version->content), std::string(community->content), std::string(request_id->content)};
}

std::string small_integer(int value) { return ber_element(kInteger, std::string(1, static_cast<char>(value))); }

}  // namespace

SnmpResponder::SnmpResponder(std::string error_state, std::string community)
    : SnmpResponder([error_state = std::move(error_state), community = std::move(community)](const SnmpRequest& request) {
          // An empty list means no reply, and serve does not count the request.
          if (request.community != community) return std::vector<std::string>{};
          const std::string binding = ber_element(kSequence, error_state_row() + ber_element(kOctetString, error_state));
          return std::vector<std::string>{snmp_response(request, 0, 0, binding)};
      }) {}

SnmpResponder::SnmpResponder(SnmpReplies replies) : replies_(std::move(replies)) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || pipe(wake_) != 0) {
        throw std::runtime_error("snmp responder");
    }
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because serve uses replies_, fd_ and wake_.
    server_ = std::thread([this] { serve(); });
}

SnmpResponder::~SnmpResponder() {
    if (write(wake_[1], "x", 1) != 1) std::terminate();
    server_.join();
    close(fd_);
    close(wake_[0]);
    close(wake_[1]);
}

void SnmpResponder::serve() {
    serve_datagrams(fd_, wake_[0], [this](std::string_view datagram) {
        const auto request = request_of(datagram);
        if (!request) return std::vector<std::string>{};
        std::vector<std::string> replies = replies_(*request);
        // Raised once per answered request, however many datagrams answer it, and before they are
        // handed back for sending.
        if (!replies.empty()) ++answered_;
        return replies;
    });
}

std::string error_state_with(std::initializer_list<int> bits) {
    std::string state(2, '\0');
    // Bit 13 lands in byte 1 as 0x80 >> 5, which is 0x04. Bits must lie in 0 to 15, as the state
    // has two bytes.
    for (const int bit : bits) state[static_cast<std::size_t>(bit / 8)] |= static_cast<char>(0x80 >> (bit % 8));
    return state;
}

std::string ber_element(char tag, const std::string& content) {
    std::string out(1, tag);
    if (content.size() < 0x80) {
        out += static_cast<char>(content.size());
    } else {
        // Two length bytes follow, high byte first: 200 bytes of content give 82 00 C8. The
        // content must not exceed 65535 bytes.
        out += static_cast<char>(0x82);
        out += static_cast<char>(content.size() >> 8);
        out += static_cast<char>(content.size() & 0xFF);
    }
    return out + content;
}

std::string snmp_response(const SnmpRequest& request, int error_status, int error_index, const std::string& bindings) {
    // Built from the inside out, since each length needs its finished content. The request-id goes
    // back as the raw bytes received, so it matches at any width.
    const std::string pdu = ber_element(kResponse, ber_element(kInteger, request.request_id) + small_integer(error_status) +
                                                       small_integer(error_index) + ber_element(kSequence, bindings));
    return ber_element(kSequence, ber_element(kInteger, request.version) + ber_element(kOctetString, request.community) + pdu);
}

std::string error_state_row() { return ber_element(kOid, "\x2b\x06\x01\x02\x01\x19\x03\x05\x01\x02\x01"); }

}  // namespace wendrak::test_support
