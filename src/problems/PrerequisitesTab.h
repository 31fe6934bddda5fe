#pragma once

#include <QJsonObject>
#include <QString>

// Rich text of the info panel's Prerequisites tab, from the tracker's pattern-fit answer.
QString renderPrerequisitesTab(const QJsonObject &patternFit);

QString renderPrerequisitesFailure(const QString &errorText);
