// SPDX-License-Identifier: MIT
// The reader half of FormText.h: a recursive descent over FormTextLexer's
// tokens that applies each property as soon as it is read.

#include <exception>
#include <string>
#include <vector>

#include <kestrune/components/ClassInfo.h>
#include "platform/components/Exceptions.h"
#include "platform/components/FormText.h"
#include "platform/components/FormTextLexer.h"
#include "platform/components/SameText.h"

namespace kestrune {

namespace {

// Each nested object takes a few frames of stack; a text nested thousands of
// levels deep would exhaust it. Real forms nest a handful of levels.
constexpr int kMaxNesting = 256;

struct ObjectHeader {
    std::string name;
    std::string className;
    int line = 1;
};

// A new component of the class the header names, owned by `owner`.
TComponent* CreateInstanceOf(const ObjectHeader& header, TComponent* owner) {
    const ClassInfo* info = FindClass(header.className);
    if (info == nullptr) {
        throw Exception(AtLine("Class " + header.className + " not found", header.line));
    }
    if (!info->create) {
        throw Exception(AtLine("Class " + header.className + " cannot be created", header.line));
    }
    return info->create(owner);
}

class FormReader {
public:
    explicit FormReader(std::string_view text) : lexer_(text) { Advance(); }

    // `object Name: Class`, or `object Class` for an unnamed component.
    ObjectHeader ReadHeader();
    // Reads the body that follows `header` into `root`, then assigns fields
    // and calls Loaded() on everything read.
    void ReadRoot(TComponent& root, const ObjectHeader& header);

private:
    struct ReadComponent {
        TComponent* component;
        int line;
    };

    void ReadBody(TComponent& component);
    void ReadNested(TComponent& parent);
    void ReadProperty(TComponent& component);
    PropertyValue ReadValue();
    void AssignFields();
    void CallLoaded();

    void Advance() { token_ = lexer_.Next(); }
    std::string ExpectIdentifier(std::string_view what);
    void ExpectSymbol(char symbol);
    [[noreturn]] void Fail(const std::string& message) const { throw Exception(AtLine(message, token_.line)); }

