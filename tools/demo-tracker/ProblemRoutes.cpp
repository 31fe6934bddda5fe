/*
 * Serves canned problem data for the demo from one hand-written table of practice problems. The
 * table is woven into a generated list of 3250 problems, which feeds the list JSON and the HTML
 * problem pages, and it also answers the tracker's cluster, series and pattern-fit requests
 * directly. The tables, the list, its slug index and the JSON text are each built on first use in
 * a function-local static and then stay unchanged, so pointers into them stay valid. The handlers
 * read the server's state on each request, so a switch set there affects the next answer without
 * rebuilding data.
 */
#include "ProblemRoutes.h"
#include "DemoServer.h"

#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QSet>
#include <QStringList>

#include <algorithm>

// LeetCode-format problem list, problem pages and the tracker's problem API.

namespace {

// One way to solve a practice problem, as patternFitAnswer reports it. The order of patterns in a
// problem is the order in the answer, since nothing sorts them by score.
struct Pattern
{
    const char *topicTitle;
    int fitScore;
    bool closestMatchOnly;
    // Must not be null, because patternFitAnswer reads its first character. An empty text means
    // the answer leaves the field out.
    const char *fitReason;
    // Text before the bar becomes the slug and text after it the title, so neither part may
    // contain a bar itself.
    QStringList prerequisites; // "slug|Title"
};

// A row of the practice table. The generated list takes its id, title, slug and difficulty; the
// tracker answers also use the cluster, tags and patterns.
struct PracticeProblem
{
    // Must be unique and lie between 1 and listSize. listedProblems() looks rows up by id, so a
    // row outside that range would never reach the list or get a page.
    int id;
    const char *slug;
    const char *title;
    // listedProblems() looks only at the first letter: E is easy, M is medium and anything else
    // counts as hard. The tracker answers send the full word.
    const char *difficulty;
    // Must match a Cluster name character for character, since findCluster() compares the text.
    // Without a match the cluster answer carries no sector fields.
    const char *cluster;
    // Compared as a set in seriesAnswer(), so order and duplicates don't matter, but spelling
    // does. Keep at least one tag, because the size of the combined set is used as a divisor.
    QStringList tags;
    QList<Pattern> patterns;
};

// The name doubles as the key that practice problems refer to and as the sectorName sent to the
// client, so renaming a cluster means changing the table rows too.
struct Cluster
{
    const char *name;
    const char *description;
};

// Returns a reference to one list that lives until the program ends, which lets findCluster() hand
// out pointers to its elements.
const QList<Cluster> &clusters()
{
    static const QList<Cluster> list = {
        {"Hashing & Lookup", "Trade memory for time: remember what you have seen and look it up in O(1)."},
        {"Linked Lists", "Pointer manipulation on singly and doubly linked nodes."},
        {"Sliding Window", "A contiguous window that grows and shrinks while one invariant holds."},
        {"Binary Search", "Halve the search space on a sorted or monotone property."},
        {"Stack", "Last in, first out: matching pairs and the nearest greater or smaller element."},
        {"Two Pointers", "Two indices that move toward each other or in step over a sorted sequence."},
        {"Intervals", "Sort by start, then merge, insert or count overlaps in one sweep."},
        {"Dynamic Programming", "Optimal answers built from the answers to smaller subproblems."},
        {"Trees & BFS", "Level by level traversal of trees with a queue."},
        {"Design", "Data structures with several operations and a cost bound on each."},
        {"Graphs", "Connectivity, ordering and reachability on explicit and implicit graphs."},
        {"Prefix Sums", "Running totals and products that answer range questions in O(1)."},
    };
    return list;
}

// Callers keep addresses of these rows: findPractice() returns them, and seriesAnswer() recognises
// the open problem by comparing them. That works only because every call returns the same list and
// nobody can modify it.
const QList<PracticeProblem> &practiceProblems()
{
    static const QList<PracticeProblem> list = {
        {1,
         "two-sum",
         "Two Sum",
         "Easy",
         "Hashing & Lookup",
         {"array", "hash-table"},
         {{"Hash Map Lookup",
           92,
           false,
           "Each element's complement is looked up in constant time while the array is scanned once.",
           {"arrays|Arrays", "hash-tables|Hash Tables"}}}},
        {2,
         "add-two-numbers",
         "Add Two Numbers",
         "Medium",
         "Linked Lists",
         {"linked-list", "math", "recursion"},
         {{"Linked List Traversal",
           88,
           false,
           "Digits are summed node by node with a carry, building the result list as you go.",
           {"linked-lists|Linked Lists", "carry-arithmetic|Carry Arithmetic"}}}},
        {3,
         "longest-substring-without-repeating-characters",
         "Longest Substring Without Repeating Characters",
         "Medium",
         "Sliding Window",
         {"string", "hash-table", "sliding-window"},
         {{"Sliding Window",
           94,
           false,
           "The window grows to the right and shrinks from the left whenever a character repeats.",
           {"two-pointers|Two Pointers", "hash-sets|Hash Sets"}},
          {"Hash Map Lookup",
           58,
           false,
           "The last index of each character decides how far the left edge jumps.",
           {"hash-tables|Hash Tables"}}}},
        {4,
         "median-of-two-sorted-arrays",
         "Median of Two Sorted Arrays",
         "Hard",
         "Binary Search",
         {"array", "binary-search", "divide-and-conquer"},
         {{"Binary Search on Partitions",
           81,
           false,
           "A binary search over the cut of the shorter array balances both halves in logarithmic time.",
           {"binary-search|Binary Search", "sorted-arrays|Sorted Arrays"}},
          {"Divide and Conquer", 47, true, "", {"recursion|Recursion"}}}},
        {5,
         "longest-palindromic-substring",
         "Longest Palindromic Substring",
         "Medium",
         "Dynamic Programming",
         {"string", "dynamic-programming", "two-pointers"},
         {{"Expand Around Center",
           86,
           false,
           "Every palindrome has a centre; expanding from each of the 2n-1 centres finds the longest.",
           {"two-pointers|Two Pointers", "strings|Strings"}}}},
        {11,
         "container-with-most-water",
         "Container With Most Water",
         "Medium",
         "Two Pointers",
         {"array", "two-pointers", "greedy"},
         {{"Two Pointers",
           90,
           false,
           "Moving the shorter wall inward is the only move that can raise the area.",
           {"arrays|Arrays", "greedy|Greedy Choice"}}}},
        {15,
         "3sum",
         "3Sum",
         "Medium",
         "Two Pointers",
         {"array", "two-pointers", "sorting"},
         {{"Two Pointers",
           89,
           false,
           "After sorting, each fixed element leaves a pair search that two converging pointers solve.",
           {"sorting|Sorting", "two-sum|Two Sum"}}}},
        {20,
         "valid-parentheses",
         "Valid Parentheses",
         "Easy",
         "Stack",
         {"string", "stack"},
         {{"Stack Matching",
           95,
           false,
           "Every closing bracket must match the most recent unmatched opening one.",
           {"stacks|Stacks"}}}},
        {21,
         "merge-two-sorted-lists",
         "Merge Two Sorted Lists",
         "Easy",
         "Linked Lists",
         {"linked-list", "recursion"},
         {{"Linked List Merge",
           91,
           false,
           "A dummy head and one tail pointer splice the smaller node each step.",
           {"linked-lists|Linked Lists"}}}},
        {42,
         "trapping-rain-water",
         "Trapping Rain Water",
         "Hard",
         "Two Pointers",
         {"array", "two-pointers", "stack", "dynamic-programming"},
         {{"Two Pointers",
           78,
           false,
           "Water above a bar is bounded by the lower of the highest walls on each side.",
           {"two-pointers|Two Pointers", "prefix-maximum|Prefix Maximum"}},
          {"Monotonic Stack",
           64,
           false,
           "A decreasing stack closes basins as soon as a taller bar arrives.",
           {"stacks|Stacks"}}}},
        {56,
         "merge-intervals",
         "Merge Intervals",
         "Medium",
         "Intervals",
         {"array", "sorting", "intervals"},
         {{"Interval Merging",
           93,
           false,
           "Sorted by start, each interval either extends the last one or opens a new one.",
           {"sorting|Sorting"}}}},
        {70,
         "climbing-stairs",
         "Climbing Stairs",
         "Easy",
         "Dynamic Programming",
         {"dynamic-programming", "math", "memoization"},
         {{"1-D Dynamic Programming",
           96,
           false,
           "The ways to reach step n are the ways to reach n-1 and n-2.",
           {"recursion|Recursion", "memoization|Memoization"}}}},
        {102,
         "binary-tree-level-order-traversal",
         "Binary Tree Level Order Traversal",
         "Medium",
         "Trees & BFS",
         {"tree", "breadth-first-search", "binary-tree"},
         {{"Breadth-First Search",
           92,
           false,
           "A queue processed one level at a time yields the levels in order.",
           {"queues|Queues", "binary-trees|Binary Trees"}}}},
        {139,
         "word-break",
         "Word Break",
         "Medium",
         "Dynamic Programming",
         {"string", "dynamic-programming", "hash-table", "trie"},
         {{"1-D Dynamic Programming",
           84,
           false,
           "A prefix can be split when a shorter splittable prefix is followed by a dictionary word.",
           {"climbing-stairs|Climbing Stairs", "hash-sets|Hash Sets"}}}},
        {146,
         "lru-cache",
         "LRU Cache",
         "Medium",
         "Design",
         {"hash-table", "linked-list", "design"},
         {{"Hash Map + Doubly Linked List",
           87,
           false,
           "The map finds a node in O(1); the list keeps the recency order for O(1) eviction.",
           {"hash-tables|Hash Tables", "doubly-linked-lists|Doubly Linked Lists"}}}},
        {200,
         "number-of-islands",
         "Number of Islands",
         "Medium",
         "Graphs",
         {"array", "depth-first-search", "breadth-first-search", "matrix"},
         {{"Grid Flood Fill",
           93,
           false,
           "Each unvisited land cell starts one flood fill that sinks its whole island.",
           {"depth-first-search|Depth-First Search", "matrices|Matrices"}}}},
        {207,
         "course-schedule",
         "Course Schedule",
         "Medium",
         "Graphs",
         {"graph", "topological-sort", "depth-first-search", "breadth-first-search"},
         {{"Topological Sort",
           95,
           false,
           "The courses can all be taken exactly when the prerequisite graph has no cycle.",
           {"graphs|Graphs", "breadth-first-search|Breadth-First Search"}}}},
        {238,
         "product-of-array-except-self",
         "Product of Array Except Self",
         "Medium",
         "Prefix Sums",
         {"array", "prefix-sum"},
         {{"Prefix and Suffix Products",
           90,
           false,
           "The answer at i is the product of everything before i times everything after it.",
           {"prefix-sums|Prefix Sums"}}}},
        {322,
         "coin-change",
         "Coin Change",
         "Medium",
         "Dynamic Programming",
         {"array", "dynamic-programming", "breadth-first-search"},
         {{"Unbounded Knapsack",
           88,
           false,
           "The fewest coins for an amount extend the fewest coins for that amount minus one coin.",
           {"climbing-stairs|Climbing Stairs", "one-d-dp|1-D Dynamic Programming"}}}},
        {347,
         "top-k-frequent-elements",
         "Top K Frequent Elements",
         "Medium",
         "Hashing & Lookup",
         {"array", "hash-table", "heap", "bucket-sort", "counting"},
         {{"Bucket Counting",
           82,
           false,
           "Counts index buckets, so the k most frequent are read from the top down.",
           {"hash-tables|Hash Tables", "counting|Counting"}},
          {"Heap / Top-K",
           79,
           false,
           "A size-k min-heap keeps the k most frequent seen so far.",
           {"heaps|Heaps"}}}},
    };
    return list;
}

// Linear scan, which is enough for a table this short. The comparison is case-sensitive and the
// whole slug must match. Slugs of generated problems give nullptr, so callers have to handle
// problems that appear in the list but have no practice data.
const PracticeProblem *findPractice(const QString &slug)
{
    for (const PracticeProblem &problem : practiceProblems()) {
        if (slug == QLatin1String(problem.slug))
            return &problem;
    }
    return nullptr;
}

// Deterministic pseudo-random numbers: the list is the same on every run.
quint32 mix(quint32 x)
{
    // The shifts carry high bits down and the odd multipliers carry low bits up, so neighbouring
    // ids end up far apart. Each step can be undone, hence two different inputs never give the
    // same result. Unsigned arithmetic wraps on overflow, and zero maps to zero. Changing a
    // constant changes the generated titles, levels and counts.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// An entry of the full list, either copied from a practice row or generated. It owns its strings
// because generated titles have no literal to point at.
struct ListedProblem
{
    int id;
    QString title;
    QString slug;
    // Ranges from 1 (easy) to 3 (hard). problemPage() uses level - 1 as an array index, so no
    // other value may be stored.
    int level;
    bool paidOnly;
};

// Lowercases letters and digits and turns each run of other characters into one dash. "Hash Map +
// Doubly Linked List" becomes "hash-map-doubly-linked-list": the space after Map adds a dash, then
// the plus and the next space are skipped. A title without letters or digits gives an empty slug.
QString slugFor(const QString &title)
{
    QString slug;
    // True while the last character added is a dash, which is what collapses a run of separators.
    // Leading separators are dropped by the check for an empty slug.
    bool dash = false;
    for (const QChar c : title) {
        if (c.isLetterOrNumber()) {
            slug += c.toLower();
            dash = false;
        } else if (!dash && !slug.isEmpty()) {
            slug += QLatin1Char('-');
            dash = true;
        }
    }
    // A title that ends in punctuation leaves a dash behind, which is removed here.
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug;
}

// The highest id in the list as well as its length, since ids run from 1 without gaps. The
// difficulty totals in coverageAnswer() add up to the same number.
constexpr int listSize = 3250;

// Builds the list in id order, so the problem with a given id sits at index id - 1. Everything
// random comes from the id alone, which keeps titles and slugs stable between runs. Reordering or
// resizing the word lists renames generated problems.
const QList<ListedProblem> &listedProblems()
{
    static const QList<ListedProblem> list = [] {
        const QStringList verbs = {"Count", "Find",    "Minimum", "Maximum", "Longest", "Shortest", "Sum of",
                                   "Split", "Reorder", "Rotate",  "Merge",   "Remove",  "Design",   "Check"};
        const QStringList adjectives = {"Balanced",    "Sorted",    "Distinct", "Alternating", "Increasing",
                                        "Special",     "Beautiful", "Good",     "Valid",       "Equal",
                                        "Unique",      "Adjacent",  "Circular", "Weighted",    "Binary",
                                        "Palindromic", "Frequent",  "Missing",  "Nested",      "Consecutive"};
        const QStringList nouns = {"Subarrays", "Substrings", "Paths",   "Intervals",  "Pairs",    "Triplets",
                                   "Segments",  "Islands",    "Queries", "Partitions", "Towers",   "Gardens",
                                   "Bridges",   "Tokens",     "Robots",  "Coins",      "Ladders",  "Matrices",
                                   "Words",     "Schedules",  "Trees",   "Nodes",      "Meetings", "Lanes"};
        const QStringList tails = {"",           "",         "",         " With Limits", " After Swaps",
                                   " in a Grid", " by Cost", " Queries", " With Gaps",   " of Length K"};
        const QStringList numerals = {"", " II", " III", " IV", " V", " VI", " VII", " VIII"};

        // Holds pointers into the static practice table, so the rows aren't copied.
        QHash<int, const PracticeProblem *> practiceById;
        for (const PracticeProblem &problem : practiceProblems())
            practiceById.insert(problem.id, &problem);

        QList<ListedProblem> problems;
        // Slugs used so far. They must be unique because findListed() maps each slug to a single
        // position.
        QSet<QString> slugs;
        for (int id = 1; id <= listSize; ++id) {
            // One hash per id supplies all the choices below, each taken from bits starting at a
            // different position. The multiplication is meant to wrap at 32 bits.
            const quint32 r = mix(quint32(id) * 2654435761U + 97U);
            ListedProblem problem;
            problem.id = id;
            problem.level = int(r % 3) + 1;
            // True for roughly one generated problem in nine.
            problem.paidOnly = (r >> 8) % 9 == 0;
            // A practice row replaces the generated title and slug, the level and the premium
            // flag, so the list agrees with what the tracker says about the same problem. Its slug
            // is taken as it is, without the uniqueness loop below, so it must differ from the
            // generated ones.
            if (const PracticeProblem *practice = practiceById.value(id)) {
                problem.title = QString::fromUtf8(practice->title);
                problem.slug = QString::fromUtf8(practice->slug);
                problem.paidOnly = false;
                problem.level = practice->difficulty[0] == 'E' ? 1 : practice->difficulty[0] == 'M' ? 2 : 3;
            } else {
                // Joins a verb, an adjective, a noun and a tail. The modulo keeps each index
                // inside its list whatever the list's length, so words can be added without
                // touching the arithmetic.
                const QString base = verbs.at(int((r >> 4) % verbs.size())) + QLatin1Char(' ') +
                                     adjectives.at(int((r >> 10) % adjectives.size())) + QLatin1Char(' ') +
                                     nouns.at(int((r >> 16) % nouns.size())) +
                                     tails.at(int((r >> 24) % tails.size()));
                // Tries the numerals in order and stops at the first title whose slug is free.
                // Because ids are processed in ascending order, the lower id gets the earlier
                // numeral.
                for (const QString &numeral : numerals) {
                    problem.title = base + numeral;
                    problem.slug = slugFor(problem.title);
                    if (!slugs.contains(problem.slug))
                        break;
                }
                // True only if the loop ran out of numerals, in which case problem still holds the
                // last taken slug.
                if (slugs.contains(problem.slug)) {
                    // The letter follows from the id: 27 % 26 is 1, which gives B. Ids that are 26
                    // apart share a letter, so the letter alone can't make the slug unique.
                    problem.title =
                        base + QStringLiteral(" Variant %1").arg(QChar(QLatin1Char('A' + id % 26)));
                    // Appending the id settles uniqueness, as in a slug ending in "-variant-b-27".
                    // The title doesn't show the id.
                    problem.slug = slugFor(problem.title) + QLatin1Char('-') + QString::number(id);
                }
            }
            // Practice slugs are recorded too, so later generated problems avoid them.
            slugs.insert(problem.slug);
            problems.append(problem);
        }
        return problems;
    }();
    return list;
}

// Finds any listed problem, generated or practice, by exact slug and returns nullptr if there is
// none. The pointer stays valid because the list is never changed after it is built.
const ListedProblem *findListed(const QString &slug)
{
    // Maps slugs to positions once, so a page request needs a hash lookup instead of a scan over
    // thousands of entries.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> map;
        const QList<ListedProblem> &problems = listedProblems();
        for (int i = 0; i < problems.size(); ++i)
            map.insert(problems.at(i).slug, i);
        return map;
    }();
    const auto it = index.constFind(slug);
    return it == index.constEnd() ? nullptr : &listedProblems().at(*it);
}

// Writes the whole list as one compact JSON document in the shape of LeetCode's list API. The
// per-user fields are fixed at zero, false or null, so the result doesn't depend on any request
// and can be cached.
QByteArray buildProblemList()
{
    QJsonArray pairs;
    const QList<ListedProblem> &problems = listedProblems();
    // Newest first, as the real list comes.
    for (auto it = problems.crbegin(); it != problems.crend(); ++it) {
        // A different offset from the one in listedProblems() gives counts that aren't tied to the
        // level or the title words.
        const quint32 r = mix(quint32(it->id) + 0x51edU);
        QJsonObject stat;
        stat.insert(QStringLiteral("question_id"), it->id);
        stat.insert(QStringLiteral("question__article__live"), QJsonValue::Null);
        stat.insert(QStringLiteral("question__article__slug"), QJsonValue::Null);
        stat.insert(QStringLiteral("question__title"), it->title);
        stat.insert(QStringLiteral("question__title_slug"), it->slug);
        stat.insert(QStringLiteral("question__hide"), false);
        // Falls between 20000 and 919999.
        const int submitted = 20000 + int(r % 900000);
        // Accepted answers are 35 to 64 percent of the submissions, so they can't exceed them. If
        // r were 12345, submitted would be 32345 and the rate 35 + 15 = 50, giving 323 * 50 =
        // 16150.
        stat.insert(QStringLiteral("total_acs"), submitted / 100 * (35 + int(r % 30)));
        stat.insert(QStringLiteral("total_submitted"), submitted);
        stat.insert(QStringLiteral("frontend_question_id"), it->id);
        // Marks the 20 highest ids, 3231 to 3250, as new.
        stat.insert(QStringLiteral("is_new_question"), it->id > listSize - 20);
        QJsonObject pair;
        pair.insert(QStringLiteral("stat"), stat);
        pair.insert(QStringLiteral("status"), QJsonValue::Null);
        pair.insert(QStringLiteral("difficulty"), QJsonObject{{QStringLiteral("level"), it->level}});
        pair.insert(QStringLiteral("paid_only"), it->paidOnly);
        pair.insert(QStringLiteral("is_favor"), false);
        pair.insert(QStringLiteral("frequency"), 0);
        pair.insert(QStringLiteral("progress"), 0);
        pairs.append(pair);
    }
    QJsonObject document;
    document.insert(QStringLiteral("user_name"), QString());
    document.insert(QStringLiteral("num_solved"), 0);
    document.insert(QStringLiteral("num_total"), int(problems.size()));
    document.insert(QStringLiteral("ac_easy"), 0);
    document.insert(QStringLiteral("ac_medium"), 0);
    document.insert(QStringLiteral("ac_hard"), 0);
    document.insert(QStringLiteral("stat_status_pairs"), pairs);
    document.insert(QStringLiteral("frequency_high"), 0);
    document.insert(QStringLiteral("frequency_mid"), 0);
    document.insert(QStringLiteral("category_slug"), QStringLiteral("all"));
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

// Renders a minimal page whose title, difficulty and slug sit in elements with fixed ids. Once
// loaded, the page posts a beacon with its slug back to the demo server, which shows that the page
// was really opened and ran its script.
QByteArray problemPage(const ListedProblem &problem)
{
    static const char *const levels[] = {"Easy", "Medium", "Hard"};
    // Only the title is escaped, since it is free text. Slugs consist of letters, digits and
    // dashes, so they go into the markup and the script unchanged.
    const QString title = problem.title.toHtmlEscaped();
    // All values go through a single arg() call, which fills the markers in one pass. With chained
    // calls, a percent sign and digit inside a title could be taken for a marker.
    const QString html =
        QStringLiteral(
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>%1 - LeetCode</title></head>"
            "<body style=\"font-family:sans-serif;background:#1a1a1a;color:#eee;padding:24px\">"
            "<h1 id=\"title\">%2. %1</h1><p id=\"difficulty\">%3%4</p>"
            "<p>Solve the problem in the editor on the right. This page stands in for the "
            "problem's description on LeetCode.</p><div id=\"slug\" hidden>%5</div>"
            "<script>window.addEventListener(\"load\",function(){navigator.sendBeacon("
            "\"/beacon?event=problem-page&slug=%5\");});</script></body></html>")
            .arg(title, QString::number(problem.id), QString::fromLatin1(levels[problem.level - 1]),
                 problem.paidOnly ? QStringLiteral(" &middot; Premium") : QString(), problem.slug);
    return html.toUtf8();
}

// The tracker's answers need a bearer token; the demo accepts any non-empty one unless a test
// pinned it with /__control/set?trackerApiToken=...
bool authorized(const DemoServer &server, const DemoRequest &request, QHttpServerResponder &responder)
{
    // The scheme is matched case-sensitively, with its space. Any other header, or none, leaves
    // the token empty.
    const QByteArray header = request.header("Authorization");
    const QString token = header.startsWith("Bearer ") ? QString::fromUtf8(header.mid(7)) : QString();
    // Read on each request, so a test can pin or change the token while the server runs. If the
    // key is absent or not a string, the token counts as not pinned.
    const QJsonValue pinned = server.state.value(QStringLiteral("trackerApiToken"));
    const bool ok = pinned.isString() ? token == pinned.toString() : !token.isEmpty();
    // The refusal is sent here, so a caller that gets false must return without using the
    // responder again.
    if (!ok) {
        DemoServer::sendJson(responder,
                             QJsonObject{{QStringLiteral("error"), QStringLiteral("unauthorized")}},
                             QHttpServerResponder::StatusCode::Unauthorized);
    }
    return ok;
}

// `<name>Fail` in the state makes that endpoint answer 500.
bool failing(const DemoServer &server, const char *name, QHttpServerResponder &responder)
{
    // The name "profile" checks the key "profileFail". Only a JSON boolean true switches the
    // failure on; a missing key or a value of another type counts as false. When this returns
    // true, the 500 has already been sent and the caller must stop.
    if (!server.state.value(QString::fromLatin1(name) + QStringLiteral("Fail")).toBool(false))
        return false;
    DemoServer::sendJson(responder, QJsonObject{{QStringLiteral("error"), QStringLiteral("internal error")}},
                         QHttpServerResponder::StatusCode::InternalServerError);
    return true;
}

// Fixed values that ignore the request and the clock, so screens and tests that show them don't
// change from day to day.
QJsonObject profileAnswer()
{
    QJsonObject activity;
    activity.insert(QStringLiteral("currentStreak"), 12);
    activity.insert(QStringLiteral("longestStreak"), 31);
    activity.insert(QStringLiteral("lastSolvedAt"), QStringLiteral("2024-05-14T18:02:11Z"));
    QJsonObject profile;
    profile.insert(QStringLiteral("grade"), QStringLiteral("B+"));
    profile.insert(QStringLiteral("label"), QStringLiteral("Steady improver"));
    profile.insert(
        QStringLiteral("narrative"),
        QStringLiteral("Arrays & hashing are solid; graph problems and hard DP still slow you down."));
    profile.insert(QStringLiteral("activity"), activity);
    return profile;
}

// Fixed figures that have to agree with each other by hand, because nothing here is computed from
// the problem list or from other answers.
QJsonObject coverageAnswer()
{
    const auto difficulty = [](int solved, int total) {
        return QJsonObject{{QStringLiteral("solved"), solved}, {QStringLiteral("total"), total}};
    };
    // pKnow is a fraction between 0 and 1, not a percentage, unlike overallSCR below.
    const auto topic = [](const char *name, double pKnow, int attempts) {
        return QJsonObject{{QStringLiteral("topic"), QString::fromUtf8(name)},
                           {QStringLiteral("pKnow"), pKnow},
                           {QStringLiteral("attempts"), attempts}};
    };
    QJsonObject summary;
    summary.insert(QStringLiteral("yourRating"), 1684);
    summary.insert(QStringLiteral("gamesPlayed"), 47);
    // The totals 820, 1710 and 720 add up to 3250, which is listSize. The split by difficulty is
    // not counted from the generated levels.
    summary.insert(QStringLiteral("solvedByDifficulty"),
                   QJsonObject{{QStringLiteral("EASY"), difficulty(88, 820)},
                               {QStringLiteral("MEDIUM"), difficulty(121, 1710)},
                               {QStringLiteral("HARD"), difficulty(23, 720)}});
    summary.insert(QStringLiteral("solvedInLast7Days"), 9);
    summary.insert(QStringLiteral("solvedInLast30Days"), 34);
    summary.insert(QStringLiteral("scr"),
                   QJsonObject{{QStringLiteral("overallSCR"), 72.36},
                               {QStringLiteral("confidence"), QStringLiteral("medium")}});
    // Listed from highest to lowest pKnow, while the weakest topics below run from lowest to
    // highest. Nothing sorts them, so a new topic has to be put in the right place.
    summary.insert(QStringLiteral("strongestTopics"),
                   QJsonArray{topic("Hash Table", 0.93, 41), topic("Two Pointers", 0.88, 29),
                              topic("Sliding Window", 0.84, 17), topic("Stack", 0.81, 15),
                              topic("Linked List", 0.79, 22), topic("Sorting", 0.77, 19)});
    summary.insert(QStringLiteral("weakestTopicsWithEnoughEvidence"),
                   QJsonArray{topic("Graphs & Topological Sort", 0.38, 11),
                              topic("Dynamic Programming", 0.44, 26), topic("Binary Search", 0.52, 14),
                              topic("Tries", 0.55, 6), topic("Bit Manipulation", 0.57, 8),
                              topic("Intervals", 0.61, 9)});
    return summary;
}

// Compares the characters, because equal string literals in two tables need not share an address.
// Returns nullptr for an unknown name.
const Cluster *findCluster(const char *name)
{
    for (const Cluster &cluster : clusters()) {
        if (qstrcmp(cluster.name, name) == 0)
            return &cluster;
    }
    return nullptr;
}

// Builds one problem of a series group. The similarity is passed in because it depends on the pair
// of problems, not on this one alone.
QJsonObject similarEntry(const PracticeProblem &problem, double similarity)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("titleSlug"), QString::fromUtf8(problem.slug));
    entry.insert(QStringLiteral("title"), QString::fromUtf8(problem.title));
    entry.insert(QStringLiteral("difficulty"), QString::fromUtf8(problem.difficulty));
    entry.insert(QStringLiteral("similarity"), similarity);
    entry.insert(QStringLiteral("frontendId"), problem.id);
    return entry;
}

