// The filesystem and network half of the sandbox: Landlock, as far as the
// running kernel's ABI goes.
#pragma once

#include <string>
#include <vector>

namespace sandbox::detail {

struct LandlockWants {
  bool denyTcp = true;        // refuse TCP bind and connect
  bool scopeAbstract = true;  // refuse abstract sockets made outside the process
  // Where sockets on the file system may still be connected to (a directory:
  // every socket made in it later too; a file: that socket), where the kernel
  // can refuse the rest.
  std::vector<std::string> socketPlaces;
  // The only places written to, each a directory that exists when the sandbox
  // goes on: in `stateDir` files are made, written, replaced and set aside
  // (renamed); in `newFilesDir` new files are made and written, and nothing
  // there is truncated, removed or renamed. Empty: none.
  std::string stateDir;
  std::string newFilesDir;
};

struct LandlockResult {
  int abi = 0;
  bool fs = false;
  bool tcp = false;
  bool unixSockets = false;
  bool allThreads = false;
  std::vector<std::string> missing;
};

// The ABI the kernel offers, 0 without Landlock.
int landlockAbi();
LandlockResult applyLandlock(const LandlockWants& wants);

}  // namespace sandbox::detail
