// SPDX-License-Identifier: MIT
#pragma once
// Makes the form and control classes known to the form reader.

namespace kestrune {

// Registers TForm and every control class; later calls do nothing.
void RegisterFormClasses();

}  // namespace kestrune