    FormTextLexer lexer_;
    FormToken token_;
    TComponent* root_ = nullptr;
    int nesting_ = 0;                  // objects open around the current token, the root not counted
    std::vector<ReadComponent> read_;  // root first, then in the order read
};

ObjectHeader FormReader::ReadHeader() {
    ObjectHeader header;
    header.line = token_.line;
    if (!token_.IsKeyword("object")) {
        Fail("'object' expected but found " + token_.Describe());
    }
    Advance();
    std::string first = ExpectIdentifier("Component name");
    if (token_.IsSymbol(':')) {
        Advance();
        header.name = std::move(first);
        header.className = ExpectIdentifier("Class name");
    } else {
        header.className = std::move(first);
    }
    return header;
}

// A name that no sibling of the root uses: the text's name, or that name with
// a number appended, so that a second form of one class can be created.
std::string UniqueRootName(const TComponent& root, const std::string& name) {
    const TComponent* owner = root.Owner();
    std::string candidate = name;
    for (int suffix = 1; owner != nullptr; ++suffix) {
        const TComponent* existing = owner->FindComponent(candidate);
        if (existing == nullptr || existing == &root) {
            break;
        }
        candidate = name + "_" + std::to_string(suffix);
    }
    return candidate;
}

void FormReader::ReadRoot(TComponent& root, const ObjectHeader& header) {
    root_ = &root;
    if (root.Name().empty() && !header.name.empty()) {
        try {
            root.SetName(UniqueRootName(root, header.name));
        } catch (const Exception& error) {
            throw Exception(AtLine(error.Message(), header.line));
        }
    }
    read_.push_back({&root, header.line});
    root.SetLoading(true);
    try {
        ReadBody(root);
        if (token_.kind != FormTokenKind::End) {
            Fail("End of text expected but found " + token_.Describe());
        }
        AssignFields();
    } catch (...) {
        // What was read stays owned by the root, but nothing may be left
        // waiting for a Loaded() that will not come.
        for (const ReadComponent& entry : read_) {
            entry.component->SetLoading(false);
        }
        throw;
    }
    CallLoaded();
}

void FormReader::ReadBody(TComponent& component) {
    for (;;) {
        if (token_.IsKeyword("end")) {
            Advance();
            return;
        }
        if (token_.IsKeyword("object")) {
            ReadNested(component);
        } else if (token_.kind == FormTokenKind::Identifier) {
            ReadProperty(component);
        } else {
            Fail("'end' expected but found " + token_.Describe());
        }
    }
}

void FormReader::ReadNested(TComponent& parent) {
    const ObjectHeader header = ReadHeader();
    if (nesting_ >= kMaxNesting) {
        throw Exception(
            AtLine("Objects nested more than " + std::to_string(kMaxNesting) + " levels deep", header.line));
    }
    TComponent* component = CreateInstanceOf(header, root_);
    read_.push_back({component, header.line});
    try {
        component->SetName(header.name);
    } catch (const Exception& error) {
        throw Exception(AtLine(error.Message(), header.line));
    }
    component->SetLoading(true);
    component->SetParentComponent(&parent);
    ++nesting_;
    ReadBody(*component);
    --nesting_;
}

void FormReader::ReadProperty(TComponent& component) {
    const int line = token_.line;
    const std::string name = token_.text;
    Advance();
    ExpectSymbol('=');

    const ClassInfo& info = component.GetClassInfo();
    const PropertyInfo* property = info.FindProperty(name);
    if (property == nullptr) {
        throw Exception(AtLine("Property " + name + " not found in " + info.name, line));
    }
    if (!property->set) {
        throw Exception(AtLine("Property " + info.name + "." + name + " is read-only", line));
    }

    const PropertyValue value = ReadValue();
    try {
        property->set(component, value, *root_);
    } catch (const Exception& error) {
        const std::string owner = component.Name().empty() ? info.name : component.Name();
        throw Exception(AtLine("Error reading " + owner + "." + property->name + ": " + error.Message(), line));
    }
}

PropertyValue FormReader::ReadValue() {
    switch (token_.kind) {
    case FormTokenKind::Integer: {
        const std::int64_t value = token_.integer;
        Advance();
        return value;
    }
    case FormTokenKind::String: {
        // A long string may be continued on the next line after '+'.
        std::string value = token_.text;
        Advance();
        while (token_.IsSymbol('+')) {
            Advance();
            if (token_.kind != FormTokenKind::String) {
                Fail("String expected but found " + token_.Describe());
            }
            value += token_.text;
            Advance();
        }
        return value;
    }
    case FormTokenKind::Identifier: {
        Identifier value{token_.text};
        Advance();
        return value;
    }
    case FormTokenKind::Symbol:
        if (token_.IsSymbol('[')) {
            Advance();
            IdentifierSet set;
            if (!token_.IsSymbol(']')) {
                set.members.push_back(ExpectIdentifier("Set member"));
                while (token_.IsSymbol(',')) {
                    Advance();
                    set.members.push_back(ExpectIdentifier("Set member"));
                }
            }
            ExpectSymbol(']');
            return set;
        }
        break;
    case FormTokenKind::End:
        break;
    }
    Fail("Property value expected but found " + token_.Describe());
}

void FormReader::AssignFields() {
    const ClassInfo& info = root_->GetClassInfo();
    for (std::size_t i = 1; i < read_.size(); ++i) {
        TComponent& component = *read_[i].component;
        if (component.Name().empty()) {
            continue;
        }
        const FieldInfo* field = info.FindField(component.Name());
        if (field == nullptr) {
            continue;
        }
        try {
            field->assign(*root_, component);
        } catch (const Exception& error) {
            throw Exception(AtLine(error.Message(), read_[i].line));
        }
    }
}

// Every component gets its Loaded(), even when an earlier one throws; the
// first exception is passed on afterwards.
void FormReader::CallLoaded() {
    std::exception_ptr first;
    for (const ReadComponent& entry : read_) {
        try {
            entry.component->Loaded();
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
            entry.component->SetLoading(false);
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

std::string FormReader::ExpectIdentifier(std::string_view what) {
    if (token_.kind != FormTokenKind::Identifier) {
        Fail(std::string(what) + " expected but found " + token_.Describe());
    }
    std::string text = token_.text;
    Advance();
    return text;
}

void FormReader::ExpectSymbol(char symbol) {
    if (!token_.IsSymbol(symbol)) {
        Fail(std::string("'") + symbol + "' expected but found " + token_.Describe());
    }
    Advance();
}

}  // namespace

void ReadComponentText(std::string_view text, TComponent& root) {
    FormReader reader(text);
    const ObjectHeader header = reader.ReadHeader();
    if (!SameText(header.className, root.ClassName())) {
        throw Exception(
            AtLine("The text describes a " + header.className + ", not a " + root.ClassName(), header.line));
    }
    reader.ReadRoot(root, header);
}

TComponent* CreateComponentFromText(std::string_view text, TComponent* owner) {
    FormReader reader(text);
    const ObjectHeader header = reader.ReadHeader();
    TComponent* root = CreateInstanceOf(header, owner);
    try {
        reader.ReadRoot(*root, header);
    } catch (...) {
        root->Free();
        throw;
    }
    return root;
}

}  // namespace kestrune
