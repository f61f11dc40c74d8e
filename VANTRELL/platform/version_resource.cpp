// Reading values out of a version resource block, with every read checked against the block.
#include "platform/version_resource.h"

#include <bit>

namespace platform {

// Values are handed out as pointers into the block, and texts in it are little-endian UTF-16.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr size_t kNodeHeaderSize = 6; // length, value length, type

constexpr size_t AlignTo32Bits(size_t offset) {
    return (offset + 3) & ~size_t{3};
}

uint16_t Read16(std::span<const uint8_t> block, size_t offset) {
    return static_cast<uint16_t>(block[offset] | block[offset + 1] << 8);
}

// One node of the tree, located by its byte range within the block.
struct Node {
    size_t begin = 0;
    size_t end = 0;
    size_t keyBegin = 0;
    size_t keyLength = 0; // characters, without the zero
    size_t valueBegin = 0;
    size_t valueBytes = 0;
    uint16_t valueLength = 0;
    bool isText = false;
    size_t childrenBegin = 0;
};

// Reads the node at offset, which must lie within [offset, limit); nullopt when it does not fit.
std::optional<Node> ReadNode(std::span<const uint8_t> block, size_t offset, size_t limit) {
    if (offset + kNodeHeaderSize > limit) {
        return std::nullopt;
    }
    Node node;
    node.begin = offset;
    const size_t length = Read16(block, offset);
    if (length < kNodeHeaderSize || length > limit - offset) {
        return std::nullopt;
    }
    node.end = offset + length;
    node.valueLength = Read16(block, offset + 2);
    node.isText = Read16(block, offset + 4) == 1;
    node.keyBegin = offset + kNodeHeaderSize;
    size_t at = node.keyBegin;
    while (at + 2 <= node.end && Read16(block, at) != 0) {
        at += 2;
    }
    if (at + 2 > node.end) {
        return std::nullopt; // the key runs past the node
    }
    node.keyLength = (at - node.keyBegin) / 2;
    node.valueBegin = AlignTo32Bits(at + 2);
    node.valueBytes = node.isText ? size_t{node.valueLength} * 2 : node.valueLength;
    if (node.valueBegin + node.valueBytes > node.end) {
        if (node.valueBytes != 0) {
            return std::nullopt;
        }
        node.valueBegin = node.end; // a node that ends with its key and holds nothing
    }
    node.childrenBegin = AlignTo32Bits(node.valueBegin + node.valueBytes);
    return node;
}

char16_t FoldAsciiCase(char16_t c) {
    return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c;
}

bool KeyEquals(std::span<const uint8_t> block, const Node& node, std::u16string_view key) {
    if (node.keyLength != key.size()) {
        return false;
    }
    for (size_t i = 0; i < key.size(); ++i) {
        const char16_t c = Read16(block, node.keyBegin + 2 * i);
        if (FoldAsciiCase(c) != FoldAsciiCase(key[i])) {
            return false;
        }
    }
    return true;
}

std::optional<Node> FindChild(std::span<const uint8_t> block, const Node& parent,
                              std::u16string_view key) {
    size_t offset = parent.childrenBegin;
    while (offset < parent.end) {
        const std::optional<Node> child = ReadNode(block, offset, parent.end);
        if (!child) {
            return std::nullopt;
        }
        if (KeyEquals(block, *child, key)) {
            return child;
        }
        offset = AlignTo32Bits(child->end);
    }
    return std::nullopt;
}

} // namespace

size_t VersionResourceLength(std::span<const uint8_t> block) {
    const std::optional<Node> root = ReadNode(block, 0, block.size());
    return root ? root->end : 0;
}

std::optional<VersionValue> FindVersionValue(std::span<const uint8_t> block,
                                             std::u16string_view path) {
    std::optional<Node> node = ReadNode(block, 0, block.size());
    while (node) {
        const size_t start = path.find_first_not_of(u'\\');
        if (start == std::u16string_view::npos) {
            return VersionValue{block.data() + node->valueBegin, node->valueLength, node->isText};
        }
        path.remove_prefix(start);
        const std::u16string_view key = path.substr(0, path.find(u'\\'));
        path.remove_prefix(key.size());
        node = FindChild(block, *node, key);
    }
    return std::nullopt;
}

} // namespace platform
