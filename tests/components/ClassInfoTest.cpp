// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/components/ClassBuilder.h"
#include "platform/components/Exceptions.h"
#include "tests/components/TestComponents.h"

namespace kestrune::test {
namespace {

// Tests the run-time class descriptions: lookup by name, inheritance, and the accessors that turn
// a generic PropertyValue into a typed property and back. TFancyWidget, TWidget and TComponent
// form the chain of ancestors. Many checks compare addresses, because a lookup has to return the
// very description that the class or builder holds and not an equal copy. Property lists are
// compared by name and in order.
std::vector<std::string> Names(const std::vector<const PropertyInfo*>& properties) {
    std::vector<std::string> names;
    for (const PropertyInfo* p : properties) {
        names.push_back(p->name);
    }
    return names;
}

TEST(ClassInfoTest, RegistryFindsClassesByNameInAnyCaseAndKeepsTheFirst) {
    RegisterTestClasses();
    EXPECT_EQ(FindClass("twidget"), &TWidget::StaticClassInfo());
    EXPECT_EQ(FindClass("TNoSuchClass"), nullptr);

    ClassInfo impostor;
    impostor.name = "TWidget";
    // The name is taken, so this registration must change nothing; otherwise the registry would
    // keep pointing to a local object after the test.
    RegisterClass(impostor);
    EXPECT_EQ(FindClass("TWidget"), &TWidget::StaticClassInfo());
}

TEST(ClassInfoTest, InheritedItemsAreFoundAndListedAncestorsFirst) {
    const ClassInfo& fancy = TFancyWidget::StaticClassInfo();
    EXPECT_TRUE(fancy.InheritsFrom(TWidget::StaticClassInfo()));
    EXPECT_TRUE(fancy.InheritsFrom(TComponent::StaticClassInfo()));
    EXPECT_FALSE(TWidget::StaticClassInfo().InheritsFrom(fancy));

    // Ancestors come first, so Glow, which TWidget lacks, stands last.
    EXPECT_EQ(Names(fancy.AllProperties()), (std::vector<std::string>{"Tag", "Enabled", "Width", "Caption", "Shape",
                                                                      "Style", "Port", "OnClick", "OnResize", "Glow"}));
    EXPECT_NE(fancy.FindProperty("tag"), nullptr);
    EXPECT_NE(fancy.FindProperty("Glow"), nullptr);
    EXPECT_EQ(TWidget::StaticClassInfo().FindProperty("Glow"), nullptr);
    EXPECT_NE(TTestForm::StaticClassInfo().FindMethod("widgetclick"), nullptr);
    EXPECT_NE(TTestForm::StaticClassInfo().FindField("Widget1"), nullptr);
    EXPECT_EQ(TTestForm::StaticClassInfo().FindField("Nothing"), nullptr);
}

TEST(ClassInfoTest, AnInstanceReportsItsOwnClassThroughAnyBase) {
    auto fancy = MakeComponent<TFancyWidget>();
    // Through a TObject reference the class must come from the object itself, not from the
    // declared type.
    const TObject& object = *fancy;
    EXPECT_EQ(&object.GetClassInfo(), &TFancyWidget::StaticClassInfo());
    EXPECT_EQ(object.ClassName(), "TFancyWidget");
    EXPECT_EQ(TFancyWidget::StaticClassInfo().parent, &TWidget::StaticClassInfo());
}

TEST(ClassInfoTest, RedeclaredPropertyKeepsItsAncestorsPlace) {
    ClassInfo derived = ClassBuilder<TWidget>("TRedeclaring", &TWidget::StaticClassInfo())
                            .Int("Width", &TWidget::Width, &TWidget::SetWidth, 100)
                            .Build();
    const std::vector<const PropertyInfo*> all = derived.AllProperties();
    // Redeclaring Width adds no second entry and moves nothing. Index 2, after Tag and Enabled,
    // now leads to the derived description. The list points into `derived`, which has to outlive
    // it.
    EXPECT_EQ(Names(all), Names(TWidget::StaticClassInfo().AllProperties()));
    EXPECT_EQ(all[2], &derived.properties[0]);
    EXPECT_EQ(derived.FindProperty("Width"), &derived.properties[0]);
}

TEST(ClassInfoTest, BooleanValuesAreTrueOrFalseInAnyCase) {
    struct Case {
        PropertyValue value;
        bool valid;
        bool expected;
    };
    // Only the identifiers True and False are accepted. The number 1 and the string "True" throw,
    // so the kind of value counts as well as its text; `expected` is not read in those rows.
    const Case cases[] = {
        {Identifier{"True"}, true, true},  {Identifier{"FALSE"}, true, false}, {Identifier{"true"}, true, true},
        {Identifier{"Yes"}, false, false}, {std::int64_t{1}, false, false},    {std::string("True"), false, false},
    };
    for (const Case& c : cases) {
        if (c.valid) {
            EXPECT_EQ(PropertyValueAsBool(c.value), c.expected);
        } else {
            EXPECT_THROW(PropertyValueAsBool(c.value), Exception);
        }
    }
}

TEST(ClassInfoTest, BuiltAccessorsConvertAndCheckValues) {
    auto widget = MakeComponent<TWidget>();
    const ClassInfo& info = widget->GetClassInfo();
    // Both helpers need a name that exists, since FindProperty returns null for an unknown one.
    auto set = [&](const char* name, PropertyValue value) {
        info.FindProperty(name)->set(*widget, value, *widget);
    };
    auto get = [&](const char* name) {
        return info.FindProperty(name)->get(*widget);
    };

    set("Port", std::int64_t{65535});
    EXPECT_EQ(widget->Port(), 65535);
    // 65536 is one past the highest port, and -1 must be refused rather than wrap round to 65535.
    // For Width, 1 << 31 is 2147483648, one more than a 32-bit int holds.
    EXPECT_THROW(set("Port", std::int64_t{65536}), Exception);
    EXPECT_THROW(set("Port", std::int64_t{-1}), Exception);
    EXPECT_THROW(set("Width", std::int64_t{1} << 31), Exception);
    // A refused value leaves the earlier one in place.
    EXPECT_EQ(widget->Port(), 65535);

    set("Shape", Identifier{"STSQUARE"});
    EXPECT_EQ(widget->Shape(), TShape::stSquare);
    // Names are matched in any case, but reading back gives the declared spelling.
    EXPECT_EQ(get("Shape"), PropertyValue(Identifier{"stSquare"}));
    EXPECT_THROW(set("Shape", Identifier{"stHexagon"}), Exception);
    EXPECT_THROW(set("Caption", std::int64_t{3}), Exception);

    // Enabled is not stored while it has its initial value; setting it to False makes it differ,
    // and then it is.
    EXPECT_FALSE(info.FindProperty("Enabled")->isStored(*widget));
    set("Enabled", Identifier{"False"});
    EXPECT_TRUE(info.FindProperty("Enabled")->isStored(*widget));
    EXPECT_EQ(get("Enabled"), PropertyValue(Identifier{"False"}));
}

}  // namespace
}  // namespace kestrune::test
