// SPDX-License-Identifier: MIT
// The class descriptions as a program reads them: one description per class,
// the same object whether the program or the library reads it.

#include <gtest/gtest.h>

#include <string>

#include <kestrune/components/ClassInfo.h>
#include <kestrune/net/NetworkTCP.h>

namespace {

using kestrune::ClassInfo;

// Runs first: the library has read the client's description while it loaded
// (it registers the class), so a program that built its own would move it.
TEST(Descriptions, AreBuiltOnceForTheLibraryAndTheProgram) {
    // Looked up before this test names StaticClassInfo, so the pointer reflects what the library
    // had set up by itself.
    const ClassInfo* registered = kestrune::FindClass("TSimpleTCPClient");
    ASSERT_NE(registered, nullptr);
    // The address of the property storage is kept as well. A description rebuilt in place would
    // keep its own address but could allocate its properties anew.
    const auto* firstProperty = registered->properties.data();
    const ClassInfo& read = kestrune::TSimpleTCPClient::StaticClassInfo();
    auto client = kestrune::MakeComponent<kestrune::TSimpleTCPClient>();
    EXPECT_EQ(&read, registered);
    // Asked through an instance, the class gives the same object as through the static function.
    EXPECT_EQ(&client->GetClassInfo(), &read);
    EXPECT_EQ(read.properties.data(), firstProperty) << "the description was built a second time";
    EXPECT_EQ(client->ClassName(), "TSimpleTCPClient");
}

TEST(Descriptions, NameEachClassWithItsParentAndWhetherItCanBeCreated) {
    struct Row {
        // A reference, since the checks compare addresses and a copy would no longer be the
        // class's description.
        const ClassInfo& info;
        std::string name;
        const ClassInfo* parent;
        bool creatable;
    };
    // The rows form one chain from root to leaf, each naming the row before it as parent. TObject
    // has none.
    const Row rows[] = {
        {kestrune::TObject::StaticClassInfo(), "TObject", nullptr, false},
        {kestrune::TComponent::StaticClassInfo(), "TComponent", &kestrune::TObject::StaticClassInfo(), true},
        {kestrune::TKestruneTimerComponent::StaticClassInfo(), "TKestruneTimerComponent",
         &kestrune::TComponent::StaticClassInfo(), false},
        {kestrune::TCustomSocket1::StaticClassInfo(), "TCustomSocket1",
         &kestrune::TKestruneTimerComponent::StaticClassInfo(), false},
        {kestrune::TSimpleTCPClient::StaticClassInfo(), "TSimpleTCPClient",
         &kestrune::TCustomSocket1::StaticClassInfo(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.info.name, row.name);
        EXPECT_EQ(row.info.parent, row.parent);
        // An empty create function marks a class that cannot be made from its description, such as
        // the two intermediate classes here.
        EXPECT_EQ(static_cast<bool>(row.info.create), row.creatable);
        // A class counts as inheriting from itself.
        EXPECT_TRUE(row.info.InheritsFrom(row.info));
        EXPECT_TRUE(row.info.InheritsFrom(kestrune::TObject::StaticClassInfo()));
        EXPECT_TRUE(row.info.methods.empty());
        EXPECT_TRUE(row.info.fields.empty());
        if (row.creatable) {
            // No owner is given, so the ComponentPtr frees the object at the end of the block. The
            // assertion after it stops the test before a null pointer is dereferenced.
            kestrune::ComponentPtr<kestrune::TComponent> made(row.info.create(nullptr));
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(&made->GetClassInfo(), &row.info);
        }
    }
    // Inheritance runs one way only: the parent does not inherit from its descendant.
    EXPECT_FALSE(kestrune::TComponent::StaticClassInfo().InheritsFrom(kestrune::TSimpleTCPClient::StaticClassInfo()));
}

TEST(Descriptions, FindInheritedItemsAndTheRegisteredClassByName) {
    const ClassInfo& client = kestrune::TSimpleTCPClient::StaticClassInfo();
    const auto all = client.AllProperties();
    // Fatal on failure, because front() on an empty list is undefined.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front()->name, "Tag");  // the root's first
    // The sum names only the leaf and TComponent, so it holds only while the two classes between
    // them and the root describe no properties themselves.
    EXPECT_EQ(all.size(), client.properties.size() + kestrune::TComponent::StaticClassInfo().properties.size());
    // "Tag" comes from TComponent and is found through the chain of parents. A name that no class
    // in the chain has gives null, not an exception.
    ASSERT_NE(client.FindProperty("Tag"), nullptr);
    ASSERT_NE(client.FindProperty("Host"), nullptr);
    EXPECT_EQ(client.FindProperty("Host")->name, "Host");
    EXPECT_EQ(client.FindProperty("NoSuchProperty"), nullptr);
    EXPECT_EQ(client.FindMethod("NoSuchMethod"), nullptr);
    EXPECT_EQ(client.FindField("NoSuchField"), nullptr);
    // Registered names are found without regard to case, and the result is the class's own
    // description, not a copy.
    EXPECT_EQ(kestrune::FindClass("tsimpletcpclient"), &client);
    EXPECT_EQ(kestrune::FindClass("TNoSuchClass"), nullptr);
}

}  // namespace
