#pragma once

#include <cstdint>

// Keeping a window out of screen captures and recordings. Only Windows (10 2004 and later) has such
// a call; everywhere else the answer is Unavailable. Qt-free, so the Win32 side builds on its own.
namespace capture {

enum class Result
{
    Excluded,
    Unavailable,
    Failed,
};

// `nativeWindow` is the window's native handle (the HWND on Windows). On Failed, `errorCode` holds
// the system's error number.
Result excludeFromCapture(std::uintptr_t nativeWindow, unsigned long *errorCode);

} // namespace capture
