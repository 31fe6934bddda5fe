/*
 * Turns key presses and wheel turns into a zoom step, then a step and the current factor into the
 * next factor. The input functions keep no state, so the caller supplies the current factor each
 * time.
 */
#include "PageZoom.h"

#include <cmath>
#include <iterator>

namespace pagezoom {

namespace {

// The levels a browser's own zoom steps through, within the allowed range.
constexpr double levels[] = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Factors read back from the engine are not exact.
constexpr double tolerance = 0.005;

bool zoomModifiers(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier);
}

} // namespace

Step stepForKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (!zoomModifiers(modifiers))
        return Step::None;
    switch (qtKey) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return Step::In;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return Step::Out;
    case Qt::Key_0:
        return Step::Reset;
    default:
        return Step::None;
    }
}

Step stepForWheel(int angleDeltaY, Qt::KeyboardModifiers modifiers)
{
    // Without the zero check, a purely horizontal turn would fall through to Out.
    if (!zoomModifiers(modifiers) || angleDeltaY == 0)
        return Step::None;
    return angleDeltaY > 0 ? Step::In : Step::Out;
}

double nextFactor(double current, Step step)
{
    switch (step) {
    case Step::None:
        break;
    case Step::Reset:
        return 1.0;
    case Step::In:
        // The tolerance keeps a step from landing on the level already shown: 1.0999 read back for
        // 1.1 goes to 1.25, since 1.1 is not above 1.1049.
        for (double level : levels) {
            if (level > current + tolerance)
                return level;
        }
        return maximumFactor;
    case Step::Out:
        for (auto it = std::rbegin(levels); it != std::rend(levels); ++it) {
            if (*it < current - tolerance)
                return *it;
        }
        return minimumFactor;
    }
    // Reached only for None, which keeps the factor but clamps it, so 3.2 becomes 3.0. NaN would
    // pass both comparisons below unchanged, hence this check first.
    if (!std::isfinite(current))
        return 1.0;
    return current < minimumFactor ? minimumFactor : current > maximumFactor ? maximumFactor : current;
}

} // namespace pagezoom
