// SPDX-License-Identifier: MIT
// The text form reader on arbitrary text, with the network client and the
// test classes (a nesting widget, a form with fields and methods) to create.
// Every text is either read or refused with the reader's Exception; anything
// else escaping, or a crash, is a finding. A client whose text sets Connected
// opens its socket on the scripted socket layer, never on the network.

#include <string_view>

#include <kestrune/net/NetworkTCP.h>
#include <kestrune/testing/FakeSocketApi.h>
#include "fuzz/FuzzInputs.h"
#include "platform/components/Exceptions.h"
#include "platform/components/FormText.h"
#include "tests/components/TestComponents.h"

namespace kestrune::fuzz {

void RunFormReaderInput(Input input) {
    static const bool registered = [] {
        test::RegisterTestClasses();
        RegisterClass(TSimpleTCPClient::StaticClassInfo());
        return true;
    }();
    (void)registered;

    testing::FakeSocketApi fake;
    ScopedSocketApi scopedApi(fake);
    test::Journal().clear();
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    auto owner = MakeComponent<TComponent>();
    try {
        CreateComponentFromText(text, owner.get());
    } catch (const Exception&) {
        // Refused: the reader's own answer to a text it cannot read.
    }
}

}  // namespace kestrune::fuzz
