// SPDX-License-Identifier: MIT
#include "platform/forms/BitBtn.h"

#include "platform/components/ClassBuilder.h"

namespace kestrune {

// Publishes the class as creatable under its name, adding no properties here.
ClassInfo TBitBtn::Describe(DescribeKey) {
    return Publish("TBitBtn").Creatable().Build();
}

}  // namespace kestrune
