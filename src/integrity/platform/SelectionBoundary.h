#pragma once

#include <functional>
#include <memory>

// The desktop's shared selections (on X11 the CLIPBOARD and PRIMARY selections), held by this
// process so that no other program reads what the session copies. Qt-free.
namespace selection {

enum class Buffer
{
    Clipboard,
    Primary,
};

// "CLIPBOARD", "PRIMARY": the names operators know from the X tools.
const char *bufferName(Buffer buffer);

enum class Support
{
    // Other programs' requests are refused here and a selection they take can be seen.
    Enforced,
    // The toolkit's clipboard never leaves the process (no display server shares it).
    ProcessLocal,
    // The window system shares the clipboard and this build cannot keep it to the process.
    Unavailable,
};

class Boundary
{
public:
    virtual ~Boundary() = default;
    // Whether the selection is held by another program, or by nobody, rather than by this process.
    virtual bool heldElsewhere(Buffer buffer) const = 0;
};

Support support();

// With Enforced support: from now until the boundary goes, every other program's request for the
// selections is answered with nothing, and `refused` is told which one it asked for. Null
// otherwise.
std::unique_ptr<Boundary> holdSelections(std::function<void(Buffer)> refused);

} // namespace selection
