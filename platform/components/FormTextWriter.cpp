// SPDX-License-Identifier: MIT
// The writer half of FormText.h.

#include <string>
#include <variant>

#include <kestrune/components/ClassInfo.h>
#include "platform/components/FormText.h"

namespace kestrune {

namespace {

// Printable ASCII goes inside quotes (a quote doubled); every other byte is
// written as a #NNN character code, so that the text stays plain ASCII and
// line breaks in a value cannot break the line structure.
std::string QuoteString(std::string_view value) {
    // The loop below would yield nothing for an empty value, and the property's line would end
    // right after the equals sign.
    if (value.empty()) {
        return "''";
    }
    std::string out;
    bool quoted = false;
    for (const char c : value) {
        // Plain char may be signed, so a byte above 127 could turn negative; as unsigned, byte
        // 0xE9 is written #233.
        const auto code = static_cast<unsigned char>(c);
        const bool printable = code >= 32 && code < 127;
        // A quote is written whenever the text passes between printable and coded bytes, so the
        // same test opens and closes a run. An a, a line feed and a b come out as 'a'#10'b'.
        if (printable != quoted) {
            out += '\'';
            quoted = printable;
        }
        if (!printable) {
            out += '#' + std::to_string(code);
        } else if (c == '\'') {
            out += "''";
        } else {
            out += c;
        }
    }
    // Only a value that ends in a printable character still has a run open; one that ends in a
    // character code has closed its quote already.
    if (quoted) {
        out += '\'';
    }
    return out;
}

// Picks the text form by the kind of value held: names go out bare and strings quoted, which tells
// the identifier clRed from the string 'clRed'. The visitor must accept each alternative of the
// variant or the code does not compile.
std::string FormatValue(const PropertyValue& value) {
    struct Formatter {
        std::string operator()(std::int64_t number) const { return std::to_string(number); }
        std::string operator()(const std::string& text) const { return QuoteString(text); }
        std::string operator()(const Identifier& identifier) const { return identifier.name; }
        std::string operator()(const IdentifierSet& set) const {
            std::string out = "[";
            for (std::size_t i = 0; i < set.members.size(); ++i) {
                if (i > 0) {
                    out += ", ";
                }
                out += set.members[i];
            }
            return out + "]";
        }
    };
    return std::visit(Formatter{}, value);
}

// Appends one object and, by recursion, all it contains. The root goes down unchanged because
// GetChildren asks for it at each level, while the level sets the indent of two spaces a step.
void WriteObject(std::string& out, const TComponent& component, const TComponent& root, std::size_t level) {
    const std::string indent(level * 2, ' ');
    out += indent + "object ";
    if (!component.Name().empty()) {
        out += component.Name() + ": ";
    }
    out += component.ClassName() + "\n";

    for (const PropertyInfo* property : component.GetClassInfo().AllProperties()) {
        if (!property->get) {
            continue;
        }
        // A property without an isStored test is written whatever its value.
        if (property->isStored && !property->isStored(component)) {
            continue;
        }
        out += indent + "  " + property->name + " = " + FormatValue(property->get(component)) + "\n";
    }
    // Children come after the properties and before this object's end line, so the nesting of the
    // text mirrors that of the components.
    for (const TComponent* child : component.GetChildren(root)) {
        if (child != nullptr) {
            WriteObject(out, *child, root, level + 1);
        }
    }

    out += indent + "end\n";
}

}  // namespace

std::string WriteComponentText(const TComponent& root) {
    std::string out;
    WriteObject(out, root, root, 0);
    return out;
}

}  // namespace kestrune
