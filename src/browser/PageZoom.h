#pragma once

#include <Qt>

// The page's zoom: which keys and wheel turns ask for it, and the levels it moves through.
namespace pagezoom {

enum class Step
{
    None,
    In,
    Out,
    Reset,
};

constexpr double minimumFactor = 0.5;
constexpr double maximumFactor = 3.0;

// Ctrl+Plus (or Ctrl+=, as the key is written without Shift), Ctrl+Minus and Ctrl+0, on the main
// keys or the keypad; with Alt held it is none (Ctrl+Alt combinations are the session's own).
Step stepForKey(int qtKey, Qt::KeyboardModifiers modifiers);

// A wheel turned with Ctrl held: up zooms in, down out.
Step stepForWheel(int angleDeltaY, Qt::KeyboardModifiers modifiers);

// The next level from `current` (any factor: it is first placed among the levels), held between
// the minimum and the maximum; Reset is 1.
double nextFactor(double current, Step step);

} // namespace pagezoom
