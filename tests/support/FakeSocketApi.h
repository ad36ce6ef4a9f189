// SPDX-License-Identifier: MIT
#pragma once
// The scripted socket layer moved to the testing library (Kestrune::testing);
// this path keeps older includes building.
#include <kestrune/testing/FakeSocketApi.h>
