#pragma once

#include <QString>

#include <cstddef>

// Every type of line the security event log holds. The names are what operators filter on, so a
// type is only ever added here, never renamed.
enum class EventType
{
    SecureSessionStarted,
    SecureSessionEnded,
    SessionLocked,
    SessionCrashed,
    NavigationBlocked,
    PopupBlocked,
    FileChooserBlocked,
    RenderProcessTerminated,
    DownloadBlocked,
    CloseBlocked,
    FullscreenExitBlocked,
    FocusLost,
    KeyboardShortcutBlocked,
    KeyboardGrabUnavailable,
    SuspiciousDisplay,
    CaptureProtectionEnabled,
    CaptureProtectionDisabled,
    CaptureProtectionUnavailable,
    CaptureProtectionFailed,
    AuthenticationProvided,
    AuthenticationCancelled,
    ExamLockdownEngaged,
    ExamLockdownReleased,
    PomodoroPhaseChanged,
    FocusSessionPosted,
    FocusSessionPostFailed,
    UpdateAvailable,
    UpdateCheckUpToDate,
    UpdateCheckFailed,
    UpdatePromptDeferredExamActive,
    UpdateDownloadStarted,
    UpdateDownloadFinished,
    UpdateDownloadFailed,
    UpdateChecksumMismatch,
    UpdateInstallLaunched,
    UpdateInstallLaunchFailed,
    SupervisorLost,
    SessionUnresponsive,
    RendererSandboxDisabled,
    RequestBlocked,
    ClipboardBlocked,
    ClipboardIsolationUnavailable,
    WindowDestroyed,
    ForeignWindowRaised,
    SecurityLogTampered,
    SessionTerminatedDuringExam,
    SessionEndRefused,
    ExamStatusUnavailable,
    ExamStatusRestored,
    ExamLockOverridden,
    ProctorCodeRejected,
    DisplayPlatformSelected,
};

inline constexpr std::size_t eventTypeCount = std::size_t(EventType::DisplayPlatformSelected) + 1;

// The name written into the log's "type" field ("secure_session_started").
QString eventTypeName(EventType type);
