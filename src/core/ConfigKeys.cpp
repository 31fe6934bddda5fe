#include "core/ConfigKeys.h"

#include "core/ConfigLoader.h"
#include "core/ProctorCode.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace configkeys {

namespace {

QUrl lenientUrl(const QJsonValue &value)
{
    return QUrl(value.isString() ? value.toString() : QString(), QUrl::TolerantMode);
}

// Always read: a missing or non-string value gives an empty URL, which the loader then refuses.
template <QUrl AppConfig::*field> void readRequiredUrl(const QJsonValue &value, AppConfig &config)
{
    config.*field = lenientUrl(value);
}

template <QUrl AppConfig::*field> void readUrl(const QJsonValue &value, AppConfig &config)
{
    // Only a missing key keeps the default. A key that is present but holds null or a number
    // replaces the default with an empty URL, which differs from the boolean and integer readers.
    if (!value.isUndefined())
        config.*field = lenientUrl(value);
}

template <bool AppConfig::*field> void readBool(const QJsonValue &value, AppConfig &config)
{
    // Just the JSON literals true and false count. The string "true" or the number 1 leaves the
    // default in place, so a mistyped switch does not change the setting.
    if (value.isBool())
        config.*field = value.toBool();
}

// Stores a whole number that fits an int, then raises whatever the field holds to the lower bound.
// For scanIntervalMs, with default 2000 and bound 500, a value of 100 becomes 500, while 750.5 or
// "750" leaves 2000.
template <int AppConfig::*field, int lowerBound> void readInt(const QJsonValue &value, AppConfig &config)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range has to be tested before the conversion, since casting a double that does not
        // fit an int is undefined behaviour in C++.
        if (std::isfinite(number) && std::floor(number) == number &&
            number >= double(std::numeric_limits<int>::min()) &&
            number <= double(std::numeric_limits<int>::max()))
            config.*field = int(number);
    }
    if (config.*field < lowerBound)
        config.*field = lowerBound;
}

template <QString AppConfig::*field> void readToken(const QJsonValue &value, AppConfig &config)
{
    // A missing or mistyped token becomes empty. The text is not trimmed, unlike the paths below,
    // so spaces around a token stay part of it.
    config.*field = value.isString() ? value.toString() : QString();
}

void readSigningKeyPath(const QJsonValue &value, AppConfig &config)
{
    config.updateSigningKeyPath = value.toString().trimmed();
}

void readLogPath(const QJsonValue &value, AppConfig &config)
{
    config.securityLogPath = value.isString() ? value.toString().trimmed() : QString();
}

template <QStringList AppConfig::*field> void readNames(const QJsonValue &value, AppConfig &config)
{
    // A missing key or a value that is not an array yields the result for an empty array, so an
    // earlier content of the field does not survive.
    config.*field = jsonStringList(value.isArray() ? value.toArray() : QJsonArray());
}

// File paths keep their case, unlike host names and process names.
void readCaPaths(const QJsonValue &value, AppConfig &config)
{
    QStringList paths;
    // Elements that are not strings or are blank are dropped without failing the file:
    // ["/etc/a.pem ", 5, ""] leaves the single path /etc/a.pem.
    const QJsonArray array = value.isArray() ? value.toArray() : QJsonArray();
    for (const QJsonValue &element : array) {
        if (!element.isString())
            continue;
        const QString path = element.toString().trimmed();
        if (!path.isEmpty())
            paths.append(path);
    }
    config.trustedCaCertificates = paths;
}

// One of a fixed set of names; anything else (another type included) refuses the file.
template <typename Choice> using ChoiceNames = const std::vector<std::pair<const char *, Choice>> &(*)();

template <typename Choice, Choice AppConfig::*field, ChoiceNames<Choice> names>
void readChoice(const QJsonValue &value, AppConfig &config, const char *refusal)
{
    if (value.isUndefined())
        return;
    const QString text = value.isString() ? value.toString() : QString();
    for (const auto &[name, choice] : names()) {
        if (text == QLatin1String(name)) {
            config.*field = choice;
            return;
        }
    }
    throw std::runtime_error(refusal);
}

