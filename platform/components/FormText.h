// SPDX-License-Identifier: MIT
#pragma once
// The readable text form of a stored component tree:
//
//   object Form1: TForm1
//     Caption = 'Kestrune v2.0 - Demo Basic v1.5'
//     ClientHeight = 452
//     object GroupBox4: TGroupBox
//       Left = 352
//       object CheckBox1: TCheckBox
//         OnClick = CheckBox1Click
//       end
//     end
//   end
//
// Values: integers, strings in single quotes (a quote doubled inside),
// identifiers, and sets in brackets. Nested objects follow the enclosing
// component's GetChildren.

#include <string>
#include <string_view>

#include <kestrune/components/Component.h>

namespace kestrune {

// Writes `root` and the components it encloses: published properties whose
// values are stored (not equal to their default), in declaration order.
std::string WriteComponentText(const TComponent& root);

// Reads a description into the existing `root` (whose class must match the
// description's): sets its properties, creates each nested component by class
// name (owned by root, its parent the enclosing component), sets their
// properties in the Loading state, binds events to root's published methods,
// assigns root's published fields by name, then calls Loaded() on every
// component read, root first, in the order read. Throws Exception on a
// malformed text, an unknown class or property, a value of the wrong kind, or
// objects nested more than 256 levels deep;
// the message ends with the line, as in "Class TFoo not found (line 3)". After
// a failure, what was read stays owned by root and nothing is left Loading.
// A root without a name takes the text's (with "_1", "_2"... appended when
// another component of its owner already has it).
void ReadComponentText(std::string_view text, TComponent& root);

// Creates the root from the class name in the text, with `owner`, and reads
// into it as above; the root is freed again when reading fails.
TComponent* CreateComponentFromText(std::string_view text, TComponent* owner);

}  // namespace kestrune
