// SPDX-License-Identifier: MIT
#pragma once
// Arithmetic of the layout scaling: a form's positions are stored for the
// screen it was designed on, and scaled for the one it runs on.

namespace kestrune {

// number * numerator / denominator, rounded half away from zero, with a
// 64-bit intermediate; -1 when denominator is 0 or the result does not fit.
int MulDiv(int number, int numerator, int denominator);

// The screen's logical dots per inch, as the toolkit reports them (rounded).
int ScreenPixelsPerInch();

}  // namespace kestrune
