// A reader of just what the model needs from an ELF32 file: the section
// headers and the symbol table.
#include "elf_symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Assembles the bytes in little-endian order whatever the host's own order is. A field that runs
// past the end of the file reads as 0.
uint32_t read32(const std::vector<uint8_t>& file, size_t at) {
    if (at + 4 > file.size()) return 0;
    return uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 | uint32_t{file[at + 2]} << 16 |
           uint32_t{file[at + 3]} << 24;
}

uint16_t read16(const std::vector<uint8_t>& file, size_t at) {
    if (at + 2 > file.size()) return 0;
    return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

// Stops at the terminating zero or at the end of the file, so an offset past the end gives an
// empty string.
std::string stringAt(const std::vector<uint8_t>& file, size_t at) {
    std::string text;
    while (at < file.size() && file[at] != 0) text += static_cast<char>(file[at++]);
    return text;
}

// "(anonymous namespace)::windowRowI386(SynthesisState const&, short*)"
// becomes "windowRowI386".
std::string readableName(const std::string& mangled) {
    int status = 0;
    // The demangler allocates its result with malloc, so it is copied into name and then freed
    // here. A name that is not a mangled C++ one, such as a plain assembler label, gives a nonzero
    // status and is kept as it stands.
    char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    const std::string anonymous = "(anonymous namespace)::";
    for (size_t at; (at = name.find(anonymous)) != std::string::npos;)
        name.erase(at, anonymous.size());
    // The parameter list: from the last '(' whose parentheses close at the end.
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        // Scanning backwards with a depth count skips parentheses nested in the parameters:
        // "f(void (*)(int))" becomes "f", and "A::operator()(int)" becomes "A::operator()". A name
        // that ends in " const" does not end in ')' and keeps its parameter list.
        for (size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')') ++depth;
            if (name[i] == '(' && --depth == 0) {
                name.erase(i);
                break;
            }
        }
    }
    return name;
}

constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHF_EXECINSTR = 4;
constexpr uint32_t SHF_ALLOC = 2;
constexpr uint8_t STT_OBJECT = 1;
constexpr uint8_t STT_FUNC = 2;
constexpr uint8_t STT_NOTYPE = 0;

struct SectionHeader {
    uint32_t name, type, flags, address, offset, size, link, entrySize;
};

bool isElf32LittleEndian(const std::vector<uint8_t>& file) {
    // 52 bytes is the size of an ELF32 header, so the fixed header fields read later lie inside
    // the file. Byte 4 is the class (1 for 32-bit) and byte 5 the byte order (1 for
    // little-endian). The magic is written as two literals because 'E' is a hex digit and would
    // otherwise be taken into the \x7f escape.
    return file.size() >= 52 &&
           std::memcmp(file.data(),
                       "\x7f"
                       "ELF",
                       4) == 0 &&
           file[4] == 1 && file[5] == 1;
}

// The headers keep the file's order and none is dropped, because section numbers elsewhere in the
// file (a table's link, a symbol's section, the index of the names) are used as indexes into this
// vector.
std::vector<SectionHeader> readSectionHeaders(const std::vector<uint8_t>& file) {
    const uint32_t sectionTable = read32(file, 32);
    const uint16_t entrySize = read16(file, 46);
    const uint16_t sectionCount = read16(file, 48);
    std::vector<SectionHeader> headers;
    for (unsigned i = 0; i < sectionCount; ++i) {
        const size_t at = sectionTable + size_t{i} * entrySize;
        // The fields at 28 and 32, the extra information and the alignment, are skipped, hence the
        // jump to 36 for the entry size.
        headers.push_back({read32(file, at), read32(file, at + 4), read32(file, at + 8),
                           read32(file, at + 12), read32(file, at + 16), read32(file, at + 20),
                           read32(file, at + 24), read32(file, at + 36)});
    }
    return headers;
}

