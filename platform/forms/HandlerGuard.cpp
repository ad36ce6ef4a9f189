// SPDX-License-Identifier: MIT
#include "platform/forms/HandlerGuard.h"

#include <kestrune/application/Application.h>

namespace kestrune {

void RunHandler(TObject* sender, const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (...) {
        try {
            Application().HandleException(sender);
        } catch (...) {
            // The report itself failed (an OnException handler threw): there
            // is nobody left to tell, and the toolkit must not see it.
        }
    }
}

}  // namespace kestrune
