#pragma once

#include <string>

#include "platform/files/linux_file_system.h"

namespace wendrak::test_support {

/// The two ways full write-behind blocks go out, for tables that run each
/// case both ways: on the conversion's own thread, and on a writer thread
/// while the next block fills (whatever processors the test may use).
inline constexpr LinuxFileSystem::WriterThread kWriterThreads[] = {LinuxFileSystem::WriterThread::off,
                                                                   LinuxFileSystem::WriterThread::on};

/// The way, for a test's trace.
inline std::string writer_label(LinuxFileSystem::WriterThread writer) {
    return writer == LinuxFileSystem::WriterThread::on ? "writer thread" : "no writer thread";
}

}  // namespace wendrak::test_support
