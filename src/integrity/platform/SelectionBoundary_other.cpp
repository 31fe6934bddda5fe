// No display server of this build shares a clipboard that the process can keep to itself: on
// Windows any program may open the clipboard and read it.
#include "integrity/platform/SelectionBoundary.h"

namespace selection {

const char *bufferName(Buffer buffer)
{
    return buffer == Buffer::Primary ? "PRIMARY" : "CLIPBOARD";
}

Support support()
{
    return Support::Unavailable;
}

std::unique_ptr<Boundary> holdSelections(std::function<void(Buffer)>)
{
    return nullptr;
}

} // namespace selection
