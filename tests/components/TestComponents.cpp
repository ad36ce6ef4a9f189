// SPDX-License-Identifier: MIT
#include "tests/components/TestComponents.h"

#include "platform/components/ClassBuilder.h"

namespace kestrune::test {

// Implements the components that the form text tests read and write, along with a journal of what
// was done to them. Width, caption, parent and Loaded calls add entries, while each class's
// Describe builds the class info through which the reader and writer reach its properties, events,
// fields and methods. RegisterTestClasses has to run before a text naming these classes is read.
// The journal is one static vector, made on first use and returned by reference, so that tests can
// compare and clear it.
std::vector<std::string>& Journal() {
    static std::vector<std::string> entries;
    return entries;
}

namespace {

std::string Loading(const TComponent& component) {
    return component.IsLoading() ? " loading" : "";
}

}  // namespace

// Name and loading state are read when the entry is made, so an entry shows the state at the time
// of the change, such as "Width Widget1 loading".
void TWidget::Record(const std::string& what) const {
    Journal().push_back(what + " " + Name() + Loading(*this));
}

void TWidget::SetWidth(std::int32_t width) {
    width_ = width;
    Record("Width");
}

void TWidget::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    Record("Caption");
}

void TWidget::SetParentComponent(TComponent* parent) {
    parent_ = parent;
    // A null parent is valid and logged as "none"; the check keeps its name from being read.
    Record("Parent=" + (parent != nullptr ? parent->Name() : std::string("none")));
}

// Searches what the root owns, since nested widgets belong to the root and not to the widget they
// stand in. The result keeps the root's order.
std::vector<TComponent*> TWidget::GetChildren(const TComponent& root) const {
    std::vector<TComponent*> children;
    for (std::size_t i = 0; i < root.ComponentCount(); ++i) {
        if (root.Components(i)->GetParentComponent() == this) {
            children.push_back(root.Components(i));
        }
    }
    return children;
}

void TWidget::Loaded() {
    // The base call ends the loading state, so it must come first for the entry below to lack the
    // loading suffix.
    TComponent::Loaded();
    Record("Loaded");
}

ClassInfo TWidget::Describe(DescribeKey) {
    using T = TWidget;
    // The order of these calls is the order in which the writer puts out the properties. The last
    // argument of the simple ones is the default at which a property is left out. Style has no
    // such argument, so it brings its own test and is written when the set has members.
    return Publish("TWidget")
        .Creatable()
        .Bool("Enabled", &T::Enabled, &T::SetEnabled, true)
        .Int("Width", &T::Width, &T::SetWidth, 0)
        .String("Caption", &T::Caption, &T::SetCaption, "")
        .Enum("Shape", &T::Shape, &T::SetShape,
              {{TShape::stCircle, "stCircle"}, {TShape::stSquare, "stSquare"}, {TShape::stTriangle, "stTriangle"}},
              TShape::stCircle)
        .Add(
            "Style", [](const TComponent& c) -> PropertyValue { return static_cast<const T&>(c).Style(); },
            [](TComponent& c, const PropertyValue& v, TComponent&) {
                static_cast<T&>(c).SetStyle(PropertyValueAs<IdentifierSet>(v));
            },
            [](const TComponent& c) { return !static_cast<const T&>(c).Style().members.empty(); })
        .Int("Port", &T::Port, &T::SetPort, 0)
        .EventProperty("OnClick", &T::OnClick)
        .EventProperty("OnResize", &T::OnResize)
        .Build();
}

ClassInfo TFancyWidget::Describe(DescribeKey) {
    using T = TFancyWidget;
    // Adds Glow alone; the properties of TWidget still apply to this class and come before it in
    // written text.
    return Publish("TFancyWidget").Creatable().Int("Glow", &T::Glow, &T::SetGlow, 0).Build();
}

void TTestForm::WidgetClick(TObject* Sender) {
    lastSender = Sender;
    ++clicks;
}

void TTestForm::WidgetResized(TObject* Sender, int Size) {
    lastSender = Sender;
    // Adds the size and not 1, so a test can see from the counter that the argument was passed on.
    clicks += Size;
}

// Picks the owned components that stand directly in the form. Inner, when its parent is Fancy1, is
// left out here and found by that widget's GetChildren.
std::vector<TComponent*> TTestForm::GetChildren(const TComponent& root) const {
    std::vector<TComponent*> children;
    for (std::size_t i = 0; i < root.ComponentCount(); ++i) {
        if (root.Components(i)->GetParentComponent() == this) {
            children.push_back(root.Components(i));
        }
    }
    return children;
}

void TTestForm::Loaded() {
    TComponent::Loaded();
    // The suffix records whether the field was already filled when the form's Loaded ran.
    Journal().push_back("Loaded " + Name() + (IsLoading() ? " loading" : "") +
                        (Widget1 != nullptr ? " with Widget1" : ""));
}

ClassInfo TTestForm::Describe(DescribeKey) {
    using T = TTestForm;
    // A component read under one of these field names is stored in the matching pointer, and one
    // of an unsuitable class is refused. The methods are listed so that events can be bound to
    // them by name and written back.
    return Publish("TTestForm")
        .Creatable()
        .Field("Widget1", &T::Widget1)
        .Field("Inner", &T::Inner)
        .Field("Fancy1", &T::Fancy1)
        .Method("WidgetClick", &T::WidgetClick)
        .Method("WidgetResized", &T::WidgetResized)
        .Build();
}

void RegisterTestClasses() {
    // The fixtures call this before each of their tests, so registering the same class again must
    // be harmless.
    RegisterClass(TWidget::StaticClassInfo());
    RegisterClass(TFancyWidget::StaticClassInfo());
    RegisterClass(TTestForm::StaticClassInfo());
}

}  // namespace kestrune::test
