// Version resources in the binary layout of a Windows VS_VERSIONINFO block: building and reading.
//
// A version resource is a tree of nodes. Each node is a 16-bit length (of the node with its
// children), a 16-bit value length, a 16-bit type (1 text, 0 binary), a zero-terminated UTF-16
// key, padding to 32 bits, the value, padding to 32 bits and the child nodes, each starting on a
// 32-bit boundary. The root "VS_VERSION_INFO" holds the fixed file information record and two
// children: "StringFileInfo" with one string table named by language and code page ("040904B0")
// and "VarFileInfo" with the "Translation" list. The builder is constexpr, so the build embeds the
// library's own record with the same code the tests use to build theirs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace platform {

/// Signature in the first field of a fixed file information record.
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
/// Version of the fixed file information record's layout (1.0).
inline constexpr uint32_t kFixedFileInfoStrucVersion = 0x00010000;

/// The fixed file information record at the root of a version resource: 52 bytes in the
/// layout of Windows' VS_FIXEDFILEINFO. Each version is two 32-bit words: the most significant
/// holds major and minor, the least significant build and revision (16 bits each, high first).
struct FixedFileInfo {
    uint32_t dwSignature;
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;
    uint32_t dwFileVersionLS;
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);

/// A four-part version number.
struct VersionNumber {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint16_t revision = 0;
};

/// One entry of the translation list: a language identifier and a code page.
struct VersionTranslation {
    uint16_t language = 0;
    uint16_t codePage = 0;
};

/// One named text of the string table.
struct VersionString {
    std::u16string_view key;
    std::u16string_view value;
};

/// Everything a version resource says. The spans must outlive the build.
struct VersionResourceValues {
    VersionNumber fileVersion;
    VersionNumber productVersion;
    uint32_t fileFlagsMask = 0x3F;
    uint32_t fileFlags = 0;
    uint32_t fileOS = 0x00040004; ///< 32-bit Windows NT
    uint32_t fileType = 2;        ///< a dynamic-link library
    uint32_t fileSubtype = 0;
    VersionTranslation stringTable; ///< names the one string table ("%04X%04X")
    std::span<const VersionString> strings;
    std::span<const VersionTranslation> translations;
};

namespace version_resource_detail {

// Appends little-endian bytes to a buffer, or only counts them when there is none, so that one
// routine both sizes and fills a resource.
class ByteWriter {
public:
    constexpr explicit ByteWriter(uint8_t* out) : out_(out) {}

    constexpr size_t Offset() const { return size_; }