// A mode this build does not know could be a stricter one it cannot honour: refuse the file.
void readProfileMode(const QJsonValue &value, AppConfig &config)
{
    readChoice<ProfileMode, &AppConfig::profileMode, profileModeNames>(
        value, config, "profileMode must be \"persistent\", \"perCandidate\" or \"offTheRecord\"");
}

// A misspelt value must not fall back to either policy unnoticed.
void readClipboardPolicy(const QJsonValue &value, AppConfig &config)
{
    if (value.isUndefined())
        return;
    // Comparing whole JSON values covers the type too: null, a number or "Isolated" equals neither
    // value and reaches the throw.
    if (value == QJsonValue(QStringLiteral("isolated")))
        config.clipboardPolicy = ClipboardPolicy::Isolated;
    else if (value == QJsonValue(QStringLiteral("system")))
        config.clipboardPolicy = ClipboardPolicy::System;
    else
        throw std::runtime_error("clipboardPolicy must be \"isolated\" or \"system\"");
}

// A misspelt policy must not leave the decision to the candidate unnoticed.
void readUpdatePolicy(const QJsonValue &value, AppConfig &config)
{
    readChoice<UpdatePolicy, &AppConfig::updatePolicy, updatePolicyNames>(
        value, config, "updatePolicy must be \"prompt\", \"notify\" or \"off\"");
}

// An expression that does not compile would let no identifier in, or (read as absent) every one.
void readCandidateIdPattern(const QJsonValue &value, AppConfig &config)
{
    if (value.isUndefined())
        return;
    if (!value.isString())
        throw std::runtime_error("candidateIdPattern must be a string holding a regular expression");
    const QString pattern = value.toString();
    // Judged as written, so the offset points into the operator's own text; then as it is used.
    QRegularExpression expression(pattern);
    if (expression.isValid())
        expression.setPattern(QRegularExpression::anchoredPattern(pattern));
    if (!expression.isValid())
        throw std::runtime_error(QStringLiteral("candidateIdPattern is not a valid regular expression: %1 "
                                                "(at offset %2)")
                                     .arg(expression.errorString())
                                     .arg(expression.patternErrorOffset())
                                     .toStdString());
    config.candidateIdPattern = pattern;
}

// A code that cannot be checked must not leave the exam lock without its way out unnoticed.
void readProctorCode(const QJsonValue &value, AppConfig &config)
{
    // Empty, as in the starter file: no code, the lock has no override.
    if (value.isUndefined() || value == QJsonValue(QString()))
        return;
    QString why = QStringLiteral("it is not a string");
    if (value.isString() && proctorcode::parse(value.toString(), &why)) {
        config.proctorCode = value.toString();
        return;
    }
    throw std::runtime_error(
        QStringLiteral("proctorCode is not a hash from --hash-proctor-code: %1").arg(why).toStdString());
}

} // namespace

const std::vector<std::pair<const char *, UpdatePolicy>> &updatePolicyNames()
{
    static const std::vector<std::pair<const char *, UpdatePolicy>> names = {
        {"prompt", UpdatePolicy::Prompt},
        {"notify", UpdatePolicy::Notify},
        {"off", UpdatePolicy::Off},
    };
    return names;
}

// The spellings that readProfileMode() accepts. A new mode needs an entry here, and its name in
// that function's error message, which is written out by hand.
const std::vector<std::pair<const char *, ProfileMode>> &profileModeNames()
{
    static const std::vector<std::pair<const char *, ProfileMode>> names = {
        {"persistent", ProfileMode::Persistent},
        {"perCandidate", ProfileMode::PerCandidate},
        {"offTheRecord", ProfileMode::OffTheRecord},
    };
    return names;
}

