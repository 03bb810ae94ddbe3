#include "sandbox.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "call_filter.h"
#include "landlock.h"

namespace sandbox {

namespace {

// A socket of the internet families open now: the display (or the session
// bus) was reached over TCP before the sandbox went on.
bool inetSocketOpen() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    struct stat st {};
    if (entry->d_name[0] == '.' || fd == ::dirfd(dir) || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    int domain = 0;
    socklen_t length = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && (domain == AF_INET || domain == AF_INET6))
      found = true;
  }
  ::closedir(dir);
  return found;
}

// The addresses PULSE_SERVER lists, each without the machine id that may lead it.
std::vector<std::string_view> soundServerAddresses() {
  const char* value = std::getenv("PULSE_SERVER");
  std::string_view servers = value ? value : "";
  std::vector<std::string_view> addresses;
  while (!servers.empty()) {
    const std::size_t space = servers.find(' ');
    std::string_view server = servers.substr(0, space);
    servers = space == std::string_view::npos ? std::string_view() : servers.substr(space + 1);
    if (server.starts_with('{')) server.remove_prefix(std::min(server.size(), server.find('}') + 1));
    if (!server.empty()) addresses.push_back(server);
  }
  return addresses;
}

// The sound server is reached at the first play, after the sandbox is on: an
// address of its that is not a local socket keeps TCP open.
bool soundServerOverTcp() {
  for (const std::string_view server : soundServerAddresses())
    if (!server.starts_with("unix:") && !server.starts_with('/')) return true;
  return false;
}

// The sound server's sockets on the file system, by the directory they lie
// in, so that a server restarted later is reached again; and the buses' by
// their own path, where the C library's defaults name them.
std::vector<std::string> socketPlaces() {
  std::vector<std::string> places;
  const auto parentOf = [](std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos || slash == 0 ? std::string_view("/") : path.substr(0, slash));
  };
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    places.push_back(std::string(runtime) + "/pulse");
    places.push_back(std::string(runtime) + "/at-spi");
    places.push_back(std::string(runtime) + "/pipewire-0");  // SDL's way through ALSA where PipeWire serves
  }
  for (std::string_view server : soundServerAddresses()) {
    if (server.starts_with("unix:")) server.remove_prefix(5);
    if (server.starts_with('/')) places.push_back(parentOf(server));
  }
  for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"}) {
    const char* address = std::getenv(variable);
    const char* path = address ? std::strstr(address, "unix:path=") : nullptr;
    if (!path) continue;
    std::string_view rest(path + 10);
    places.emplace_back(rest.substr(0, rest.find_first_of(",;")));
  }
  return places;
}

bool namesAbstractSocket(const char* variable) {
  const char* value = std::getenv(variable);
  return value && std::strstr(value, "abstract=");
}

}  // namespace

Settings settingsFrom(bool noSandbox, bool verbose) {
  Settings settings;
  const char* off = std::getenv("MMPLAY_NO_SANDBOX");
  settings.enabled = !noSandbox && !(off && *off && std::strcmp(off, "0") != 0);
  settings.verbose = verbose;
  settings.tcpKept = settings.enabled && (inetSocketOpen() || soundServerOverTcp());
  return settings;
}

Outcome apply(const WritePlaces& writes) { return apply(inetSocketOpen() || soundServerOverTcp(), writes); }

Outcome apply(bool tcpKept, const WritePlaces& writes) {
  Outcome outcome;
  outcome.tcpKept = tcpKept;
  detail::LandlockWants wants;
  wants.denyTcp = !outcome.tcpKept;
  // The session bus and the accessibility bus may be abstract sockets made
  // outside the process; Qt reaches them on demand, so they must stay reachable.
  wants.scopeAbstract = !namesAbstractSocket("DBUS_SESSION_BUS_ADDRESS") && !namesAbstractSocket("AT_SPI_BUS_ADDRESS");
  wants.socketPlaces = socketPlaces();
  wants.stateDir = writes.state;
  wants.newFilesDir = writes.pictures;
  detail::LandlockResult landlock = detail::applyLandlock(wants);
  outcome.landlockAbi = landlock.abi;
  outcome.landlock = landlock.fs;
  outcome.landlockTcp = landlock.tcp;
  outcome.landlockUnix = landlock.unixSockets;
  outcome.allThreads = landlock.allThreads;
  outcome.missing = std::move(landlock.missing);
  if (outcome.tcpKept) outcome.missing.push_back("TCP stays open: the display or the sound server is reached over it");
  const std::string filter = detail::applyCallFilter(outcome.tcpKept);
  outcome.seccomp = filter.empty();
  if (!outcome.seccomp) outcome.missing.push_back(filter);
  return outcome;
}

void applyFor(const Settings& settings) {
  if (!settings.enabled) {
    if (settings.verbose) std::fprintf(stderr, "mmplay: the sandbox is off\n");
    return;
  }
  const Outcome outcome = apply(settings.tcpKept, settings.writes);
  if (!settings.verbose) return;
  std::fprintf(stderr, "mmplay: sandbox: Landlock %s (ABI %d), call filter %s\n", outcome.landlock ? "on" : "off",
               outcome.landlockAbi, outcome.seccomp ? "on" : "off");
  for (const std::string& line : outcome.missing) std::fprintf(stderr, "mmplay: sandbox: %s\n", line.c_str());
}

}  // namespace sandbox
