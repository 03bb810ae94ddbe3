#include "avi_video_device.h"

#include "engine_device.h"

namespace mci {
namespace {
class AviVideoDevice : public EngineDevice {
 public:
  ErrorCode open(MediaFile) override { return MCIERR_UNSUPPORTED_FORMAT; }
  DeviceCaps caps() const override { return {}; }
};
}  // namespace

std::unique_ptr<Device> makeAviVideoDevice() { return std::make_unique<AviVideoDevice>(); }
}  // namespace mci