const std::vector<Key> &all()
{
    using C = AppConfig;
    static const std::vector<Key> keys = {
        {"startUrl", Kind::Text, readRequiredUrl<&C::startUrl>},
        {"allowedHosts", Kind::List, readNames<&C::allowedHosts>},
        {"restrictedProcesses", Kind::List, readNames<&C::restrictedProcesses>},
        {"restrictedWindowKeywords", Kind::List, readNames<&C::restrictedWindowKeywords>},
        {"enableWatermark", Kind::Boolean, readBool<&C::enableWatermark>},
        {"requireSingleMonitor", Kind::Boolean, readBool<&C::requireSingleMonitor>},
        {"rejectRemoteSession", Kind::Boolean, readBool<&C::rejectRemoteSession>},
        {"rejectVirtualMachine", Kind::Boolean, readBool<&C::rejectVirtualMachine>},
        {"checkHypervisor", Kind::Boolean, readBool<&C::checkHypervisor>},
        {"checkMacAddress", Kind::Boolean, readBool<&C::checkMacAddress>},
        {"checkDisplayIntegrity", Kind::Boolean, readBool<&C::checkDisplayIntegrity>},
        {"scanIntervalMs", Kind::Integer, readInt<&C::scanIntervalMs, 500>},
        {"watermarkRefreshMs", Kind::Integer, readInt<&C::watermarkRefreshMs, 500>},
        {"checkForUpdates", Kind::Boolean, readBool<&C::checkForUpdates>},
        {"updateCheckUrl", Kind::Text, readUrl<&C::updateCheckUrl>},
        {"enablePomodoro", Kind::Boolean, readBool<&C::enablePomodoro>},
        {"pomodoroWorkMinutes", Kind::Integer, readInt<&C::pomodoroWorkMinutes, 1>},
        {"pomodoroBreakMinutes", Kind::Integer, readInt<&C::pomodoroBreakMinutes, 1>},
        {"rememberLastUrl", Kind::Boolean, readBool<&C::rememberLastUrl>},
        {"focusPlaylistUrl", Kind::Text, readUrl<&C::focusPlaylistUrl>},
        {"focusSessionEndpoint", Kind::Text, readUrl<&C::focusSessionEndpoint>},
        {"focusSessionToken", Kind::Text, readToken<&C::focusSessionToken>},
        {"trackerApiToken", Kind::Text, readToken<&C::trackerApiToken>},
        {"enableExamLockdown", Kind::Boolean, readBool<&C::enableExamLockdown>},
        {"examStatusUrl", Kind::Text, readUrl<&C::examStatusUrl>},
        {"examStatusToken", Kind::Text, readToken<&C::examStatusToken>},
        {"examPollIntervalMs", Kind::Integer, readInt<&C::examPollIntervalMs, 2000>},
        {"leetCodeBaseUrl", Kind::Text, readUrl<&C::leetCodeBaseUrl>},
        {"chatGptBaseUrl", Kind::Text, readUrl<&C::chatGptBaseUrl>},
        {"trustedCaCertificates", Kind::List, readCaPaths},
        {"sendIntegrityHeaders", Kind::Boolean, readBool<&C::sendIntegrityHeaders>},
        {"updateSigningKey", Kind::Text, readSigningKeyPath},
        {"excludeFromCapture", Kind::Boolean, readBool<&C::excludeFromCapture>},
        {"profileMode", Kind::Text, readProfileMode},
        {"resourceHosts", Kind::List, readNames<&C::resourceHosts>},
        {"clipboardPolicy", Kind::Text, readClipboardPolicy},
        {"securityLogPath", Kind::Text, readLogPath},
        {"singleInstance", Kind::Boolean, readBool<&C::singleInstance>},
        {"askCandidate", Kind::Boolean, readBool<&C::askCandidate>},
        {"candidateIdPattern", Kind::Text, readCandidateIdPattern},
        {"closeCompanionsAtEnd", Kind::Boolean, readBool<&C::closeCompanionsAtEnd>},
        {"proctorCode", Kind::Text, readProctorCode},
        {"allowZoom", Kind::Boolean, readBool<&C::allowZoom>},
        {"enableReadAloud", Kind::Boolean, readBool<&C::enableReadAloud>},
        {"updatePolicy", Kind::Text, readUpdatePolicy},
    };
    return keys;
}

} // namespace configkeys
