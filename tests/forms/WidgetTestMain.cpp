// SPDX-License-Identifier: MIT
// Test entry for the widget tests: the toolkit exists once per process, as
// in a program, and runs offscreen unless a display platform is chosen.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/forms/Widgets.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The tests that run the application loop to its end do so in a child
    // process; "threadsafe" starts that child afresh, toolkit included.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    const kestrune::WidgetToolkit widgets = kestrune::InitializeWidgets(argc, argv);
    return RUN_ALL_TESTS();
}
