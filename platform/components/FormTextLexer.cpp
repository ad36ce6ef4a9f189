// SPDX-License-Identifier: MIT
#include "platform/components/FormTextLexer.h"

#include <limits>

#include "platform/components/Exceptions.h"
#include "platform/components/SameText.h"

namespace kestrune {

namespace {

// Turns characters into tokens on demand: Next skips white space, looks at one or two characters
// and hands over to the scanner for a word, number or string, or takes a one-character symbol
// itself. The scanners share position_ and line_, and each leaves position_ just past what it
// consumed, where the next call resumes. Peek gives '\0' past the end, which ends the word and
// digit loops without a bounds check. Errors leave through Fail, which throws with the current
// line.
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// The -1 for any other character is what ends the digit loops. For 'B', the lower-case 'b' gives 1
// + 10 = 11.
int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    const char lower = AsciiLower(c);
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string AtLine(const std::string& message, int line) {
    return message + " (line " + std::to_string(line) + ")";
}

// The kind is checked too, so that a quoted string reading 'end' is not taken for the keyword.
bool FormToken::IsKeyword(std::string_view keyword) const {
    return kind == FormTokenKind::Identifier && SameText(text, keyword);
}

std::string FormToken::Describe() const {
    switch (kind) {
    case FormTokenKind::Identifier:
        return text;
    case FormTokenKind::Integer:
        return std::to_string(integer);
    case FormTokenKind::String:
        return "a string";
    case FormTokenKind::Symbol:
        return "'" + text + "'";
    case FormTokenKind::End:
        return "the end of the text";
    }
    return {};
}

FormToken FormTextLexer::Next() {
    SkipSpace();
    if (AtEnd()) {
        return FormToken{FormTokenKind::End, {}, 0, line_};
    }
    const char c = Peek();
    if (IsLetter(c)) {
        return Word();
    }
    // A minus sign starts a number only when a digit or '$' follows; otherwise it is reported as
    // an unexpected character.
    if (IsDigit(c) || c == '$' || (c == '-' && (IsDigit(Peek(1)) || Peek(1) == '$'))) {
        return Number();
    }
    if (c == '\'' || c == '#') {
        return String();
    }
    switch (c) {
    case '=':
    case ':':
    case '[':
    case ']':
    case ',':
    case '+':
        ++position_;
        return FormToken{FormTokenKind::Symbol, std::string(1, c), 0, line_};
    default:
        break;
    }
    // Through unsigned char, a byte above 127 is reported as a positive code, such as 233 rather
    // than -23.
    const auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code < 127) {
        Fail(std::string("Unexpected character '") + c + "'");
    }
    Fail("Unexpected character #" + std::to_string(code));
}

// The only place that counts lines. That is enough because no token can contain a line break.
void FormTextLexer::SkipSpace() {
    while (!AtEnd()) {
        const char c = Peek();
        if (c == '\n') {
            ++line_;
        }
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return;
        }
        ++position_;
    }
}

// A name, possibly dotted for a nested object's property: Font.Style.
FormToken FormTextLexer::Word() {
    const std::size_t start = position_;
    for (;;) {
        while (IsLetter(Peek()) || IsDigit(Peek())) {
            ++position_;
        }
        // A dot belongs to the name only when a letter or underscore follows, so "Font." yields
        // Font and leaves the dot for the next call to reject.
        if (Peek() != '.' || !IsLetter(Peek(1))) {
            break;
        }
        ++position_;
    }
    return FormToken{FormTokenKind::Identifier, std::string(text_.substr(start, position_ - start)), 0, line_};
}

// Decimal, or hexadecimal after '$', with an optional minus sign.
FormToken FormTextLexer::Number() {
    const bool negative = Peek() == '-';
    if (negative) {
        ++position_;
    }
    const bool hex = Peek() == '$';
    if (hex) {
        ++position_;
    }
    const std::uint64_t base = hex ? 16 : 10;
    // The magnitude may reach 2^63 for the most negative value.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    std::size_t digits = 0;
    for (int digit = 0; (digit = hex ? HexValue(Peek()) : (IsDigit(Peek()) ? Peek() - '0' : -1)) >= 0; ++digits) {
        const auto d = static_cast<std::uint64_t>(digit);
        // Tested before multiplying, so the magnitude cannot wrap. For a positive decimal ending
        // in 8, (limit - 8) / 10 is 922337203685477579, so 9223372036854775808 is refused, while
        // the same digits ending in 7 pass.
        if (magnitude > (limit - d) / base) {
            Fail("Integer out of range");
        }
        magnitude = magnitude * base + d;
        ++position_;
    }
    if (digits == 0) {
        Fail("Digits expected");
    }
    // Without this, "12ab" would split silently into the number 12 and the name ab.
    if (IsLetter(Peek())) {
        Fail(std::string("Unexpected character '") + Peek() + "' in a number");
    }
    std::int64_t value = 0;
    if (negative) {
        // 2^63 does not fit in int64_t, so one is taken off before the cast and again after
        // negating: -(2^63 - 1) - 1. Zero is handled apart because 0 - 1 would wrap.
        value = magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
    } else {
        value = static_cast<std::int64_t>(magnitude);
    }
    return FormToken{FormTokenKind::Integer, {}, value, line_};
}

// 'quoted runs' and #13 character codes, written without space between them.
FormToken FormTextLexer::String() {
    const int line = line_;
    std::string value;
    for (;;) {
        if (Peek() == '\'') {
            value += QuotedRun();
        } else if (Peek() == '#') {
            value += CharacterCode();
        } else {
            break;
        }
    }
    return FormToken{FormTokenKind::String, std::move(value), 0, line};
}

std::string FormTextLexer::QuotedRun() {
    ++position_;  // the opening quote
    std::string run;
    for (;;) {
        // The AtEnd test is essential: past the end Peek keeps returning '\0', which would be
        // appended without end.
        if (AtEnd() || Peek() == '\n' || Peek() == '\r') {
            Fail("Unterminated string");
        }
        const char c = Peek();
        ++position_;
        if (c != '\'') {
            run += c;
            continue;
        }
        // In 'It''s' the first inner quote is followed by another, so the pair adds one quote and
        // the run goes on to give It's.
        if (Peek() != '\'') {
            return run;  // the closing quote
        }
        run += '\'';  // a doubled quote stands for one
        ++position_;
    }
}

char FormTextLexer::CharacterCode() {
    ++position_;  // '#'
    const bool hex = Peek() == '$';
    if (hex) {
        ++position_;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // The range check after each digit keeps the value small enough never to overflow: #256 fails
    // when 25 * 10 + 6 exceeds 255.
    for (int digit = 0; (digit = hex ? HexValue(Peek()) : (IsDigit(Peek()) ? Peek() - '0' : -1)) >= 0; ++digits) {
        value = value * (hex ? 16u : 10u) + static_cast<unsigned>(digit);
        // Strings hold 8-bit characters.
        if (value > 255) {
            Fail("Character code out of range");
        }
        ++position_;
    }
    if (digits == 0) {
        Fail("Character code expected after '#'");
    }
    return static_cast<char>(static_cast<unsigned char>(value));
}

void FormTextLexer::Fail(const std::string& message) const {
    throw Exception(AtLine(message, line_));
}

}  // namespace kestrune
