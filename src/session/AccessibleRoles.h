#pragma once

// Gives the session's own layers over the page the roles a screen reader expects (the toolbar a
// tool bar, the focus badge a status bar, the info panel a pane, the watermark a graphic; as plain
// widgets they would be unnamed fillers), and lists them under the session window, since the web
// view's own interface shows only the page. Installs once per process.
void installAccessibleRoles();

// The application's palette with the two colours the platform style leaves below 4.5:1 for text:
// the highlight behind chosen list entries and selected text, and placeholder text.
void installReadablePalette();
