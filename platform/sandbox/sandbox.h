// The limits the player puts on itself once start-up is done: it reads files
// and talks to the display, the sound server and the session bus, and nothing
// more. The kernel holds it to that (Landlock for what it may write, seccomp
// for what it may call), so a decoder fault cannot write, dial out or run a
// program with the user's rights.
//
// Whatever the kernel lacks is left out and said once when asked; a refused
// call fails with an error (EPERM), never kills, so whatever asked shows its
// usual error.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

// The two directories the player writes in once started, each already made:
// the kept places (files made, replaced by rename, set aside) and the
// screenshots (new files only). Empty: that one is not written.
struct WritePlaces {
  std::string state;
  std::string pictures;
};

struct Settings {
  bool enabled = true;   // --no-sandbox or MMPLAY_NO_SANDBOX=1 turn it off
  bool verbose = false;  // --verbose: say what could not be applied
  bool tcpKept = false;  // the display or the sound server is reached over TCP
  WritePlaces writes;
};

// The command line's switches (--no-sandbox, --verbose) with the environment's
// say, and whether TCP must stay open. That looks through the process's
// descriptors: call it once the display is reached and before threads that
// make descriptors of their own (the session bus's) start.
Settings settingsFrom(bool noSandbox, bool verbose);

struct Outcome {
  int landlockAbi = 0;        // 0: the kernel has no Landlock
  bool landlock = false;      // writes are refused
  bool landlockTcp = false;   // TCP bind and connect are refused
  bool landlockUnix = false;  // sockets on the file system are reached only where the sound server's lie
  bool allThreads = false;    // the Landlock domain holds threads started before it too
  bool seccomp = false;       // the call filter is on
  bool tcpKept = false;       // the display or the sound server is reached over TCP
  std::vector<std::string> missing;  // what could not be applied, one sentence each
};

// Applies every part that this kernel offers, to the whole process; never fails.
Outcome apply(bool tcpKept, const WritePlaces& writes = {});
// The same, looking through the descriptors now for a socket that keeps TCP open.
Outcome apply(const WritePlaces& writes = {});

// apply() when the settings ask for it; with verbose, one line on stderr for
// what is on, and one for each part that could not be applied.
void applyFor(const Settings& settings);

}  // namespace sandbox
