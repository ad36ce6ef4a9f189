// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Tells a component's own code whether the component still exists after a
/// call that may have run the message loop.

#include <kestrune/Export.h>

#include <memory>

namespace kestrune {

// A handler that the component raises may show a modal box, start a waiting
// receive or otherwise handle messages, and any of those messages may free the
// component. The frames of the component's code below such a call are still
// on the stack when it returns: each one watches the component's lifetime and
// returns at once, touching nothing of the component, once it has ended.

/// The lifetime of the object that holds it as a member.
///
/// \linkswith{net}
class KESTRUNE_API Lifetime {
public:
    /// A frame's view of one lifetime; it stays valid after the lifetime ends.
    class Watch {
    public:
        /// \param lifetime the lifetime to watch.
        explicit Watch(const Lifetime& lifetime) : token_(lifetime.token_) {}
        /// Whether the holder of the lifetime is gone.
        /// \return whether it is gone.
        bool Ended() const { return token_.expired(); }

    private:
        std::weak_ptr<const bool> token_;
    };

    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

private:
    // Ends when the owner's memory goes, however its destruction was started.
    std::shared_ptr<const bool> token_ = std::make_shared<const bool>(true);
};

}  // namespace kestrune
