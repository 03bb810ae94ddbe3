#include "landlock.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Debian 12's kernel headers know only the first ABIs; the kernel's
// interface is stable, so the later parts are spelt out here.
namespace {

struct RulesetAttr {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;  // ABI 4
  std::uint64_t scoped;            // ABI 6
};

constexpr unsigned kCreateRulesetVersion = 1U << 0;
constexpr unsigned kRestrictSelfTsync = 1U << 3;  // ABI 8

// Every right that changes the tree. Reading, listing and executing are not
// handled, so they stay allowed everywhere: the user browses the whole tree,
// and the devices module is mapped at the first file.
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
constexpr std::uint64_t kRefer = 1ULL << 13;     // ABI 2: links and renames across directories
constexpr std::uint64_t kTruncate = 1ULL << 14;  // ABI 3
constexpr std::uint64_t kResolveUnix = 1ULL << 16;  // ABI 9: connecting to a socket on the file system
constexpr int kResolveUnixAbi = 9;

constexpr int kRulePathBeneath = 1;
struct [[gnu::packed]] PathBeneathAttr {
  std::uint64_t allowedAccess;
  std::int32_t parentFd;
};

constexpr std::uint64_t kBindTcp = 1ULL << 0;
constexpr std::uint64_t kConnectTcp = 1ULL << 1;

constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

}  // namespace

namespace sandbox::detail {

int landlockAbi() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

LandlockResult applyLandlock(const LandlockWants& wants) {
  LandlockResult result;
  result.abi = landlockAbi();
  if (result.abi == 0) {
    result.missing.push_back(std::string("Landlock is not available (") + std::strerror(errno) +
                             "): files may be written");
    return result;
  }
  RulesetAttr attr{};
  attr.handledAccessFs = kWriteFile | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir | kMakeReg | kMakeSock |
                         kMakeFifo | kMakeBlock | kMakeSym;
  if (result.abi >= 2) attr.handledAccessFs |= kRefer;
  if (result.abi >= 3) attr.handledAccessFs |= kTruncate;
  else result.missing.push_back("Landlock ABI " + std::to_string(result.abi) + " cannot refuse truncation");
  std::size_t size = offsetof(RulesetAttr, handledAccessNet);
  if (result.abi >= 4) {
    if (wants.denyTcp) attr.handledAccessNet = kBindTcp | kConnectTcp;
    size = offsetof(RulesetAttr, scoped);
  } else {
    result.missing.push_back("Landlock ABI " + std::to_string(result.abi) + " cannot refuse TCP");
  }
  if (result.abi >= 6) {
    attr.scoped = kScopeSignal | (wants.scopeAbstract ? kScopeAbstractUnixSocket : 0);
    size = sizeof(RulesetAttr);
  }

  if (result.abi >= kResolveUnixAbi) attr.handledAccessFs |= kResolveUnix;
  else result.missing.push_back("Landlock ABI " + std::to_string(result.abi) +
                                " cannot refuse sockets on the file system made by other programs");

  long fd = ::syscall(SYS_landlock_create_ruleset, &attr, size, 0U);
  if (fd < 0 && errno == EINVAL && (attr.handledAccessFs & kResolveUnix)) {
    attr.handledAccessFs &= ~kResolveUnix;  // an ABI that numbers it otherwise
    result.missing.push_back("Landlock cannot refuse sockets on the file system made by other programs here");
    fd = ::syscall(SYS_landlock_create_ruleset, &attr, size, 0U);
  }
  if (fd < 0) {
    result.missing.push_back(std::string("Landlock refused the ruleset: ") + std::strerror(errno));
    return result;
  }
  const auto grant = [&](const std::string& dir, std::uint64_t access) {
    if (dir.empty()) return;
    PathBeneathAttr rule{access & attr.handledAccessFs, ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (rule.parentFd < 0) {
      result.missing.push_back("cannot write in " + dir + ": " + std::strerror(errno));
      return;
    }
    if (::syscall(SYS_landlock_add_rule, static_cast<int>(fd), kRulePathBeneath, &rule, 0U) != 0)
      result.missing.push_back("cannot write in " + dir + ": " + std::strerror(errno));
    ::close(rule.parentFd);
  };
  // A replace is a new file renamed over the old within the one directory,
  // which needs no right across directories (kRefer); a damaged file set aside
  // may be a directory.
  grant(wants.stateDir, kWriteFile | kMakeReg | kRemoveFile | kMakeDir | kRemoveDir | kTruncate);
  grant(wants.newFilesDir, kWriteFile | kMakeReg);
  if (attr.handledAccessFs & kResolveUnix) {
    for (const std::string& place : wants.socketPlaces) {
      PathBeneathAttr rule{kResolveUnix, ::open(place.c_str(), O_PATH | O_CLOEXEC)};
      if (rule.parentFd < 0) continue;  // not there (yet): nothing in it to reach
      ::syscall(SYS_landlock_add_rule, static_cast<int>(fd), kRulePathBeneath, &rule, 0U);
      ::close(rule.parentFd);
    }
  }
  // A process that may not gain privileges is the kernel's condition for
  // letting an unprivileged one restrict itself.
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  const unsigned flags = result.abi >= 8 ? kRestrictSelfTsync : 0;
  const long done = ::syscall(SYS_landlock_restrict_self, static_cast<int>(fd), flags);
  const int error = errno;
  ::close(static_cast<int>(fd));
  if (done != 0) {
    result.missing.push_back(std::string("Landlock could not be applied: ") + std::strerror(error));
    return result;
  }
  result.fs = true;
  result.tcp = attr.handledAccessNet != 0;
  result.unixSockets = (attr.handledAccessFs & kResolveUnix) != 0;
  result.allThreads = flags != 0;
  if (!result.allThreads)
    result.missing.push_back("Landlock ABI " + std::to_string(result.abi) +
                             " holds only the threads started from now on");
  return result;
}

}  // namespace sandbox::detail
