// Version resources on Linux: the record the build embeds in an ELF section, read from the file.
#include "platform/version_info.h"

#include "platform/embedded_section.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "platform/version_resource.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Section tables and names larger than this are not those of a sound binary.
constexpr uint64_t kMaxTableBytes = 16u << 20;
// A version record is at most one 16-bit-length node.
constexpr uint64_t kMaxRecordBytes = 0xFFFF;

// An open file descriptor, closed when it goes.
class File {
public:
    explicit File(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    bool IsOpen() const { return fd_ >= 0; }

    // Reads exactly size bytes at offset; false (last error 193) when the file is shorter.
    bool ReadAt(uint64_t offset, void* out, uint64_t size) const {
        auto* bytes = static_cast<char*>(out);
        while (size > 0) {
            const ssize_t got = pread(fd_, bytes, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                SetLastErrorFromErrno();
                return false;
            }
            if (got == 0) {
                SetLastError(kErrorBadExeFormat);
                return false;
            }
            bytes += got;
            offset += static_cast<uint64_t>(got);
            size -= static_cast<uint64_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

// The section of the given name in an ELF file of the class of Header and Section, read whole.
template <typename Header, typename Section>
std::optional<std::vector<uint8_t>> ReadSection(const File& file, std::string_view name) {
    Header header;
    if (!file.ReadAt(0, &header, sizeof header)) {
        return std::nullopt;
    }
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Section)) {
        SetLastError(header.e_shoff == 0 ? kErrorResourceTypeNotFound : kErrorBadExeFormat);
        return std::nullopt;
    }
    // With many sections the count and the names' index move into the first section header.
    uint64_t count = header.e_shnum;
    uint64_t namesIndex = header.e_shstrndx;
    if (count == 0 || namesIndex == SHN_XINDEX) {
        Section first;
        if (!file.ReadAt(header.e_shoff, &first, sizeof first)) {
            return std::nullopt;
        }
        count = count == 0 ? first.sh_size : count;
        namesIndex = namesIndex == SHN_XINDEX ? first.sh_link : namesIndex;
    }
    if (count > kMaxTableBytes / sizeof(Section) || namesIndex >= count) {
        SetLastError(kErrorBadExeFormat);
        return std::nullopt;
    }
    std::vector<Section> sections(count);
    if (!file.ReadAt(header.e_shoff, sections.data(), count * sizeof(Section))) {
        return std::nullopt;
    }
    const Section& namesSection = sections[namesIndex];
    if (namesSection.sh_size > kMaxTableBytes) {
        SetLastError(kErrorBadExeFormat);
        return std::nullopt;
    }
    std::vector<char> names(namesSection.sh_size + 1, '\0'); // a final zero ends every name
    if (!file.ReadAt(namesSection.sh_offset, names.data(), namesSection.sh_size)) {
        return std::nullopt;
    }
    for (const Section& section : sections) {
        if (section.sh_name >= namesSection.sh_size ||
            std::string_view(names.data() + section.sh_name) != name ||
            section.sh_type == SHT_NOBITS) {
            continue;
        }
        if (section.sh_size > kMaxRecordBytes) {
            SetLastError(kErrorInvalidData);
            return std::nullopt;
        }
        std::vector<uint8_t> bytes(section.sh_size);
        if (!file.ReadAt(section.sh_offset, bytes.data(), bytes.size())) {
            return std::nullopt;
        }
        return bytes;
    }
    SetLastError(kErrorResourceTypeNotFound);
    return std::nullopt;
}

// The version record embedded in the named file, cut to its root node's length.
std::optional<std::vector<uint8_t>> ReadVersionRecord(const char16_t* fileName) {
    if (fileName == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return std::nullopt;
    }
    const File file(Utf16ToUtf8(fileName).c_str());
    if (!file.IsOpen()) {
        SetLastErrorFromErrno();
        return std::nullopt;
    }
    unsigned char ident[EI_NIDENT];
    if (!file.ReadAt(0, ident, sizeof ident)) {
        return std::nullopt;
    }
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB) {
        SetLastError(kErrorBadExeFormat);
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> record;
    if (ident[EI_CLASS] == ELFCLASS64) {
        record = ReadSection<Elf64_Ehdr, Elf64_Shdr>(file, VANTRELL_VERSION_SECTION);
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        record = ReadSection<Elf32_Ehdr, Elf32_Shdr>(file, VANTRELL_VERSION_SECTION);
    } else {
        SetLastError(kErrorBadExeFormat);
        return std::nullopt;
    }
    if (!record) {
        return std::nullopt;
    }
    const size_t length = VersionResourceLength(*record);
    if (length == 0) {
        SetLastError(kErrorInvalidData);
        return std::nullopt;
    }
    record->resize(length);
    return record;
}

} // namespace

uint32_t GetFileVersionInfoSize(const char16_t* fileName) {
    const std::optional<std::vector<uint8_t>> record = ReadVersionRecord(fileName);
    return record ? static_cast<uint32_t>(record->size()) : 0;
}

bool GetFileVersionInfo(const char16_t* fileName, void* block, uint32_t size) {
    if (block == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    const std::optional<std::vector<uint8_t>> record = ReadVersionRecord(fileName);
    if (!record) {
        return false;
    }
    // A cut record would let later queries trust lengths that run past the block.
    if (record->size() > size) {
        SetLastError(kErrorInsufficientBuffer);
        return false;
    }
    std::memcpy(block, record->data(), record->size());
    return true;
}

bool VerQueryValue(const void* block, const char16_t* subBlock, const void** value,
                   uint32_t* length) {
    if (block == nullptr || subBlock == nullptr || value == nullptr || length == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    // As on Windows, the block is trusted to hold the length its root node states.
    const auto* bytes = static_cast<const uint8_t*>(block);
    const size_t rootLength = bytes[0] | bytes[1] << 8;
    const std::optional<VersionValue> found =
        FindVersionValue(std::span(bytes, rootLength), subBlock);
    if (!found) {
        SetLastError(kErrorResourceNameNotFound);
        return false;
    }
    *value = found->data;
    *length = found->length;
    return true;
}

} // namespace platform
