// SPDX-License-Identifier: MIT
#pragma once
// Splits the text form of a component tree into tokens, keeping each token's
// line for error messages. Strings arrive decoded: quoted runs and #NNN
// character codes written next to each other make one string token.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

enum class FormTokenKind { Identifier, Integer, String, Symbol, End };

struct FormToken {
    FormTokenKind kind = FormTokenKind::End;
    std::string text;          // identifier (dots included), decoded string, or the symbol character
    std::int64_t integer = 0;  // for Integer
    int line = 1;

    bool IsSymbol(char symbol) const { return kind == FormTokenKind::Symbol && text.size() == 1 && text[0] == symbol; }
    bool IsKeyword(std::string_view keyword) const;
    // How the token reads in an error message.
    std::string Describe() const;
};

class FormTextLexer {
public:
    explicit FormTextLexer(std::string_view text) : text_(text) {}

    // The next token; FormTokenKind::End, repeatedly, at the end of the text.
    // Throws Exception for a character that starts no token, an unterminated
    // string, a character code above 255 or an integer out of range.
    FormToken Next();

private:
    void SkipSpace();
    FormToken Word();
    FormToken Number();
    FormToken String();
    std::string QuotedRun();
    char CharacterCode();
    [[noreturn]] void Fail(const std::string& message) const;

    bool AtEnd() const { return position_ >= text_.size(); }
    char Peek(std::size_t ahead = 0) const {
        return position_ + ahead < text_.size() ? text_[position_ + ahead] : '\0';
    }

    std::string_view text_;
    std::size_t position_ = 0;
    int line_ = 1;
};

// Appends " (line N)": every reader error names the line.
std::string AtLine(const std::string& message, int line);

}  // namespace kestrune
