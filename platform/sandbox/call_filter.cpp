#include "call_filter.h"

#include <sched.h>
#include <seccomp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace sandbox::detail {

namespace {

struct FilterDeleter {
  void operator()(scmp_filter_ctx* ctx) const { seccomp_release(*ctx); }
};

constexpr int kRefusedCalls[] = {
    SCMP_SYS(execve),           SCMP_SYS(execveat),          SCMP_SYS(ptrace),
    SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(init_module),
    SCMP_SYS(finit_module),     SCMP_SYS(delete_module),     SCMP_SYS(kexec_load),
    SCMP_SYS(kexec_file_load),  SCMP_SYS(mount),             SCMP_SYS(umount2),
    SCMP_SYS(fsopen),           SCMP_SYS(fsconfig),          SCMP_SYS(fsmount),
    SCMP_SYS(move_mount),       SCMP_SYS(open_tree),         SCMP_SYS(mount_setattr),
    SCMP_SYS(pivot_root),       SCMP_SYS(unshare),           SCMP_SYS(setns),
    // Its rings create sockets without passing through socket(2) and this filter.
    SCMP_SYS(io_uring_setup),
    // Landlock has no right for a file's modes, owner, times or attributes:
    // the player changes none of them.
    SCMP_SYS(chmod),            SCMP_SYS(fchmod),            SCMP_SYS(fchmodat),
    SCMP_SYS(chown),            SCMP_SYS(fchown),            SCMP_SYS(fchownat),
    SCMP_SYS(lchown),           SCMP_SYS(utime),             SCMP_SYS(utimes),
    SCMP_SYS(utimensat),        SCMP_SYS(futimesat),         SCMP_SYS(setxattr),
    SCMP_SYS(lsetxattr),        SCMP_SYS(fsetxattr),         SCMP_SYS(removexattr),
    SCMP_SYS(lremovexattr),     SCMP_SYS(fremovexattr),
    // Processes other than threads, and the kernel's interfaces a player never needs.
    SCMP_SYS(fork),             SCMP_SYS(vfork),             SCMP_SYS(bpf),
    SCMP_SYS(perf_event_open),  SCMP_SYS(userfaultfd),       SCMP_SYS(add_key),
    SCMP_SYS(request_key),      SCMP_SYS(keyctl),
};

// Calls newer than the filter library's table, by name where it knows them,
// else by their number on this architecture.
struct NewerCall {
  const char* name;
  int x86_64;
};
constexpr NewerCall kRefusedNewerCalls[] = {
    {"fchmodat2", 452}, {"setxattrat", 463}, {"removexattrat", 466},
};

int newerCall(const NewerCall& call) {
  const int number = seccomp_syscall_resolve_name(call.name);
  if (number != __NR_SCMP_ERROR) return number;
#if defined(__x86_64__)
  return call.x86_64;
#else
  return __NR_SCMP_ERROR;
#endif
}

// personality(2) is asked for the current persona with this value, which changes nothing.
constexpr scmp_datum_t kPersonalityQuery = 0xffffffff;

// The namespace flags that clone(2) takes in its first argument.
constexpr unsigned long kCloneNew[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                       CLONE_NEWUSER, CLONE_NEWPID,    CLONE_NEWNET};

}  // namespace

std::string applyCallFilter(bool keepInet) {
  scmp_filter_ctx raw = seccomp_init(SCMP_ACT_ALLOW);
  if (!raw) return "seccomp: the filter could not be made";
  std::unique_ptr<scmp_filter_ctx, FilterDeleter> ctx(&raw);
  const std::uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
  int rc = seccomp_attr_set(raw, SCMP_FLTATR_CTL_TSYNC, 1);
  for (int call : kRefusedCalls)
    if (rc == 0) rc = seccomp_rule_add(raw, refuse, call, 0);
  for (const NewerCall& call : kRefusedNewerCalls)
    if (const int number = newerCall(call); rc == 0 && number != __NR_SCMP_ERROR) {
      const int added = seccomp_rule_add(raw, refuse, number, 0);
      if (added != -EINVAL && added != -EDOM) rc = added;  // else a number this library cannot place
    }
  for (unsigned long flag : kCloneNew)
    if (rc == 0) rc = seccomp_rule_add(raw, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag));
  // A clone without CLONE_THREAD makes a process.
  if (rc == 0)
    rc = seccomp_rule_add(raw, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
  if (rc == 0)
    rc = seccomp_rule_add(raw, refuse, SCMP_SYS(personality), 1, SCMP_A0(SCMP_CMP_NE, kPersonalityQuery));
  // clone3 passes its flags in memory, out of the filter's sight; without it
  // the C library falls back to clone, whose flags the rules above see.
  if (rc == 0) rc = seccomp_rule_add(raw, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
  // Every family below the highest allowed one that is not allowed, and all
  // above it, so that a family the kernel gains later is refused too.
  const int last = keepInet ? AF_INET6 : AF_UNIX;
  for (int call : {SCMP_SYS(socket), SCMP_SYS(socketpair)}) {
    for (int family = 0; family < last && rc == 0; ++family) {
      const bool allowed = family == AF_UNIX || (keepInet && family == AF_INET);
      if (!allowed) rc = seccomp_rule_add(raw, refuse, call, 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(family)));
    }
    if (rc == 0) rc = seccomp_rule_add(raw, refuse, call, 1, SCMP_A0(SCMP_CMP_GT, static_cast<scmp_datum_t>(last)));
  }
  if (rc == 0) rc = seccomp_load(raw);
  if (rc != 0) return std::string("seccomp could not be applied: ") + std::strerror(-rc);
  return {};
}

}  // namespace sandbox::detail
