#include "integrity/platform/CaptureExclusion.h"

#include <windows.h>

namespace capture {

namespace {

// WDA_EXCLUDEFROMCAPTURE; older SDK headers do not name it.
constexpr DWORD excludeFromCaptureAffinity = 0x00000011;

} // namespace

Result excludeFromCapture(std::uintptr_t nativeWindow, unsigned long *errorCode)
{
    HWND window = reinterpret_cast<HWND>(nativeWindow);
    if (SetWindowDisplayAffinity(window, excludeFromCaptureAffinity))
        return Result::Excluded;
    if (errorCode)
        *errorCode = GetLastError();
    return Result::Failed;
}

} // namespace capture
