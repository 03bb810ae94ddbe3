// The system-call half of the sandbox: a seccomp filter through libseccomp.
#pragma once

#include <string>

namespace sandbox::detail {

// Refuses running programs, reaching into other processes, kernel modules and
// kexec, mounts, new namespaces, and sockets of any family but AF_UNIX (and
// AF_INET/AF_INET6 when keepInet). Every thread of the process; EPERM, never a kill.
// Returns an empty string, or why the filter is not on.
std::string applyCallFilter(bool keepInet);

}  // namespace sandbox::detail
