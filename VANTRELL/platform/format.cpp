// The printf-style UTF-16 formatter.
#include "platform/format.h"

#include <cstdint>

namespace platform {

namespace {

// Bounded output: stores what fits in front of the final zero, counts everything.
// The capacity is at least 1.
class Output {
public:
    Output(char16_t* buffer, size_t capacity) : m_buffer(buffer), m_limit(capacity - 1) {}

    void Put(char16_t c) {
        if (m_written < m_limit) {
            m_buffer[m_written++] = c;
        }
        ++m_needed;
    }

    void Append(const char16_t* text, size_t length) {
        const size_t room = m_limit - m_written;
        const size_t stored = length < room ? length : room;
        for (size_t i = 0; i < stored; ++i) {
            m_buffer[m_written + i] = text[i];
        }
        m_written += stored;
        m_needed += length;
    }

    void Fill(char16_t c, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            Put(c);
        }
    }

    /// Writes the terminating zero; returns the number of characters stored.
    size_t Finish() {
        m_buffer[m_written] = 0;
        return m_written;
    }

    // The length of the full text without the zero. It differs from the stored count exactly when
    // something was cut, which FormatStringV uses to decide on a second pass.
    size_t Needed() const { return m_needed; }

private:
    char16_t* m_buffer;
    size_t m_limit;
    size_t m_written = 0;
    size_t m_needed = 0;
};

// The argument width chosen by the size prefix. It must match what the caller passed, since va_arg
// cannot check the type.
enum class Size { Default, Char, Short, Long64, SizeT, IntMax, PtrDiff };

struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    size_t width = 0;
    int precision = -1; // -1: none given
    Size size = Size::Default;
};

// Tests before subtracting, because the unsigned difference would wrap for text longer than the
// width.
size_t PadCount(size_t width, size_t length) {
    return width > length ? width - length : 0;
}

void PutPadded(Output& out, const Spec& spec, const char16_t* text, size_t length) {
    const size_t pad = PadCount(spec.width, length);
    if (!spec.left) {
        out.Fill(u' ', pad);
    }
    out.Append(text, length);
    if (spec.left) {
        out.Fill(u' ', pad);
    }
}

void PutInteger(Output& out, const Spec& spec, uint64_t magnitude, bool negative, unsigned base,
                bool upper) {
    const char16_t* digitSet = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
    char16_t digits[24];
    size_t count = 0;
    for (uint64_t rest = magnitude; rest != 0; rest /= base) {
        digits[count++] = digitSet[rest % base];
    }
    const size_t minimumDigits = spec.precision < 0 ? 1 : static_cast<size_t>(spec.precision);
    const size_t leadingZeros = PadCount(minimumDigits, count);

    char16_t prefix[2];
    size_t prefixLength = 0;
    if (negative) {
        prefix[prefixLength++] = u'-';
    } else if (spec.plus && base == 10) {
        prefix[prefixLength++] = u'+';
    } else if (spec.space && base == 10) {
        prefix[prefixLength++] = u' ';
    } else if (spec.alternate && base == 16 && magnitude != 0) {
        prefix[prefixLength++] = u'0';
        prefix[prefixLength++] = upper ? u'X' : u'x';
    }
    const bool octalZero = spec.alternate && base == 8 && leadingZeros == 0 &&
                           (count == 0 || digits[count - 1] != u'0');

    const size_t length = prefixLength + leadingZeros + count + (octalZero ? 1 : 0);
    const size_t pad = PadCount(spec.width, length);
    const bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
    if (!spec.left && !zeroPad) {
        out.Fill(u' ', pad);
    }
    out.Append(prefix, prefixLength);
    if (zeroPad) {
        out.Fill(u'0', pad);
    }
    out.Fill(u'0', leadingZeros + (octalZero ? 1 : 0));
    while (count != 0) {
        out.Put(digits[--count]);
    }
    if (spec.left) {
        out.Fill(u' ', pad);
    }
}

