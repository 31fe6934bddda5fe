#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// Where the web engine keeps what pages store (cookies, local storage, service workers, cache).
enum class ProfileMode
{
    Persistent,   // one disk profile for every session on this account
    PerCandidate, // one disk profile per candidate identifier
    OffTheRecord, // nothing written; everything goes with the session
};

// Whether the session's clipboard is its own (the X CLIPBOARD and PRIMARY selections kept from
// other programs, and pages unable to read it by script) or the desktop's, shared both ways.
enum class ClipboardPolicy
{
    Isolated,
    System,
};

// Who decides about an update the checker finds. Prompt: the person at the screen is asked (where
// this build can install it); notify: only the log hears of it; off: no check is ever made.
enum class UpdatePolicy
{
    Prompt,
    Notify,
    Off,
};

// One field per key of the configuration file; defaults are those of a file that sets nothing.
struct AppConfig
{
    QUrl startUrl;
    QStringList allowedHosts;
    QStringList restrictedProcesses;
    QStringList restrictedWindowKeywords;
    bool enableWatermark = true;
    bool requireSingleMonitor = true;
    bool rejectRemoteSession = true;
    bool rejectVirtualMachine = true;
    bool checkHypervisor = false;
    bool checkMacAddress = true;
    bool checkDisplayIntegrity = true;
    int scanIntervalMs = 2000;
    int watermarkRefreshMs = 1000;
    bool checkForUpdates = true;
    QUrl updateCheckUrl{QStringLiteral("https://updates.veltrana.app/veltrana/version.json")};
    bool enablePomodoro = true;
    int pomodoroWorkMinutes = 50;
    int pomodoroBreakMinutes = 10;
    bool rememberLastUrl = true;
    QUrl focusPlaylistUrl{QStringLiteral("https://open.spotify.com/playlist/37i9dQZF1DWWQRwui0ExPn")};
    QUrl focusSessionEndpoint{QStringLiteral("https://tracker.veltrana.app/actions/focus-sessions")};
    QString focusSessionToken;
    QString trackerApiToken;
    bool enableExamLockdown = true;
    QUrl examStatusUrl{QStringLiteral("https://tracker.veltrana.app/actions/exam-status")};
    QString examStatusToken;
    int examPollIntervalMs = 15000;

    // Deployment settings for the outside services and a private certificate authority.
    QUrl leetCodeBaseUrl{QStringLiteral("https://leetcode.com")};
    QUrl chatGptBaseUrl{QStringLiteral("https://chatgpt.com")};
    QStringList trustedCaCertificates;

    // Opt-in hardening; all off by default so a file without them behaves as before.
    bool sendIntegrityHeaders = false;
    // The PEM file of the update signing key, from "updateSigningKey"; the key is loaded at start.
    QString updateSigningKeyPath;
    bool excludeFromCapture = false;
    ProfileMode profileMode = ProfileMode::Persistent;

    // Hosts the pages may load sub-resources from (fonts, a CDN), never navigate to; same entry rule
    // as allowedHosts.
    QStringList resourceHosts;

    ClipboardPolicy clipboardPolicy = ClipboardPolicy::Isolated;

    // Where the security event log goes, whatever the environment says; empty: under the user's
    // application data. Absolute, "%u" standing for the account (SecurityEventLog::pathFor).
    QString securityLogPath;

    // A second start for the same user is refused while one runs.
    bool singleInstance = false;

    // Before any session a full-screen entry asks the candidate for the identifier.
    bool askCandidate = false;
    // What an identifier must be, matched against the whole of it; empty: any the identifier rules
    // let through. Checked as the file is read, so it is always a valid expression.
    QString candidateIdPattern;
    // The granted end closes every window of the program, companions included, so the process ends
    // with the session instead of waiting for the candidate to close them.
    bool closeCompanionsAtEnd = false;
    // The salted, slow hash (proctorcode::parse) of the code that lifts the exam lock; empty: none.
    QString proctorCode;
    // Ctrl+Plus, Ctrl+Minus and Ctrl+0 (and Ctrl+wheel) zoom the page between 50 % and 300 %; off,
    // the page keeps its size whatever is pressed.
    bool allowZoom = false;
    // A shortcut and a toolbar button speak the page's selected text, or its focused element.
    bool enableReadAloud = false;

    UpdatePolicy updatePolicy = UpdatePolicy::Prompt;

    // Not a key: lower-case hex SHA-256 of the file's bytes as read, for the request attestation.
    QString configSha256;
};

// Whether the program ever asks the update server: both keys must allow it.
inline bool updateChecksOn(const AppConfig &config)
{
    return config.checkForUpdates && config.updatePolicy != UpdatePolicy::Off;
}
