// A child process with mounts of its own, where a test can make a small
// tmpfs (a full disk) or a read-only one without being root outside it.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Runs `body` in a child with a mount namespace of its own (a user namespace
// where the test is not root), so that it can mount a small tmpfs; its exit
// status: 0 when every check in it held, 77 where namespaces are not allowed.
inline int inOwnMounts(const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int flags = CLONE_NEWNS | (::geteuid() == 0 ? 0 : CLONE_NEWUSER);
    if (::unshare(flags) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

