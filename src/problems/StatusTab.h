#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Rich text of the info panel's Status tab, from the tracker's profile and coverage answers.

// At most `limit` topics in array order, each HTML-escaped, optionally with " (NN%)" of pKnow.
QString formatTopicList(const QJsonArray &array, int limit, bool withPKnow);

// Grade and label, the narrative line when there is one, and the streak line.
QString renderStatusProfile(const QJsonObject &profile);

// The whole tab once both answers are in.
QString renderStatusTab(const QJsonObject &profile, const QJsonObject &summary);

// The profile part followed by the coverage failure line.
QString renderStatusCoverageFailure(const QJsonObject &profile, const QString &errorText);
