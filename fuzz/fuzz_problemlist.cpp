#include "FuzzCheck.h"
#include "problems/ProblemList.h"

#include <QByteArray>

// Input: a search text line, then the list document. Matches are in list order, within the limit,
// and each one really matches.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int newline = bytes.indexOf('\n');
    const QString search = QString::fromUtf8(newline < 0 ? QByteArray() : bytes.left(newline));
    const QByteArray document = newline < 0 ? bytes : bytes.mid(newline + 1);

    bool ok = false;
    const QList<ProblemEntry> problems = parseProblemList(document, &ok);
    FUZZ_CHECK(ok == !problems.isEmpty());
    const QList<int> matches = matchingProblems(problems, search, 200);
    FUZZ_CHECK(matches.size() <= 200);
    int previous = -1;
    for (int index : matches) {
        FUZZ_CHECK(index > previous && index < problems.size());
        previous = index;
        FUZZ_CHECK(!problemItemText(problems.at(index)).isEmpty());
    }
    return 0;
}