// Two groups of similar practice problems: the same cluster, and other clusters sharing topics.
QJsonObject seriesAnswer(const QString &query, int pageSize)
{
    QJsonObject answer;
    answer.insert(QStringLiteral("query"), query);
    QJsonArray groups;
    // Only queries of the form "like:two-sum" are understood; the part after the five-character
    // prefix must be a practice slug. Any other query leaves open null and yields an empty groups
    // array rather than an error.
    const PracticeProblem *open =
        query.startsWith(QLatin1String("like:")) ? findPractice(query.mid(5)) : nullptr;
    if (open) {
        const QSet<QString> openTags(open->tags.cbegin(), open->tags.cend());
        QList<QPair<double, const PracticeProblem *>> sameCluster;
        QList<QPair<double, const PracticeProblem *>> sharedTopics;
        for (const PracticeProblem &other : practiceProblems()) {
            // Comparing addresses is enough, as both point into the same static table. Without
            // this the open problem would be listed as similar to itself.
            if (&other == open)
                continue;
            const QSet<QString> otherTags(other.tags.cbegin(), other.tags.cend());
            // intersect() and unite() change the set they are called on, so each works on a fresh
            // copy and openTags stays intact for the next problem.
            const double shared = double(QSet<QString>(openTags).intersect(otherTags).size());
            const double all = double(QSet<QString>(openTags).unite(otherTags).size());
            // The cluster decides the group: a problem from the same cluster goes there even if it
            // also shares tags, so no problem appears in both groups.
            const bool cluster = qstrcmp(open->cluster, other.cluster) == 0;
            if (!cluster && shared == 0)
                continue;
            // Adds 0 to 0.059 so that equal overlaps rarely tie. It is derived from both ids and
            // therefore repeatable, but swapping the two problems can give a different value.
            const double jitter = double(mix(quint32(open->id * 131 + other.id)) % 60) / 1000.0;
            // A base of 0.15, up to 0.5 for tag overlap and 0.3 for the same cluster, capped at
            // 0.97. Two Sum and Top K Frequent Elements share 2 of 5 distinct tags and the
            // cluster: 0.15 + 0.2 + 0.3 = 0.65 before jitter. Two Sum and 3Sum share 1 of 4 and no
            // cluster: 0.275.
            const double similarity =
                std::min(0.97, 0.15 + 0.5 * shared / all + (cluster ? 0.3 : 0.0) + jitter);
            (cluster ? sameCluster : sharedTopics).append({similarity, &other});
        }
        // Takes its members by value because it sorts them. The page size limits each group
        // separately, so an answer can hold up to twice that many problems.
        const auto group = [pageSize](const char *label,
                                      QList<QPair<double, const PracticeProblem *>> members) {
            // Highest similarity first, so that the cut at pageSize drops the least similar
            // problems.
            std::sort(members.begin(), members.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
            QJsonArray problems;
            for (int i = 0; i < members.size() && i < pageSize; ++i)
                problems.append(similarEntry(*members.at(i).second, members.at(i).first));
            return QJsonObject{{QStringLiteral("label"), QString::fromUtf8(label)},
                               {QStringLiteral("problems"), problems}};
        };
        // A group without members is left out entirely, so clients never get a label with an empty
        // list.
        if (!sameCluster.isEmpty())
            groups.append(group("Same cluster", sameCluster));
        if (!sharedTopics.isEmpty())
            groups.append(group("Shared topics", sharedTopics));
    }
    // Present even when it is empty, so clients can read the array without checking for the key.
    answer.insert(QStringLiteral("groups"), groups);
    return answer;
}

// A slug outside the practice table, including those of generated problems, gets an empty patterns
// array and its slug echoed back, not an error.
QJsonObject patternFitAnswer(const QString &slug)
{
    QJsonArray patterns;
    if (const PracticeProblem *problem = findPractice(slug)) {
        for (const Pattern &pattern : problem->patterns) {
            QJsonArray prerequisites;
            for (const QString &prerequisite : pattern.prerequisites) {
                // "two-sum|Two Sum" splits into the slug and the title. value() returns an empty
                // string for a missing part, where at() would go out of range.
                const QStringList parts = prerequisite.split(QLatin1Char('|'));
                prerequisites.append(QJsonObject{{QStringLiteral("slug"), parts.value(0)},
                                                 {QStringLiteral("title"), parts.value(1)}});
            }
            QJsonObject entry;
            entry.insert(QStringLiteral("topicTitle"), QString::fromUtf8(pattern.topicTitle));
            // Derived from the title instead of stored, so "Heap / Top-K" becomes "heap-top-k".
            // Changing a topic title changes its slug as well.
            entry.insert(QStringLiteral("topicSlug"), slugFor(QString::fromUtf8(pattern.topicTitle)));
            entry.insert(QStringLiteral("fitScore"), pattern.fitScore);
            entry.insert(QStringLiteral("isClosestMatchOnly"), pattern.closestMatchOnly);
            if (pattern.fitReason[0] != '\0')
                entry.insert(QStringLiteral("fitReason"), QString::fromUtf8(pattern.fitReason));
            entry.insert(QStringLiteral("prerequisites"), prerequisites);
            patterns.append(entry);
        }
    }
    return QJsonObject{{QStringLiteral("titleSlug"), slug}, {QStringLiteral("patterns"), patterns}};
}

} // namespace

