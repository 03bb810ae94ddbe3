#include "core/device_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <QtGlobal>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Resolved only where the devices are linked into the program; null in the player.
extern "C" [[gnu::weak]] const mci::DeviceModule* mmplay_device_module();

namespace mci {
namespace {

// Shared by the loading thread and the user-interface thread under `mutex`.
struct Loader {
  std::mutex mutex;
  std::condition_variable finished;
  bool started = false;
  bool done = false;
  const DeviceModule* module = nullptr;
};

// Never destroyed: a load still running at exit must not find it gone.
Loader& loader() {
  static Loader* instance = new Loader;
  return *instance;
}

std::string programDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

// Only beside the program (the build tree) or where it is installed; never a
// path the environment or the working directory could choose.
const DeviceModule* load() {
  const std::string dir = programDirectory();
  if (dir.empty()) {
    qWarning("mmplay: cannot tell where the program is, so its devices cannot be found");
    return nullptr;
  }
  const std::vector<std::string> candidates{dir + "/" MMPLAY_DEVICE_MODULE_FILE,
                                            dir + "/" MMPLAY_DEVICE_MODULE_INSTALLED "/" MMPLAY_DEVICE_MODULE_FILE};
  for (const std::string& path : candidates) {
    if (::access(path.c_str(), R_OK) != 0) continue;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      qWarning("mmplay: %s", ::dlerror());
      return nullptr;
    }
    using Entry = const DeviceModule* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, MMPLAY_DEVICE_MODULE_ENTRY));
    const DeviceModule* module = entry ? entry() : nullptr;
    if (!module || module->version != kDeviceModuleVersion || !module->make) {
      qWarning("mmplay: %s does not belong to this build of the program", path.c_str());
      return nullptr;  // kept loaded: its code may be half-initialised
    }
    return module;
  }
  qWarning("mmplay: the devices module %s is not installed beside the program", MMPLAY_DEVICE_MODULE_FILE);
  return nullptr;
}

void finish(const DeviceModule* module) {
  Loader& l = loader();
  {
    std::lock_guard lock(l.mutex);
    l.module = module;
    l.done = true;
  }
  l.finished.notify_all();
}

}  // namespace

void preloadDevices() {
  if (mmplay_device_module) return;
  Loader& l = loader();
  {
    std::lock_guard lock(l.mutex);
    if (l.started) return;
    l.started = true;
  }
  std::thread([] { finish(load()); }).detach();
}

const DeviceModule* devices() {
  if (mmplay_device_module) return mmplay_device_module();
  Loader& l = loader();
  std::unique_lock lock(l.mutex);
  if (!l.started) {
    l.started = true;
    lock.unlock();
    finish(load());
    lock.lock();
  }
  l.finished.wait(lock, [&] { return l.done; });
  return l.module;
}

}  // namespace mci
