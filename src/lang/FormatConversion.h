// FormatConversion: one conversion of a Format format, from its '%' to its character.
//
// Format parses each conversion with it while formatting, and FormatLiteral while a call is
// compiled, so that the two read every format alike. A conversion points into the format it was
// parsed from and must not outlive it.
#pragma once

#include "lang/FormatArgument.h"

#include <array>
#include <climits>

class FormatConversion {
public:
    // Parses the conversion whose '%' is at p: at most one flag ('-' or '+'), a width, a '.'
    // precision, at most two size letters 'l', then the character. A '#' after the '%' is left
    // for the caller to refuse.
    constexpr explicit FormatConversion(const char* p) {
        // Parsed through a local pointer, which stays in a register, and stored once.
        const char* f = p + 1;
        if (*f == '-' || *f == '+')
            flag = *f++;
        width = readDecimal(f);
        if (*f == '.') {
            ++f;
            precision = readDecimal(f);
        }
        int letters = 0;
        while (letters < 2 && *f == 'l') {
            ++letters;
            ++f;
        }
        sizeLetters = letters;
        character = *f;
        end = character ? f + 1 : f;
    }

    // The kind of argument the conversion takes, or End for "%%", which takes none. Throws
    // IllegalArgumentException for "%Z" and for a character that is no conversion.
    constexpr FormatArgument::Kind wanted() const {
        const unsigned char c = static_cast<unsigned char>(character);
        const FormatArgument::Kind kind =
            c < 128 ? wantedByCharacter[sizeLetters == 2][c] : FormatArgument::Unfit;
        if (kind == FormatArgument::Unfit)
            refuse();
        return kind;
    }

    char flag = 0;           // '-', '+' or 0
    long long width = 0;     // saturates at INT_MAX
    long long precision = 0; // saturates at INT_MAX
    int sizeLetters = 0;     // 1 for "l", 2 for "ll"
    char character = 0;      // 0 when the format ends inside the conversion
    const char* end;         // past the character

private:
    // Reads a run of decimal digits at f; a value beyond any string's size saturates at INT_MAX.
    static constexpr long long readDecimal(const char*& f) {
        long long value = 0;
        while (*f >= '0' && *f <= '9') {
            if (value < INT_MAX)
                value = value * 10 + (*f - '0');
            ++f;
        }
        return value < INT_MAX ? value : INT_MAX;
    }

    // What each character takes as a conversion, after no size letter or "l" ([0]) and after
    // "ll" ([1]); Unfit where it is no conversion. A table rather than a switch: it is looked up
    // once for every conversion formatted.
    using KindTable = std::array<std::array<FormatArgument::Kind, 128>, 2>;
    static constexpr KindTable wantedByCharacter = [] {
        KindTable table{};
        for (int ll = 0; ll < 2; ++ll) {
            std::array<FormatArgument::Kind, 128>& row = table[ll];
            row.fill(FormatArgument::Unfit);
            row['%'] = FormatArgument::End;
            row['c'] = FormatArgument::Integer32;
            for (const char c : {'d', 'u', 'x', 'X', 'o'})
                row[c] = ll ? FormatArgument::Integer64 : FormatArgument::Integer32;
            for (const char c : {'e', 'E', 'f', 'g', 'G'})
                row[c] = FormatArgument::Floating;
            row['s'] = FormatArgument::Text;
            row['z'] = row['q'] = FormatArgument::Descriptor;
            row['P'] = FormatArgument::Address;
        }
        return table;
    }();

    // Throws "Format %Z no longer supported", or "Format %" + the character + " not supported".
    [[noreturn]] void refuse() const;
};
