#pragma once

#include <QString>

class PageContext;
class QWebEngineProfile;
class QWidget;
class QWebEngineView;
class SecurePage;
struct AppConfig;

// The session's web view with its profile (persistent, the candidate's own or off the record) and its
// filtering page, in the settings the session runs with.
struct SessionPage
{
    QWebEngineView *view = nullptr;
    QWebEngineProfile *profile = nullptr;
    SecurePage *page = nullptr;
};

// The profile is the view's child and the page the view's; the window owns the view.
// Whether the session keeps its last page and starts from it: the last page is one candidate's, so
// off the record it is neither kept nor taken from an earlier session.
bool remembersLastUrl(const AppConfig &config);
// Where the last page is kept: a profile per candidate has one per candidate.
QString lastUrlScope(const AppConfig &config, const QString &candidateId);

// Its page and the profile's request filter report to `pages`.
SessionPage buildSessionPage(QWidget *window, const AppConfig &config, const QString &candidateId,
                             PageContext &pages);
