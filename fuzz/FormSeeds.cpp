// SPDX-License-Identifier: MIT
// Writes the form reader's seeds into the folder given: the writer's text of
// each class that a text can create, with its properties away from their
// defaults so that every kind of value appears.

#include <cstdio>
#include <fstream>
#include <string>

#include <kestrune/net/NetworkTCP.h>
#include "platform/components/FormText.h"
#include "tests/components/TestComponents.h"

using namespace kestrune;

namespace {

void Write(const std::string& folder, const std::string& name, const TComponent& root) {
    // The temporary stream is flushed and closed when this statement ends, so each seed is
    // complete before the next component is built. An existing file of that name is overwritten;
    // the folder must already exist, since a stream creates files but no directories.
    std::ofstream(folder + "/" + name + ".txt") << WriteComponentText(root);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // Comes before the form's text is read below, because that text names test classes for the
    // reader to create.
    test::RegisterTestClasses();

    auto component = MakeComponent<TComponent>();
    component->SetName("Component1");
    component->SetTag(3);
    Write(folder, "TComponent", *component);

    auto client = MakeComponent<TSimpleTCPClient>();
    client->SetName("SimpleTCPClient1");
    client->SetHost("127.0.0.1");
    client->SetPort(6379);
    client->SetAutoReconnect(true);
    client->SetAutoReconnectInterval(500);
    client->SetAllowChangeHostAndPortOnConnection(true);
    Write(folder, "TSimpleTCPClient", *client);

    auto widget = MakeComponent<test::TWidget>();
    widget->SetName("Widget1");
    widget->SetEnabled(false);
    widget->SetWidth(-12);
    // An apostrophe and a tab cannot stand as they are between the text form's quotes, so this
    // caption makes the writer use its notation for both.
    widget->SetCaption("It's\tquoted");
    widget->SetShape(test::TShape::stTriangle);
    widget->SetStyle(IdentifierSet{{"bold", "italic"}});
    widget->SetPort(80);
    Write(folder, "TWidget", *widget);

    auto fancy = MakeComponent<test::TFancyWidget>();
    fancy->SetName("Fancy1");
    fancy->SetGlow(7);
    fancy->SetCaption("glow");
    Write(folder, "TFancyWidget", *fancy);

    // Built from text rather than by setters, which gives nested objects and events bound to the
    // form's methods by name. Inner's caption joins quoted pieces and character codes: 5 letters,
    // CR, LF and 4 letters make 11 characters. What is saved is the writer's rendering of the
    // form, not this literal.
    auto form = MakeComponent<test::TTestForm>();
    ReadComponentText(
        "object Form1: TTestForm\n"
        "  Tag = 1\n"
        "  object Fancy1: TFancyWidget\n"
        "    Glow = 2\n"
        "    OnClick = WidgetClick\n"
        "    OnResize = WidgetResized\n"
        "    object Inner: TWidget\n"
        "      Caption = 'inner'#13#10'line'\n"
        "    end\n"
        "  end\n"
        "  object SimpleTCPClient1: TSimpleTCPClient\n"
        "    Host = 'localhost'\n"
        "  end\n"
        "end\n",
        *form);
    Write(folder, "TTestForm", *form);
    return 0;
}
