/*
 * Declares the factory for the sequencer; the caller owns the Device.
 */
#pragma once

#include <memory>

#include "device.h"

namespace mci {
std::unique_ptr<Device> makeSequencerDevice();
}
