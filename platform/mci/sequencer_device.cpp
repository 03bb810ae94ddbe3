/*
 * Makes a Device whose open() refuses whatever file it is given with MCIERR_UNSUPPORTED_FORMAT and
 * whose caps are value-initialised.
 */
#include "sequencer_device.h"

#include "engine_device.h"

namespace mci {
namespace {
class SequencerDevice : public EngineDevice {
 public:
  ErrorCode open(MediaFile) override { return MCIERR_UNSUPPORTED_FORMAT; }
  DeviceCaps caps() const override { return {}; }
};
}  // namespace

std::unique_ptr<Device> makeSequencerDevice() { return std::make_unique<SequencerDevice>(); }
}  // namespace mci
