#include "integrity/platform/CaptureExclusion.h"

namespace capture {

Result excludeFromCapture(std::uintptr_t, unsigned long *)
{
    // X11 and Wayland let any client read the screen; there is nothing to ask for.
    return Result::Unavailable;
}

} // namespace capture
