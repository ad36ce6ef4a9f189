// SPDX-License-Identifier: MIT
#include "platform/components/Exceptions.h"

namespace kestrune {

void Abort() {
    throw EAbort("Operation aborted");
}

}  // namespace kestrune
