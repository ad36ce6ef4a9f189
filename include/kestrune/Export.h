// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The mark of the shared library's interface.

/// Marks a class or function as part of the interface of libkestrune-net.
/// The library is built with hidden visibility, so that only what carries
/// this mark is exported: its internals can change without breaking the
/// programs linked against it.
#define KESTRUNE_API __attribute__((visibility("default")))
