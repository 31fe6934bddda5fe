#pragma once

class PageContext;
class QString;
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
// Its page and the profile's request filter report to `pages`.
SessionPage buildSessionPage(QWidget *window, const AppConfig &config, const QString &candidateId,
                             PageContext &pages);
