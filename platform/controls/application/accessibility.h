// Our controls' faces towards assistive technology: the media buttons as push
// buttons named after their command, the bar that marks one of them, the
// gauge as a progress bar with a value, and the combo boxes named for what
// they choose.
#pragma once

namespace accessibility {

// Registers the interfaces with Qt's accessibility; once per run, however
// often it is called. Each control calls it when it is constructed.
void install();

}  // namespace accessibility