// The first call builds and serialises the whole list; later calls return the same bytes.
// QByteArray shares its data, so returning it by value doesn't copy the text.
QByteArray demoProblemListJson()
{
    static const QByteArray bytes = buildProblemList();
    return bytes;
}

// Counts the list itself, so it may trigger building the list but not the JSON.
int demoProblemCount()
{
    return int(listedProblems().size());
}

// Most handlers keep a reference to the server, so it must outlive the routes registered here. The
// two routes registered with a final true read the rest of the path as a slug, while the others
// take their input from the query, if they need one.
void addProblemRoutes(DemoServer &server)
{
    // LeetCode's side: the list API and the problem pages.
    server.addRoute(QStringLiteral("/api/problems/all/"),
                    [&server](const DemoRequest &, QHttpServerResponder &&responder) {
                        // Checked before problemListBroken, so the outage wins if both switches
                        // are set. It answers 503 in plain text, unlike failing(), which sends a
                        // JSON error with 500.
                        if (server.state.value(QStringLiteral("problemListFail")).toBool(false)) {
                            DemoServer::send(responder, "text/plain", "service unavailable",
                                             QHttpServerResponder::StatusCode::ServiceUnavailable);
                            return;
                        }
                        // Sends only the first 5000 bytes, far less than the full document. The
                        // JSON stops partway and can't be parsed, which lets a client's handling
                        // of a damaged download be tried.
                        if (server.state.value(QStringLiteral("problemListBroken")).toBool(false)) {
                            DemoServer::send(responder, "application/json", demoProblemListJson().left(5000));
                            return;
                        }
                        DemoServer::send(responder, "application/json", demoProblemListJson());
                    });
    server.addRoute(
        QStringLiteral("/problems/"),
        [](const DemoRequest &request, QHttpServerResponder &&responder) {
            // "/problems/two-sum/" becomes "two-sum": the prefix is cut off and then one trailing
            // slash. A longer path such as "two-sum/description" stays whole and ends in the 404
            // below.
            QString slug = request.path.mid(int(qstrlen("/problems/")));
            if (slug.endsWith(QLatin1Char('/')))
                slug.chop(1);
            // Searches the full list, so generated problems have pages too. No token is asked for,
            // as this stands for LeetCode's side and not the tracker's.
            if (const ListedProblem *problem = findListed(slug)) {
                DemoServer::send(responder, "text/html; charset=utf-8", problemPage(*problem));
                return;
            }
            DemoServer::send(
                responder, "text/html; charset=utf-8",
                "<!doctype html><title>Page not found - LeetCode</title><h1>No such problem</h1>",
                QHttpServerResponder::StatusCode::NotFound);
        },
        true);

    // The tracker's problem API.
    server.addRoute(QStringLiteral("/actions/profile"),
                    [&server](const DemoRequest &request, QHttpServerResponder &&responder) {
                        // The order matters: a request without a valid token gets 401 even while
                        // the failure switch is on. Each helper sends its own error, and the short
                        // circuit ensures that only one of them does. The other tracker routes
                        // follow the same pattern.
                        if (!authorized(server, request, responder) || failing(server, "profile", responder))
                            return;
                        DemoServer::sendJson(responder, profileAnswer());
                    });
    server.addRoute(QStringLiteral("/actions/my-coverage-summary"),
                    [&server](const DemoRequest &request, QHttpServerResponder &&responder) {
                        if (!authorized(server, request, responder) || failing(server, "coverage", responder))
                            return;
                        DemoServer::sendJson(responder, coverageAnswer());
                    });
    server.addRoute(
        QStringLiteral("/actions/cluster-for-problem"),
        [&server](const DemoRequest &request, QHttpServerResponder &&responder) {
            if (!authorized(server, request, responder) || failing(server, "cluster", responder))
                return;
            // Fully decoded, so percent-escapes in the query don't keep the slug from matching the
            // table.
            const QString slug =
                request.query.queryItemValue(QStringLiteral("titleSlug"), QUrl::FullyDecoded);
            QJsonObject answer{{QStringLiteral("titleSlug"), slug}};
            const PracticeProblem *problem = findPractice(slug);
            // Without a practice problem or a matching cluster, the answer contains only
            // titleSlug. Clients tell an unknown problem by the missing sector fields, not by a
            // status code.
            if (const Cluster *cluster = problem ? findCluster(problem->cluster) : nullptr) {
                answer.insert(QStringLiteral("sectorName"), QString::fromUtf8(cluster->name));
                answer.insert(QStringLiteral("sectorDescription"), QString::fromUtf8(cluster->description));
                // Echoes the parameter from the request; it has no influence on which cluster is
                // chosen.
                answer.insert(QStringLiteral("space"), request.query.queryItemValue(QStringLiteral("space")));
            }
            DemoServer::sendJson(responder, answer);
        });
    server.addRoute(QStringLiteral("/actions/series"), [&server](const DemoRequest &request,
                                                                 QHttpServerResponder &&responder) {
        if (!authorized(server, request, responder) || failing(server, "series", responder))
            return;
        // Decoding matters here because the colon may arrive escaped: "like%3Atwo-sum" has to
        // become "like:two-sum" for the prefix check in seriesAnswer().
        const QString query = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        bool ok = false;
        int pageSize = request.query.queryItemValue(QStringLiteral("pageSize")).toInt(&ok);
        // A missing, non-numeric, zero or negative size falls back to 10. There is no upper limit,
        // since the groups can't grow beyond the practice table.
        if (!ok || pageSize <= 0)
            pageSize = 10;
        DemoServer::sendJson(responder, seriesAnswer(query, pageSize));
    });
    server.addRoute(
        QStringLiteral("/actions/pattern-fit/"),
        [&server](const DemoRequest &request, QHttpServerResponder &&responder) {
            // The switch for this route is patternFitFail, which follows the name passed here and
            // not the spelling in the path.
            if (!authorized(server, request, responder) || failing(server, "patternFit", responder))
                return;
            // The slug comes from the path and not from a query parameter:
            // "/actions/pattern-fit/3sum" asks for "3sum".
            DemoServer::sendJson(responder,
                                 patternFitAnswer(request.path.mid(int(qstrlen("/actions/pattern-fit/")))));
        },
        true);
}
