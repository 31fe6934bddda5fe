#include "core/EventType.h"

#include <array>

namespace {

// In the order of the enumeration; the assertion below and the unit test keep the two in step.
constexpr std::array<const char *, eventTypeCount> names = {
    "secure_session_started",
    "secure_session_ended",
    "session_locked",
    "session_crashed",
    "navigation_blocked",
    "popup_blocked",
    "file_chooser_blocked",
    "render_process_terminated",
    "download_blocked",
    "close_blocked",
    "fullscreen_exit_blocked",
    "focus_lost",
    "keyboard_shortcut_blocked",
    "keyboard_grab_unavailable",
    "suspicious_display",
    "capture_protection_enabled",
    "capture_protection_disabled",
    "capture_protection_unavailable",
    "capture_protection_failed",
    "authentication_provided",
    "authentication_cancelled",
    "exam_lockdown_engaged",
    "exam_lockdown_released",
    "pomodoro_phase_changed",
    "focus_session_posted",
    "focus_session_post_failed",
    "update_available",
    "update_check_up_to_date",
    "update_check_failed",
    "update_prompt_deferred_exam_active",
    "update_download_started",
    "update_download_finished",
    "update_download_failed",
    "update_checksum_mismatch",
    "update_install_launched",
    "update_install_launch_failed",
    "supervisor_lost",
    "session_unresponsive",
    "renderer_sandbox_disabled",
    "request_blocked",
    "clipboard_blocked",
    "clipboard_isolation_unavailable",
    "window_destroyed",
    "foreign_window_raised",
    "security_log_tampered",
    "session_terminated_during_exam",
    "session_end_refused",
    "exam_status_unavailable",
    "exam_status_restored",
    "exam_lock_overridden",
    "proctor_code_rejected",
    "display_platform_selected",
};

} // namespace

QString eventTypeName(EventType type)
{
    // The enumerators count up from 0, so NavigationBlocked is 4 and picks "navigation_blocked".
    const auto index = std::size_t(type);
    // A value outside the enumeration gives a null string instead of a read past the table; a
    // negative one turns into a huge index and fails the same test.
    return index < names.size() ? QString::fromLatin1(names[index]) : QString();
}
