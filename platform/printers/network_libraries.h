#pragma once

// The printing and status libraries that only a network printer needs. They
// are loaded on first use, so that a run that prints nowhere else does not
// map them and the many libraries they pull in.

#include <cups/cups.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <memory>

namespace wendrak {

#define WENDRAK_CUPS_FUNCTIONS(X)                                                                                \
    X(cupsEncryption) X(cupsFreeDests) X(cupsGetNamedDest) X(cupsServer) X(cupsSetPasswordCB2) X(cupsUser)     \
    X(httpAddrFreeList) X(httpAddrGetList) X(httpAssembleURI) X(httpAssembleURIf) X(httpClearFields)            \
    X(httpClose) X(httpConnect2) X(httpEncryption) X(httpFlush) X(httpGetFd) X(httpGetState) X(httpPost) X(httpSeparateURI)  \
    X(httpSetField) X(httpSetLength) X(httpSetTimeout) X(httpUpdate) X(httpWrite2) X(ippAddBoolean)             \
    X(ippAddInteger) X(ippAddString) X(ippAddStrings) X(ippContainsString) X(ippDelete) X(ippFindAttribute)     \
    X(ippGetBoolean) X(ippGetCount) X(ippGetInteger) X(ippGetStatusCode) X(ippGetString) X(ippLength) X(ippNew) \
    X(ippNewRequest) X(ippPort) X(ippRead) X(ippSetState) X(ippWrite)

#define WENDRAK_SNMP_FUNCTIONS(X)                                                                             \
    X(netsnmp_ds_set_boolean) X(snmp_add_null_var) X(snmp_disable_log) X(snmp_free_pdu) X(snmp_oid_compare) \
    X(snmp_pdu_create) X(snmp_sess_close) X(snmp_sess_init) X(snmp_sess_open) X(snmp_sess_synch_response)

#define WENDRAK_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;

/// The functions of libcups that the program calls, by their own names.
struct CupsLibrary {
    WENDRAK_CUPS_FUNCTIONS(WENDRAK_LIBRARY_FUNCTION)
};

/// The functions of the SNMP library that the program calls.
struct SnmpLibrary {
    WENDRAK_SNMP_FUNCTIONS(WENDRAK_LIBRARY_FUNCTION)
};

#undef WENDRAK_LIBRARY_FUNCTION

/// libcups, loaded on the first call; nullptr when it cannot be loaded.
const CupsLibrary* cups_library();

/// The SNMP library, loaded on the first call; nullptr when it cannot be loaded.
const SnmpLibrary* snmp_library();

/// libcups where the caller already has it loaded (a printer that is open).
inline const CupsLibrary& cups() { return *cups_library(); }

/// Deletes an IPP request or answer with libcups, which made it.
struct IppDelete {
    void operator()(ipp_t* message) const noexcept { cups().ippDelete(message); }
};
/// An IPP request or answer and its one owner, so that an exception passing
/// through (a stop signal) leaks nothing.
using IppMessage = std::unique_ptr<ipp_t, IppDelete>;

/// Closes a connection that libcups opened.
struct HttpClose {
    void operator()(http_t* http) const noexcept { cups().httpClose(http); }
};
/// A connection to a printer or CUPS server and its one owner.
using HttpConnection = std::unique_ptr<http_t, HttpClose>;

/// Frees one destination that libcups looked up.
struct DestinationFree {
    void operator()(cups_dest_t* destination) const noexcept { cups().cupsFreeDests(1, destination); }
};
/// A CUPS destination and its one owner.
using CupsDestination = std::unique_ptr<cups_dest_t, DestinationFree>;

/// Closes a session that the SNMP library opened.
struct SnmpSessionClose {
    void operator()(void* session) const noexcept { snmp_library()->snmp_sess_close(session); }
};
/// An SNMP session with an agent and its one owner.
using SnmpSession = std::unique_ptr<void, SnmpSessionClose>;

/// Frees an answer that the SNMP library received.
struct SnmpPduFree {
    void operator()(netsnmp_pdu* pdu) const noexcept { snmp_library()->snmp_free_pdu(pdu); }
};
/// An SNMP answer and its one owner.
using SnmpAnswer = std::unique_ptr<netsnmp_pdu, SnmpPduFree>;

}  // namespace wendrak
