/*
 * Serves the web pages and JSON answers of a tracker that a client program can be tested against.
 * The pages run their own scripts and report loads, view changes and opened windows as beacons,
 * whose query strings are the useful part. The action routes work out each answer from the
 * switches in `server.state` at the moment of the request, so a switch set between two requests
 * changes the second one. A test resets, sets its switches through the control routes, lets the
 * client run, and reads the request record back before the next reset, which empties it.
 */
#include "DemoServer.h"

#include <QJsonDocument>

namespace {

// The tracker's web application: one page, views switched by window.__trackerNav.
const char trackerApp[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Tracker</title>
<style>
body{margin:0;font-family:sans-serif;background:#f4f6fb;color:#1d2433}
header{background:#24324a;color:#fff;padding:14px 24px;font-size:20px}
nav{display:flex;flex-wrap:wrap;gap:6px;padding:10px 24px;background:#e3e8f2}
nav a{color:#24324a;text-decoration:none;padding:4px 8px;border-radius:4px}
nav a.active{background:#24324a;color:#fff}
main{padding:24px}
.card{background:#fff;border-radius:8px;padding:16px;margin-bottom:12px;box-shadow:0 1px 3px #0002}
li.problem{cursor:pointer;padding:4px 0}
li.problem.open{font-weight:bold}
</style></head>
<body>
<header>Tracker &mdash; <span id="viewTitle">Today</span></header>
<nav id="nav"></nav>
<main id="main"></main>
<script>
(function(){
  var views = [["dashboard","Today"],["tracker","Tracker"],["practice","Practice"],["exam","Exam"],
    ["profile","Profile"],["analytics","Interview Analytics"],["revision","Revision"],["mostasked","Most Asked"],
    ["studyplan","Study Plan"],["dsaplaybook","Playbook"],["notes","Notes"],["interview","Interview"],
    ["systemdesign","System Design"],["learn","Learn"],["puzzles","Puzzles"],["spotify","Spotify"],
    ["codeforces","Codeforces"],["map","Map"]];
  var practice = window.__practiceProblems || [
    ["two-sum","1. Two Sum"],["add-two-numbers","2. Add Two Numbers"],
    ["longest-substring-without-repeating-characters","3. Longest Substring Without Repeating Characters"],
    ["median-of-two-sorted-arrays","4. Median of Two Sorted Arrays"],
    ["longest-palindromic-substring","5. Longest Palindromic Substring"],
    ["container-with-most-water","11. Container With Most Water"],["3sum","15. 3Sum"],
    ["valid-parentheses","20. Valid Parentheses"],["merge-two-sorted-lists","21. Merge Two Sorted Lists"],
    ["trapping-rain-water","42. Trapping Rain Water"],["merge-intervals","56. Merge Intervals"],
    ["climbing-stairs","70. Climbing Stairs"],
    ["binary-tree-level-order-traversal","102. Binary Tree Level Order Traversal"],
    ["word-break","139. Word Break"],["lru-cache","146. LRU Cache"],
    ["number-of-islands","200. Number of Islands"],["course-schedule","207. Course Schedule"],
    ["product-of-array-except-self","238. Product of Array Except Self"],
    ["coin-change","322. Coin Change"],["top-k-frequent-elements","347. Top K Frequent Elements"]];
  var current = null, currentView = "dashboard";
  function beacon(q){ try { navigator.sendBeacon("/beacon?" + q); } catch (e) {} }
  function render(){
    var title = views.filter(function(v){return v[0]===currentView;})[0];
    document.getElementById("viewTitle").textContent = title ? title[1] : currentView;
    var nav = document.getElementById("nav"); nav.innerHTML = "";
    views.forEach(function(v){
      var a = document.createElement("a"); a.href = "#" + v[0]; a.textContent = v[1];
      if (v[0] === currentView) a.className = "active";
      a.onclick = function(ev){ ev.preventDefault(); window.__trackerNav.switchView(v[0]); };
      nav.appendChild(a);
    });
    var main = document.getElementById("main"); main.innerHTML = "";
    var card = document.createElement("div"); card.className = "card"; main.appendChild(card);
    if (currentView === "practice") {
      card.innerHTML = "<h2>Practice</h2><p>Pick a problem to work on.</p>";
      var ul = document.createElement("ul");
      practice.forEach(function(p){
        var li = document.createElement("li"); li.className = "problem" + (p[0]===current ? " open" : "");
        li.id = "problem-" + p[0]; li.textContent = p[1];
        li.onclick = function(){ current = p[0]; beacon("event=problem&slug=" + p[0]); render(); };
        ul.appendChild(li);
      });
      card.appendChild(ul);
    } else if (currentView === "exam") {
      card.innerHTML = "<h2>Exam</h2><p>Timed exams run from here. While one runs, the session cannot be ended.</p>";
    } else {
      card.innerHTML = "<h2>" + (title ? title[1] : currentView) + "</h2><p>Streak: 12 days. Solved this week: 9.</p>";
    }
  }
  window.__trackerNav = {
    switchView: function(id){
      if (!views.some(function(v){return v[0]===id;})) return;
      currentView = id; if (id !== "practice") current = null;
      beacon("event=view&view=" + id); render();
    },
    getCurrentProblem: function(){ return currentView === "practice" ? current : null; },
    openProblem: function(slug){ currentView = "practice"; current = slug; render(); }
  };
  var params = new URLSearchParams(location.search);
  if (params.get("view")) currentView = params.get("view");
  if (params.get("problem")) { currentView = "practice"; current = params.get("problem"); }
  render();
  window.addEventListener("load", function(){
    beacon("event=load&path=" + encodeURIComponent(location.pathname + location.search));
  });
})();
</script></body></html>)HTML";

// Links and requests that the navigation filter must judge.
const char linksPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Links</title></head>
<body style="font-family:sans-serif">
<h1>Links</h1>
<p><a id="foreign" href="https://evil.test/steal">foreign host</a></p>
<p><a id="plain" href="http://localhost/plain">plain http</a></p>
<p><a id="same" href="/?view=profile">same host</a></p>
<p><a id="download" href="/download/notes.bin">download</a></p>
<p><a id="popup" href="/?view=learn" target="_blank">new window</a></p>
<p><a id="foreignPopup" href="https://evil.test/popup" target="_blank">foreign new window</a></p>
<form id="foreignForm" method="post" action="https://evil.test/collect"><input name="answer" value="42"></form>
<script>
window.addEventListener("load", function(){
  navigator.sendBeacon("/beacon?event=load&path=/links");
  // "?click=ID": the link followed by the page itself, where a test has no pointer to click with.
  const id = new URLSearchParams(location.search).get("click");
  if (id) document.getElementById(id).click();
});
</script>
</body></html>)HTML";

// Opens a blank window and writes into it the way "how" says ("write" or "inner").
const char popupWriterPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Popup writer</title></head>
<body><h1>Popup writer</h1>
<script>
window.addEventListener("load", function(){
  const how = new URLSearchParams(location.search).get("how");
  const w = window.open("");
  if (how === "inner") w.document.body.innerHTML = "<h1 id=w>written</h1>";
  else w.document.write("<h1 id=w>written</h1>");
  navigator.sendBeacon("/beacon?event=written&how=" + how);
});
</script>
</body></html>)HTML";

// Gives a switch from a query string, where everything is text, the JSON type its reader asks for.
// The typed reads below, `toBool` and `toInt`, fall back to their default on a value of another
// type, so "true" has to be stored as a boolean and "500" as a number.
QJsonValue parsedValue(const QString &text)
{
    // The match is exact and case-sensitive: "True" and "1" do not become booleans. The first
    // stays text, the second becomes the number 1, and `toBool(false)` reads both as false.
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    bool isNumber = false;
    // The flag decides, not the result, because a failed conversion also returns 0. The whole text
    // must be a number: "500" becomes 500, while "2.6.0" and the empty text fail and stay text.
    const double number = text.toDouble(&isNumber);
    if (isNumber)
        return number;
    return text;
}

} // namespace

// The handlers that use switches or the record capture `server` by reference and are handed to
// that same server. They keep no state of their own, which is why a reset needs to clear only the
// server's two members.
void addTrackerRoutes(DemoServer &server)
{
    // Must stay an exact route: as a prefix, "/" would match any path. The "view" and "problem"
    // parameters are read by the page's script, so the handler ignores the request and sends the
    // same bytes each time.
    server.addRoute(QStringLiteral("/"), [](const DemoRequest &, QHttpServerResponder &&responder) {
        DemoServer::send(responder, "text/html; charset=utf-8", trackerApp);
    });
    // The optional "click" parameter is handled in the page, which clicks the element with that id
    // once it has loaded: "/links?click=foreign" follows the foreign link without a pointer.
    server.addRoute(QStringLiteral("/links"), [](const DemoRequest &, QHttpServerResponder &&responder) {
        DemoServer::send(responder, "text/html; charset=utf-8", linksPage);
    });
    server.addRoute(QStringLiteral("/popup-writer"),
                    [](const DemoRequest &, QHttpServerResponder &&responder) {
                        DemoServer::send(responder, "text/html; charset=utf-8", popupWriterPage);
                    });
    // A redirect to wherever "to" says, for tests of the navigation filter.
    server.addRoute(
        QStringLiteral("/redirect"), [](const DemoRequest &request, QHttpServerResponder &&responder) {
            // The target is decoded from the query and encoded again as a URL, so the header holds
            // a valid ASCII address: a target sent as "%2Fa%20b" is decoded to "/a b" and leaves
            // as "/a%20b". The scheme and host are not checked, because leading to a foreign
            // address is what the route is for.
            DemoServer::send(
                responder, "text/plain", "moved", QHttpServerResponder::StatusCode::Found,
                {{"Location",
                  QUrl(request.query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded)).toEncoded()}});
        });
    // The answer carries nothing, and the handler stores nothing either. What a page reports, such
    // as "event=view&view=exam", is in the query, and tests find it in the request record.
    server.addRoute(QStringLiteral("/beacon"), [](const DemoRequest &, QHttpServerResponder &&responder) {
        DemoServer::send(responder, "text/plain", "ok");
    });
    // Browsers ask for this icon on their own; the pages here do not link to one.
    server.addRoute(
        QStringLiteral("/favicon.ico"), [](const DemoRequest &, QHttpServerResponder &&responder) {
            DemoServer::send(responder, "text/plain", "", QHttpServerResponder::StatusCode::NotFound);
        });
    server.addRoute(
        QStringLiteral("/download/"),
        [](const DemoRequest &, QHttpServerResponder &&responder) {
            // Any path below "/download/" gets the same 4096 bytes, and the suggested name is
            // "notes.bin" whatever the path says. The attachment header makes a browser save the
            // answer instead of showing it.
            DemoServer::send(responder, "application/octet-stream", QByteArray(4096, 'x'),
                             QHttpServerResponder::StatusCode::Ok,
                             {{"Content-Disposition", "attachment; filename=\"notes.bin\""}});
        },
        true);

    // Exam status. "examActive" true starts an exam ("examStatus" defaults to "active" then);
    // "examBody" replaces the answer with raw text and "examHttpStatus" with an error status, for
    // the answers the program must not trust.
    server.addRoute(QStringLiteral("/actions/exam-status"), [&server](const DemoRequest &,
                                                                      QHttpServerResponder &&responder) {
        // The switches are tried in a fixed order: the error status first, then the raw body, then
        // the regular answer. With "examHttpStatus" at 500 and "examBody" set as well, the client
        // gets the 500 page. An absent or non-numeric status counts as 200.
        const int status = server.state.value(QStringLiteral("examHttpStatus")).toInt(200);
        if (status != 200) {
            DemoServer::send(responder, "text/html", "<html><body>Tracker error</body></html>",
                             QHttpServerResponder::StatusCode(status));
            return;
        }
        // Tests for the key and not for its value, so an empty "examBody" still counts and
        // produces an empty answer with status 200.
        if (server.state.contains(QStringLiteral("examBody"))) {
            // Goes through a variant because `parsedValue` may have stored the text as a boolean
            // or number, for which the JSON value's own `toString` returns an empty string. This
            // way "examBody=true" is sent as the four letters true.
            DemoServer::send(responder, "application/json",
                             server.state.value(QStringLiteral("examBody")).toVariant().toString().toUtf8());
            return;
        }
        const bool active = server.state.value(QStringLiteral("examActive")).toBool(false);
        QJsonObject answer;
        answer.insert(QStringLiteral("active"), active);
        // The two fields are set independently, so a contradictory answer is possible:
        // "examStatus=paused" without "examActive" gives active false with status "paused". A
        // status stored as a number or boolean is not a string and falls back to the default.
        answer.insert(QStringLiteral("status"),
                      server.state.value(QStringLiteral("examStatus"))
                          .toString(active ? QStringLiteral("active") : QStringLiteral("idle")));
        DemoServer::sendJson(responder, answer);
    });
    // The session report; the body is in the request record. "focusSessionHttpStatus" makes it fail.
    server.addRoute(QStringLiteral("/actions/focus-sessions"), [&server](const DemoRequest &request,
                                                                         QHttpServerResponder &&responder) {
        const int status = server.state.value(QStringLiteral("focusSessionHttpStatus")).toInt(200);
        QJsonObject answer;
        // True only for a POST answered with 200. A GET still gets status 200, but with "ok"
        // false, and a switch of 500 sends that status together with a JSON body that also says
        // false.
        answer.insert(QStringLiteral("ok"), request.method == "POST" && status == 200);
        DemoServer::sendJson(responder, answer, QHttpServerResponder::StatusCode(status));
    });

    // Scenario controls and the request record, for tests and demos.
    server.addRoute(QStringLiteral("/__control/requests"),
                    [&server](const DemoRequest &, QHttpServerResponder &&responder) {
                        QJsonObject answer;
                        answer.insert(QStringLiteral("requests"), server.recorded);
                        DemoServer::sendJson(responder, answer);
                    });
    server.addRoute(QStringLiteral("/__control/reset"),
                    [&server](const DemoRequest &, QHttpServerResponder &&responder) {
                        // Switches and record go together, so one test leaves nothing for the
                        // next. The state is shared with the other route groups: switches such as
                        // "updateScenario" and "requireIntegrity" are dropped too.
                        server.recorded = QJsonArray();
                        server.state = QJsonObject();
                        DemoServer::sendJson(responder, QJsonObject());
                    });
    server.addRoute(QStringLiteral("/__control/set"),
                    [&server](const DemoRequest &request, QHttpServerResponder &&responder) {
                        const auto items = request.query.queryItems(QUrl::FullyDecoded);
                        // Merges into the existing state: keys not named in the query keep their
                        // values, and of a key given twice the last one wins.
                        // "examActive=true&examHttpStatus=503" stores a boolean and a number. The
                        // items are fully decoded first, so a percent-encoded JSON text for
                        // "examBody" arrives as plain JSON.
                        for (const auto &item : items)
                            server.state.insert(item.first, parsedValue(item.second));
                        // Answers with the whole state after the merge, which lets the caller see
                        // the type each value was stored as.
                        DemoServer::sendJson(responder, server.state);
                    });
    server.addRoute(QStringLiteral("/__control/state"),
                    [&server](const DemoRequest &, QHttpServerResponder &&responder) {
                        DemoServer::sendJson(responder, server.state);
                    });
}
