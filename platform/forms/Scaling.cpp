// SPDX-License-Identifier: MIT
#include "platform/forms/Scaling.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrune {

// Stateless helpers for rescaling a layout: one scales an integer with rounding, the other asks Qt
// for the primary screen's vertical resolution.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    std::int64_t dividend = static_cast<std::int64_t>(number) * numerator;
    std::int64_t divisor = denominator;
    // The sign moves to the dividend, so the rounding below works with a positive divisor.
    if (divisor < 0) {
        divisor = -divisor;
        dividend = -dividend;
    }
    // Adding half the divisor to the magnitude rounds: 7 * 120 / 96 gives (840 + 48) / 96 = 9, and
    // -5 * 1 / 2 gives -3.
    const std::int64_t half = divisor / 2;
    const std::int64_t quotient = dividend >= 0 ? (dividend + half) / divisor : -((-dividend + half) / divisor);
    if (quotient > std::numeric_limits<int>::max() || quotient < std::numeric_limits<int>::min()) {
        return -1;
    }
    return static_cast<int>(quotient);
}

int ScreenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return 96;
    }
    return static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
}

}  // namespace kestrune
