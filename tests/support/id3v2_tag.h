// ID3v2 tags as tag editors put them before a stream: a 10-byte header
// ("ID3", the major version, the revision, the flags, the size of the rest
// in four bytes of seven bits each), a title frame, a picture frame whose
// data holds what looks like a frame header and a sync word, padding up to
// the size, and for a 2.4 tag with flag 0x10 a footer ("3DI" and the
// header's other bytes).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

constexpr uint8_t ID3V2_FOOTER_FLAG = 0x10;

// Four bytes of seven bits each, most significant first.
inline std::vector<uint8_t> sevenBitSize(uint32_t size) {
    return {static_cast<uint8_t>(size >> 21 & 0x7F), static_cast<uint8_t>(size >> 14 & 0x7F),
            static_cast<uint8_t>(size >> 7 & 0x7F), static_cast<uint8_t>(size & 0x7F)};
}

// A tag of the major version (2 to 4) whose header states size bytes after
// it (at least 64), before its footer if the flags give one.
inline std::vector<uint8_t> id3v2Tag(uint8_t version, uint32_t size, uint8_t flags = 0) {
    std::vector<uint8_t> body;
    const auto frame = [&](const std::string& id, const std::vector<uint8_t>& data) {
        // Version 2.2 has 3-byte frame names and sizes; 2.4 sizes of seven
        // bits a byte, 2.3 plain ones; both two bytes of flags.
        const std::string name = version == 2 ? id.substr(0, 3) : id;
        body.insert(body.end(), name.begin(), name.end());
        const uint32_t length = static_cast<uint32_t>(data.size());
        std::vector<uint8_t> sizeBytes =
            version == 4
                ? sevenBitSize(length)
                : std::vector<uint8_t>{
                      static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                      static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        if (version == 2) sizeBytes.erase(sizeBytes.begin());
        body.insert(body.end(), sizeBytes.begin(), sizeBytes.end());
        if (version != 2) body.insert(body.end(), {0, 0});
        body.insert(body.end(), data.begin(), data.end());
    };
    frame("TIT2", {3, 'D', 'E', 'M', 'O'});
    frame("APIC", {0, 'x', 0, 3, 0, 0xFF, 0xFD, 0x18, 0xC0, 0xFF, 0xF0, 0x55});
    if (body.size() > size) throw std::invalid_argument("id3v2Tag: size too small");
    body.resize(size, 0);

    std::vector<uint8_t> tag{'I', 'D', '3', version, 0, flags};
    const std::vector<uint8_t> sizeBytes = sevenBitSize(size);
    tag.insert(tag.end(), sizeBytes.begin(), sizeBytes.end());
    std::vector<uint8_t> footer(tag);
    tag.insert(tag.end(), body.begin(), body.end());
    if ((flags & ID3V2_FOOTER_FLAG) != 0) {
        footer[0] = '3';
        footer[1] = 'D';
        footer[2] = 'I';
        tag.insert(tag.end(), footer.begin(), footer.end());
    }
    return tag;
}

inline std::vector<uint8_t> tagged(const std::vector<uint8_t>& tag,
                                   const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> bytes = tag;
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}
