#pragma once

#include "core/AppConfig.h"

// Which configured address each bearer token travels to. The loader refuses a token bound for
// another machine over plain http; the configuration check warns about any token over plain http.
struct TokenUrl
{
    const char *tokenKey;
    const char *urlKey;
    QString AppConfig::*token;
    QUrl AppConfig::*url;
    // The token goes to the address's origin with paths of its own (the tracker API).
    bool originOnly;
    // The token is only used while this switch is on; null when it always is.
    bool AppConfig::*usedWhen;
};

inline constexpr TokenUrl tokenUrls[] = {
    {"focusSessionToken", "focusSessionEndpoint", &AppConfig::focusSessionToken,
     &AppConfig::focusSessionEndpoint, false, nullptr},
    {"trackerApiToken", "focusSessionEndpoint", &AppConfig::trackerApiToken, &AppConfig::focusSessionEndpoint,
     true, nullptr},
    {"examStatusToken", "examStatusUrl", &AppConfig::examStatusToken, &AppConfig::examStatusUrl, false,
     &AppConfig::enableExamLockdown},
};