    constexpr void Put8(uint8_t value) {
        if (out_ != nullptr) {
            out_[size_] = value;
        }
        ++size_;
    }
    constexpr void Put16(uint16_t value) {
        Put8(static_cast<uint8_t>(value));
        Put8(static_cast<uint8_t>(value >> 8));
    }
    constexpr void Put32(uint32_t value) {
        Put16(static_cast<uint16_t>(value));
        Put16(static_cast<uint16_t>(value >> 16));
    }
    constexpr void PutText(std::u16string_view text) {
        for (char16_t c : text) {
            Put16(c);
        }
        Put16(0);
    }
    constexpr void AlignTo32Bits() {
        while (size_ % 4 != 0) {
            Put8(0);
        }
    }
    constexpr void Patch16(size_t offset, uint16_t value) {
        if (out_ != nullptr) {
            out_[offset] = static_cast<uint8_t>(value);
            out_[offset + 1] = static_cast<uint8_t>(value >> 8);
        }
    }

private:
    uint8_t* out_;
    size_t size_ = 0;
};

inline constexpr uint16_t kTypeBinary = 0;
inline constexpr uint16_t kTypeText = 1;

// Writes a node's header and key, up to where its value starts; returns the node's offset.
constexpr size_t BeginNode(ByteWriter& out, size_t valueLength, uint16_t type,
                           std::u16string_view key) {
    out.AlignTo32Bits();
    const size_t start = out.Offset();
    if (valueLength > 0xFFFF) {
        throw std::length_error("version resource value too long");
    }
    out.Put16(0); // the node's length, known at EndNode
    out.Put16(static_cast<uint16_t>(valueLength));
    out.Put16(type);
    out.PutText(key);
    out.AlignTo32Bits();
    return start;
}

constexpr void EndNode(ByteWriter& out, size_t start) {
    const size_t length = out.Offset() - start;
    if (length > 0xFFFF) {
        throw std::length_error("version resource too long");
    }
    out.Patch16(start, static_cast<uint16_t>(length));
}

constexpr std::array<char16_t, 8> TranslationKey(VersionTranslation translation) {
    constexpr std::u16string_view digits = u"0123456789ABCDEF";
    const uint32_t value = uint32_t{translation.language} << 16 | translation.codePage;
    std::array<char16_t, 8> key{};
    for (int i = 0; i < 8; ++i) {
        key[i] = digits[(value >> (28 - 4 * i)) & 0xF];
    }
    return key;
}

constexpr void WriteFixedFileInfo(ByteWriter& out, const VersionResourceValues& values) {
    const auto high = [](VersionNumber v) { return uint32_t{v.major} << 16 | v.minor; };
    const auto low = [](VersionNumber v) { return uint32_t{v.build} << 16 | v.revision; };
    out.Put32(kFixedFileInfoSignature);
    out.Put32(kFixedFileInfoStrucVersion);
    out.Put32(high(values.fileVersion));
    out.Put32(low(values.fileVersion));
    out.Put32(high(values.productVersion));
    out.Put32(low(values.productVersion));
    out.Put32(values.fileFlagsMask);
    out.Put32(values.fileFlags);
    out.Put32(values.fileOS);
    out.Put32(values.fileType);
    out.Put32(values.fileSubtype);
    out.Put32(0); // file date, high and low word: not recorded
    out.Put32(0);
}

constexpr void WriteStringFileInfo(ByteWriter& out, const VersionResourceValues& values) {
    const size_t info = BeginNode(out, 0, kTypeText, u"StringFileInfo");
    const auto key = TranslationKey(values.stringTable);
    const size_t table = BeginNode(out, 0, kTypeText, std::u16string_view(key.data(), key.size()));
    for (const VersionString& text : values.strings) {
        // A text's value length counts its characters with the terminating zero.
        const size_t node = BeginNode(out, text.value.size() + 1, kTypeText, text.key);
        out.PutText(text.value);
        EndNode(out, node);
    }
    EndNode(out, table);
    EndNode(out, info);
}

constexpr void WriteVarFileInfo(ByteWriter& out, const VersionResourceValues& values) {
    const size_t info = BeginNode(out, 0, kTypeText, u"VarFileInfo");
    const size_t var = BeginNode(out, 4 * values.translations.size(), kTypeBinary, u"Translation");
    for (VersionTranslation translation : values.translations) {
        out.Put16(translation.language);
        out.Put16(translation.codePage);
    }
    EndNode(out, var);
    EndNode(out, info);
}

} // namespace version_resource_detail

/// Writes the version resource for values into out (which must hold the returned number of
/// bytes) or, with out null, only measures it. Returns its length in bytes. Throws
/// std::length_error when a node would exceed the 16-bit lengths of the layout.
constexpr size_t WriteVersionResource(const VersionResourceValues& values, uint8_t* out) {
    using namespace version_resource_detail;
    ByteWriter writer(out);
    const size_t root = BeginNode(writer, sizeof(FixedFileInfo), kTypeBinary, u"VS_VERSION_INFO");
    WriteFixedFileInfo(writer, values);
    WriteStringFileInfo(writer, values);
    WriteVarFileInfo(writer, values);
    EndNode(writer, root);
    return writer.Offset();
}

/// The version resource for values, as a byte block.
inline std::vector<uint8_t> BuildVersionResource(const VersionResourceValues& values) {
    std::vector<uint8_t> block(WriteVersionResource(values, nullptr));
    WriteVersionResource(values, block.data());
    return block;
}

/// The version resource for values, built at compile time, for embedding in the binary.
template <const VersionResourceValues& values> consteval auto EmbedVersionResource() {
    std::array<uint8_t, WriteVersionResource(values, nullptr)> block{};
    WriteVersionResource(values, block.data());
    return block;
}

/// A value found in a version resource: where it starts in the block and its length, in
/// characters for a text (with the terminating zero) and in bytes otherwise.
struct VersionValue {
    const void* data = nullptr;
    uint32_t length = 0;
    bool isText = false;
};

/// The length in bytes of the version resource at the start of block (its root node's
/// length); 0 when the block does not start with a node that fits in it.
size_t VersionResourceLength(std::span<const uint8_t> block);

/// Finds the value that path names in the version resource at the start of block: "\\" is the
/// root's value (the fixed file information), "\\VarFileInfo\\Translation" the translation
/// list, "\\StringFileInfo\\040904B0\\ProductVersion" a text. Keys compare without regard to the
/// case of ASCII letters; repeated backslashes count as one. Every read stays inside block, so
/// a damaged resource yields nullopt, as does a path that names no node.
std::optional<VersionValue> FindVersionValue(std::span<const uint8_t> block,
                                             std::u16string_view path);

} // namespace platform