int64_t SignedArgument(Size size, va_list* args) {
    switch (size) {
    case Size::Char:
        return static_cast<signed char>(va_arg(*args, int));
    case Size::Short:
        return static_cast<short>(va_arg(*args, int));
    case Size::Long64:
        return va_arg(*args, long long);
    case Size::SizeT:
    case Size::PtrDiff:
        return static_cast<int64_t>(va_arg(*args, ptrdiff_t));
    case Size::IntMax:
        return static_cast<int64_t>(va_arg(*args, intmax_t));
    case Size::Default:
        break;
    }
    return va_arg(*args, int);
}

uint64_t UnsignedArgument(Size size, va_list* args) {
    switch (size) {
    case Size::Char:
        return static_cast<unsigned char>(va_arg(*args, unsigned));
    case Size::Short:
        return static_cast<unsigned short>(va_arg(*args, unsigned));
    case Size::Long64:
        return va_arg(*args, unsigned long long);
    case Size::SizeT:
    case Size::PtrDiff:
        return va_arg(*args, size_t);
    case Size::IntMax:
        return static_cast<uint64_t>(va_arg(*args, uintmax_t));
    case Size::Default:
        break;
    }
    return va_arg(*args, unsigned);
}

void PutString(Output& out, const Spec& spec, const char16_t* text) {
    if (text == nullptr) {
        text = u"(null)";
    }
    size_t length = 0;
    const size_t limit = spec.precision < 0 ? SIZE_MAX : static_cast<size_t>(spec.precision);
    while (length < limit && text[length] != 0) {
        ++length;
    }
    PutPadded(out, spec, text, length);
}

void PutNarrowString(Output& out, const Spec& spec, const char* text) {
    if (text == nullptr) {
        PutString(out, spec, nullptr);
        return;
    }
    size_t length = 0;
    const size_t limit = spec.precision < 0 ? SIZE_MAX : static_cast<size_t>(spec.precision);
    while (length < limit && text[length] != 0) {
        ++length;
    }
    const size_t pad = PadCount(spec.width, length);
    if (!spec.left) {
        out.Fill(u' ', pad);
    }
    for (size_t i = 0; i < length; ++i) {
        out.Put(static_cast<unsigned char>(text[i]));
    }
    if (spec.left) {
        out.Fill(u' ', pad);
    }
}

// Reads a decimal number or '*' (taken from the arguments) at *cursor.
int ReadCount(const char16_t*& cursor, va_list* args) {
    if (*cursor == u'*') {
        ++cursor;
        return va_arg(*args, int);
    }
    int value = 0;
    while (*cursor >= u'0' && *cursor <= u'9') {
        if (value < 100000) {
            value = value * 10 + (*cursor - u'0');
        }
        ++cursor;
    }
    return value;
}

void ReadFlags(const char16_t*& cursor, Spec& spec) {
    for (;; ++cursor) {
        switch (*cursor) {
        case u'-':
            spec.left = true;
            break;
        case u'0':
            spec.zero = true;
            break;
        case u'+':
            spec.plus = true;
            break;
        case u' ':
            spec.space = true;
            break;
        case u'#':
            spec.alternate = true;
            break;
        default:
            return;
        }
    }
}

void ReadWidthAndPrecision(const char16_t*& cursor, Spec& spec, va_list* args) {
    const int width = ReadCount(cursor, args);
    if (width < 0) {
        spec.left = true;
        spec.width = static_cast<size_t>(-static_cast<int64_t>(width));
    } else {
        spec.width = static_cast<size_t>(width);
    }
    if (*cursor == u'.') {
        ++cursor;
        const int precision = ReadCount(cursor, args);
        spec.precision = precision < 0 ? -1 : precision;
    }
}

void ReadSize(const char16_t*& cursor, Spec& spec) {
    switch (*cursor) {
    case u'h':
        ++cursor;
        spec.size = Size::Short;
        if (*cursor == u'h') {
            ++cursor;
            spec.size = Size::Char;
        }
        break;
    case u'l':
        ++cursor;
        if (*cursor == u'l') {
            ++cursor;
            spec.size = Size::Long64;
        }
        break;
    case u'z':
        ++cursor;
        spec.size = Size::SizeT;
        break;
    case u'j':
        ++cursor;
        spec.size = Size::IntMax;
        break;
    case u't':
        ++cursor;
        spec.size = Size::PtrDiff;
        break;
    case u'I':
        if (cursor[1] == u'6' && cursor[2] == u'4') {
            cursor += 3;
            spec.size = Size::Long64;
        } else if (cursor[1] == u'3' && cursor[2] == u'2') {
            cursor += 3;
        } else {
            ++cursor;
            spec.size = Size::SizeT;
        }
        break;
    default:
        break;
    }
}

