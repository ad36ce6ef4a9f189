// SPDX-License-Identifier: MIT
#pragma once
// Small component classes for the tests: TWidget has a published property of
// every kind and keeps a parent, so that it can nest; TTestForm is a root with
// published fields and methods. Everything they see while being read goes
// into the shared journal, so that a test can check the order.

#include <cstdint>
#include <string>
#include <vector>

#include <kestrune/components/ClassInfo.h>
#include <kestrune/components/Component.h>
#include <kestrune/components/Event.h>

namespace kestrune::test {

std::vector<std::string>& Journal();

enum class TShape { stCircle, stSquare, stTriangle };

class TWidget : public Published<TWidget, TComponent> {
public:
    explicit TWidget(TComponent* owner) : Published(owner) {}

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    std::int32_t Width() const { return width_; }
    void SetWidth(std::int32_t width);
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    TShape Shape() const { return shape_; }
    void SetShape(TShape shape) { shape_ = shape; }
    const IdentifierSet& Style() const { return style_; }
    void SetStyle(IdentifierSet style) { style_ = std::move(style); }
    std::uint16_t Port() const { return port_; }
    void SetPort(std::uint16_t port) { port_ = port; }

    TNotifyEvent OnClick;
    Event<void(TObject* Sender, int Size)> OnResize;

    TComponent* GetParentComponent() const override { return parent_ != nullptr ? parent_ : Owner(); }
    void SetParentComponent(TComponent* parent) override;
    std::vector<TComponent*> GetChildren(const TComponent& root) const override;
    void Loaded() override;

    static ClassInfo Describe(DescribeKey);

private:
    void Record(const std::string& what) const;

    TComponent* parent_ = nullptr;
    bool enabled_ = true;
    std::int32_t width_ = 0;
    std::string caption_;
    TShape shape_ = TShape::stCircle;
    IdentifierSet style_;
    std::uint16_t port_ = 0;
};

// Adds one property, to show where a descendant's properties go.
class TFancyWidget : public Published<TFancyWidget, TWidget> {
public:
    explicit TFancyWidget(TComponent* owner) : Published(owner) {}

    std::int32_t Glow() const { return glow_; }
    void SetGlow(std::int32_t glow) { glow_ = glow; }

    static ClassInfo Describe(DescribeKey);

private:
    std::int32_t glow_ = 0;
};

class TTestForm : public Published<TTestForm, TComponent> {
public:
    explicit TTestForm(TComponent* owner) : Published(owner) {}

    // Published fields, assigned by the reader.
    TWidget* Widget1 = nullptr;
    TWidget* Inner = nullptr;
    TFancyWidget* Fancy1 = nullptr;

    // Published methods.
    void WidgetClick(TObject* Sender);
    void WidgetResized(TObject* Sender, int Size);

    TObject* lastSender = nullptr;
    int clicks = 0;

    std::vector<TComponent*> GetChildren(const TComponent& root) const override;
    void Loaded() override;

    static ClassInfo Describe(DescribeKey);
};

// Registers the classes above with the reader's registry.
void RegisterTestClasses();

}  // namespace kestrune::test
