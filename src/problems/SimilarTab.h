#pragma once

#include <QJsonObject>
#include <QString>

// Rich text of the info panel's Similar tab.

// The cluster header from the cluster answer; empty when the answer names no sector.
QString renderClusterHeader(const QJsonObject &cluster);

// The header followed by the ten most similar candidates of all groups, most similar first.
QString renderSimilarTab(const QString &clusterHeader, const QJsonObject &series);

QString renderSimilarFailure(const QString &clusterHeader, const QString &errorText);
