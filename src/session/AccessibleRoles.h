#pragma once

// Gives the session's own layers over the page the roles a screen reader expects (the toolbar a
// tool bar, the focus badge a status bar, the info panel a pane, the watermark a graphic; as plain
// widgets they would be unnamed fillers), and lists them under the session window, since the web
// view's own interface shows only the page. Installs once per process.
void installAccessibleRoles();