// One symbol table: the symbols in executable sections, but for the
// assembler's local labels, as functions; the others as data objects.
void readSymbolTable(const std::vector<uint8_t>& file, const std::vector<SectionHeader>& headers,
                     const SectionHeader& table, std::vector<ElfSymbol>& functions,
                     std::vector<std::pair<std::string, uint32_t>>& objects) {
    // The caller has already checked that link is a valid index and that entrySize is at least 16;
    // an entry size of 0 would keep the loop below from advancing.
    const SectionHeader& strings = headers[table.link];
    for (uint32_t at = table.offset; at + 16 <= table.offset + table.size; at += table.entrySize) {
        const std::string name = stringAt(file, strings.offset + read32(file, at));
        const uint32_t value = read32(file, at + 4);
        const uint32_t size = read32(file, at + 8);
        // The low four bits hold the symbol's type, the high four its binding.
        const uint8_t type = file[at + 12] & 15;
        const uint16_t section = read16(file, at + 14);
        // Section 0 marks an undefined symbol. Reserved numbers, such as FFF1h for absolute
        // values, normally lie beyond the last header and are dropped by the range test.
        if (name.empty() || section == 0 || section >= headers.size()) continue;
        const SectionHeader& home = headers[section];
        // Untyped symbols count as functions here because assembler labels often carry no type.
        if ((home.flags & SHF_EXECINSTR) && (type == STT_FUNC || type == STT_NOTYPE) &&
            name.rfind(".L", 0) != 0) {
            functions.push_back({readableName(name), value, size});
        } else if (type == STT_OBJECT || type == STT_NOTYPE) {
            // Stored as spelled in the file, without readableName, so findObject must be given the
            // mangled name where there is one.
            objects.emplace_back(name, value);
        }
    }
}

}  // namespace

bool ElfSymbols::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (!isElf32LittleEndian(file)) {
        error = path + " is not a 32-bit little-endian ELF file";
        return false;
    }
    const std::vector<SectionHeader> headers = readSectionHeaders(file);
    const uint16_t namesIndex = read16(file, 50);
    // This also catches a file without section headers, where index 0 is already out of range.
    if (namesIndex >= headers.size()) {
        error = path + " has no section names";
        return false;
    }
    for (const SectionHeader& header : headers) {
        // Only sections that occupy memory at run time are kept; debug information and the symbol
        // table itself normally do not.
        if (header.flags & SHF_ALLOC)
            sections_.push_back({stringAt(file, headers[namesIndex].offset + header.name),
                                 header.address, header.size, (header.flags & SHF_EXECINSTR) != 0});
    }
    bool found = false;
    for (const SectionHeader& table : headers) {
        if (table.type != SHT_SYMTAB || table.link >= headers.size() || table.entrySize < 16)
            continue;
        found = true;
        readSymbolTable(file, headers, table, functions_, objects_);
    }
    if (!found) {
        error = path + " has no symbol table";
        return false;
    }
    // functionAt does a binary search and needs this order. Symbols at the same address end up in
    // no particular order.
    std::sort(functions_.begin(), functions_.end(),
              [](const ElfSymbol& a, const ElfSymbol& b) { return a.address < b.address; });
    return true;
}

// Returns an index into functions_, or -1 for an offset below the first symbol. upper_bound finds
// the first symbol beyond the offset, so the one before it is the last that starts at or below it.
int ElfSymbols::functionAt(uint32_t offset) const {
    const auto after = std::upper_bound(
        functions_.begin(), functions_.end(), offset,
        [](uint32_t value, const ElfSymbol& symbol) { return value < symbol.address; });
    if (after == functions_.begin()) return -1;
    const int index = static_cast<int>(after - functions_.begin()) - 1;
    const ElfSymbol& symbol = functions_[index];
    // A sized symbol ends where its size says; a label reaches the next symbol.
    if (symbol.size != 0 && offset >= symbol.address + symbol.size) {
        // Padding between functions, or an unsized label inside a sized one.
        for (int i = index - 1; i >= 0; --i) {
            // With an outer function at 100h of size 80h and an inner one at 120h of size 10h,
            // offset 140h first finds the inner one, which ends at 130h; the walk back then
            // reaches the outer one, which ends at 180h. Unsized symbols are passed over, as they
            // have no end to test.
            const ElfSymbol& outer = functions_[i];
            if (outer.size != 0 && offset < outer.address + outer.size) return i;
        }
        // No sized symbol covers the offset, so it is credited to the nearest symbol before it.
        return index;
    }
    return index;
}

// The first match in symbol table order wins; address is left untouched when the name is not
// found.
bool ElfSymbols::findObject(const std::string& name, uint32_t& address) const {
    for (const auto& [objectName, value] : objects_) {
        if (objectName == name) {
            address = value;
            return true;
        }
    }
    return false;
}
