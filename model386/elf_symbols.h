// The symbols of trilvx.elf, the DOS program before objcopy made the .COM of
// it: the functions (every symbol in an executable section, the assembler's
// labels included), for mapping each executed offset to the function that
// contains it, and the data objects, for reading a variable out of the
// model's memory. The .COM is loaded at offset 100h of its segment and the
// ELF's addresses are those offsets (programs/dos/com.ld starts at 100h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ElfSymbol {
    std::string name;  // demangled, without the parameter list
    uint32_t address;
    uint32_t size;
};

struct ElfSection {
    std::string name;
    uint32_t address;
    uint32_t size;
    bool executable;
};

class ElfSymbols {
public:
    // False, with why in error, if the file is no 32-bit little-endian ELF
    // with a symbol table.
    bool load(const std::string& path, std::string& error);

    // The function containing the offset, -1 if none does.
    int functionAt(uint32_t offset) const;
    const std::vector<ElfSymbol>& functions() const { return functions_; }
    const std::vector<ElfSection>& sections() const { return sections_; }
    // A data object by its (mangled or plain) name; false if there is none.
    bool findObject(const std::string& name, uint32_t& address) const;

private:
    std::vector<ElfSymbol> functions_;  // by address
    std::vector<ElfSection> sections_;
    std::vector<std::pair<std::string, uint32_t>> objects_;
};