// Formats the conversion at cursor (just behind its '%') and moves cursor past it. Returns
// false, with cursor on the offending character, when the conversion is unknown.
bool PutConversion(Output& out, const char16_t*& cursor, va_list* args) {
    Spec spec;
    ReadFlags(cursor, spec);
    ReadWidthAndPrecision(cursor, spec, args);
    ReadSize(cursor, spec);
    switch (*cursor) {
    case u'd':
    case u'i': {
        const int64_t value = SignedArgument(spec.size, args);
        const uint64_t magnitude =
            value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        PutInteger(out, spec, magnitude, value < 0, 10, false);
        break;
    }
    case u'u':
        PutInteger(out, spec, UnsignedArgument(spec.size, args), false, 10, false);
        break;
    case u'x':
    case u'X':
        PutInteger(out, spec, UnsignedArgument(spec.size, args), false, 16, *cursor == u'X');
        break;
    case u'o':
        PutInteger(out, spec, UnsignedArgument(spec.size, args), false, 8, false);
        break;
    case u'p': {
        spec.alternate = false;
        if (spec.precision < 0) {
            spec.precision = 2 * sizeof(void*);
        }
        const auto address = reinterpret_cast<uintptr_t>(va_arg(*args, void*));
        PutInteger(out, spec, address, false, 16, true);
        break;
    }
    case u'c': {
        const auto c = static_cast<char16_t>(va_arg(*args, int));
        PutPadded(out, spec, &c, 1);
        break;
    }
    case u's':
        if (spec.size == Size::Short) {
            PutNarrowString(out, spec, va_arg(*args, const char*));
        } else {
            PutString(out, spec, va_arg(*args, const char16_t*));
        }
        break;
    case u'%':
        out.Put(u'%');
        break;
    default:
        return false;
    }
    ++cursor;
    return true;
}

size_t FormatInto(Output& out, const char16_t* format, va_list* args) {
    const char16_t* cursor = format;
    while (*cursor != 0) {
        const char16_t* literal = cursor;
        while (*cursor != 0 && *cursor != u'%') {
            ++cursor;
        }
        out.Append(literal, static_cast<size_t>(cursor - literal));
        if (*cursor == 0) {
            break;
        }
        const char16_t* start = cursor++;
        if (!PutConversion(out, cursor, args)) {
            // Unknown or unfinished conversion: copy it as it stands.
            if (*cursor != 0) {
                ++cursor;
            }
            out.Append(start, static_cast<size_t>(cursor - start));
        }
    }
    return out.Finish();
}

} // namespace

size_t FormatV(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) {
    if (capacity == 0) {
        return 0;
    }
    Output out(buffer, capacity);
    va_list copy;
    va_copy(copy, args);
    const size_t written = FormatInto(out, format, &copy);
    va_end(copy);
    return written;
}

size_t Format(char16_t* buffer, size_t capacity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t written = FormatV(buffer, capacity, format, args);
    va_end(args);
    return written;
}

std::u16string FormatStringV(const char16_t* format, va_list args) {
    char16_t small[256];
    Output first(small, sizeof small / sizeof small[0]);
    va_list copy;
    va_copy(copy, args);
    const size_t written = FormatInto(first, format, &copy);
    va_end(copy);
    if (first.Needed() == written) {
        return std::u16string(small, written);
    }
    std::u16string text(first.Needed(), u'\0');
    Output second(text.data(), text.size() + 1);
    va_copy(copy, args);
    FormatInto(second, format, &copy);
    va_end(copy);
    return text;
}

std::u16string FormatString(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = FormatStringV(format, args);
    va_end(args);
    return text;
}

} // namespace platform
